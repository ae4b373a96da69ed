import type { VNode } from 'preact';
import { describe, expect, test, vi } from 'vitest';

import type { Features, Snapshot } from '../../../src/logic/model';
import { defaultFeatures } from '../../../src/logic/records';
import type { ViewContract } from '../../../src/shell/contract';
import { CountdownView } from '../../../src/views/countdown/CountdownView';
import { FocusView } from '../../../src/views/focus/FocusView';
import { Checklist } from '../../../src/views/habits/Checklist';
import { DayCard } from '../../../src/views/sleep/DayCard';
import { CardBoundary } from '../../../src/views/today/CardBoundary';
import { Today } from '../../../src/views/today/Today';

// Two feature cards bound, as later features will bind theirs.
vi.mock('../../../src/views/today/today_cards', () => ({
  TODAY_CARDS: { radar: () => null, roomBeforeEvent: () => null },
}));

type Node = VNode<Record<string, unknown>>;

function contract(change: (f: Features) => void = () => {}): ViewContract {
  const features = defaultFeatures();
  change(features);
  return {
    snapshot: { preferences: { features } } as unknown as Snapshot,
    now: 0,
    busy: false,
    run: async () => true,
    confirm: async () => true,
    navigate: () => {},
    savePreferences: async () => true,
  };
}

/** The element children of a node, arrays flattened, empty slots dropped. */
function kids(node: Node): Node[] {
  const out: Node[] = [];
  const walk = (value: unknown): void => {
    if (Array.isArray(value)) value.forEach(walk);
    else if (value !== null && typeof value === 'object') out.push(value as Node);
  };
  walk(node.props.children);
  return out;
}

const grids = (view: ViewContract) => kids(Today(view) as Node);
const cellsOf = (grid: Node) => kids(grid).map((cell) => String(cell.props.class));
/** The card inside a cell, under its boundary. */
const cardIn = (cell: Node) => kids(kids(cell)[0]!)[0]!;

describe('the Today dashboard', () => {
  test('all on, radar off: the fixed grid with the four cards, no second grid', () => {
    const view = contract((f) => {
      f.radar.enabled = false;
    });
    const [grid, ...rest] = grids(view);
    expect(rest).toEqual([]);
    expect(grid!.props.class).toBe('dashboard-grid');
    expect(cellsOf(grid!)).toEqual(['today-progress', 'today-focus', 'today-habits', 'today-countdown']);
    const cards = kids(grid!).map(cardIn);
    expect(cards.map((card) => card.type)).toEqual([DayCard, FocusView, Checklist, CountdownView]);
    expect(cards[2]!.props.compact).toBe(true);
    // Every card gets the contract unchanged.
    for (const card of cards) {
      expect(card.props.snapshot).toBe(view.snapshot);
      expect(card.props.run).toBe(view.run);
      expect(card.props.busy).toBe(false);
    }
    expect(kids(grid!).every((cell) => (kids(cell)[0]!.type as unknown) === CardBoundary)).toBe(true);
  });

  test('all on, radar on: the feature cards in a second grid', () => {
    const [grid, extras] = grids(contract());
    expect(grid!.props.class).toBe('dashboard-grid');
    expect(cellsOf(grid!)).toHaveLength(4);
    expect(extras!.props.class).toBe('dashboard-grid flow today-extras');
    expect(kids(extras!).map((card) => [card.props.class, card.props['data-feature']])).toEqual([
      ['today-card', 'radar'],
      ['today-card', 'roomBeforeEvent'],
    ]);
  });

  test('focus off: one flowing grid, the feature cards after the modules', () => {
    const grid = grids(contract((f) => { f.focus = false; }));
    expect(grid).toHaveLength(1);
    expect(grid[0]!.props.class).toBe('dashboard-grid flow');
    expect(cellsOf(grid[0]!)).toEqual([
      'today-progress', 'today-habits', 'today-countdown', 'today-card', 'today-card',
    ]);
  });

  test.each([
    ['radar on: only the radar cards', true, ['today-card', 'today-card']],
    ['radar off: the all-off line', false, ['muted today-empty']],
  ])('every module off, %s', (_name, radar, cells) => {
    const view = contract((f) => {
      f.countdown = f.habits = f.focus = f.sleep = false;
      f.radar.enabled = radar;
    });
    const grid = grids(view);
    expect(grid).toHaveLength(1);
    expect(cellsOf(grid[0]!)).toEqual(cells);
    if (!radar) {
      expect(kids(grid[0]!)[0]!.props.children).toBe(
        'Every module is switched off. Turn some back on in Settings → Features; your data is kept.',
      );
    }
  });
});

describe('a card that fails', () => {
  const boundary = (resetKey: unknown, failedWith: unknown) => {
    const instance = new CardBoundary({ resetKey, children: 'card' });
    instance.state = { failure: 'That day is not a date.', failedWith };
    return instance.render() as unknown;
  };

  test('shows its sentence as an alert while the snapshot is the one it failed on', () => {
    const shown = boundary(1, 1) as Node;
    const alert = kids(shown)[0]!;
    expect(alert.props.role).toBe('alert');
    expect(alert.props.children).toBe('That day is not a date.');
  });

  test('tries again with a new snapshot', () => {
    expect(boundary(2, 1)).toBe('card');
  });
});
