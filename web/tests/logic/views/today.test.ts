import { describe, expect, test } from 'vitest';

import type { FeatureKey, Features } from '../../../src/logic/model';
import { defaultFeatures } from '../../../src/logic/records';
import { featureRegistry, type FeatureEntry } from '../../../src/logic/registry';
import {
  ALL_OFF_TEXT,
  EXTRAS_CLASS,
  MODULE_CARDS,
  todayFeatureCards,
  todayLayout,
} from '../../../src/logic/views/today';

function features(change: (f: Features) => void = () => {}): Features {
  const f = defaultFeatures();
  change(f);
  return f;
}

function fake(id: FeatureKey, more: Partial<FeatureEntry> = {}): FeatureEntry {
  return {
    id, label: id, description: '', group: 'Tools', requires: null, isModule: false,
    builtIn: false, macOnly: false, permission: null, nav: null, cardWhen: null,
    pieces: ['TodayCard'], ...more,
  };
}

const everyCard = () => true;
const ids = (entries: readonly FeatureEntry[]) => entries.map((entry) => entry.id);

// A registry in an order of its own, to show the dashboard follows the registry it is given.
const FAKE: readonly FeatureEntry[] = [
  fake('extraCountdowns', {
    builtIn: true,
    cardWhen: (f) => f.extraCountdowns.items.length > 0,
  }),
  fake('roomBeforeEvent', { builtIn: true, requires: 'radar' }),
  fake('insights'),
  fake('exportHistory', { builtIn: true, pieces: ['Config'] }),
  fake('radar'),
];

const oneCountdown = (f: Features) => {
  f.extraCountdowns.items = [{ id: 'a', title: 'Trip', startDate: '2026-01-01', endDate: '2026-09-01' }];
};

describe('feature cards', () => {
  test('come in the order of the registry given', () => {
    const shown = todayFeatureCards(FAKE, features(oneCountdown), everyCard);
    expect(ids(shown)).toEqual(['extraCountdowns', 'roomBeforeEvent', 'insights', 'radar']);
    expect(ids(todayFeatureCards([...FAKE].reverse(), features(oneCountdown), everyCard))).toEqual([
      'radar', 'insights', 'roomBeforeEvent', 'extraCountdowns',
    ]);
  });

  test.each([
    // radar on, room's own stored switch, room shown
    [true, true, true],
    [true, false, true],
    [false, true, false],
    [false, false, false],
  ])('with the radar %s and room stored %s, the room card shows: %s', (radarOn, roomOn, shown) => {
    const f = features((x) => {
      x.radar.enabled = radarOn;
      x.roomBeforeEvent.enabled = roomOn;
    });
    expect(ids(todayFeatureCards(FAKE, f, everyCard)).includes('roomBeforeEvent')).toBe(shown);
  });

  test('a parent that is only switched on but itself inactive keeps its child away', () => {
    const registry = [
      fake('radar', { requires: 'insights' }),
      fake('roomBeforeEvent', { builtIn: true, requires: 'radar' }),
    ];
    const f = features((x) => {
      x.insights.enabled = false;
    });
    expect(todayFeatureCards(registry, f, everyCard)).toEqual([]);
  });

  test('a parent chain that loops shows nothing and does not hang', () => {
    const registry = [fake('radar', { requires: 'insights' }), fake('insights', { requires: 'radar' })];
    expect(todayFeatureCards(registry, features(), everyCard)).toEqual([]);
  });

  test('an entry that is not built in needs its own switch', () => {
    const off = features((x) => {
      x.insights.enabled = false;
    });
    expect(ids(todayFeatureCards(FAKE, off, everyCard))).not.toContain('insights');
    expect(ids(todayFeatureCards(FAKE, features(), everyCard))).toContain('insights');
  });

  test('cardWhen decides for an active feature: More countdowns only with a countdown', () => {
    expect(ids(todayFeatureCards(FAKE, features(), everyCard))).not.toContain('extraCountdowns');
    expect(ids(todayFeatureCards(FAKE, features(oneCountdown), everyCard))).toContain('extraCountdowns');
  });

  test('only entries that list a Today card and have its component bound', () => {
    const bound = (id: FeatureKey) => id === 'radar';
    expect(ids(todayFeatureCards(FAKE, features(oneCountdown), bound))).toEqual(['radar']);
    // exportHistory is active but lists no Today card.
    expect(ids(todayFeatureCards(FAKE, features(), everyCard))).not.toContain('exportHistory');
  });

  test('the page registry: radar and room in that order, extra countdowns last', () => {
    const registry = featureRegistry('linux');
    expect(ids(todayFeatureCards(registry, features(oneCountdown), everyCard))).toEqual([
      'radar', 'roomBeforeEvent', 'extraCountdowns',
    ]);
    const radarOff = features((x) => {
      x.radar.enabled = false;
    });
    expect(ids(todayFeatureCards(registry, radarOff, everyCard))).toEqual([]);
    expect(todayFeatureCards(registry, features(oneCountdown), () => false)).toEqual([]);
  });
});

describe('grids', () => {
  const modules = (f: Features) => todayLayout(f, []).modules.map((card) => card.cell);

  test('module cells in source order: sleep, focus, habits, countdown', () => {
    expect(MODULE_CARDS.map((card) => [card.module, card.cell])).toEqual([
      ['sleep', 'today-progress'],
      ['focus', 'today-focus'],
      ['habits', 'today-habits'],
      ['countdown', 'today-countdown'],
    ]);
    expect(modules(features((x) => { x.focus = false; }))).toEqual([
      'today-progress', 'today-habits', 'today-countdown',
    ]);
  });

  const off = (...keys: ('countdown' | 'habits' | 'focus' | 'sleep')[]) =>
    features((x) => {
      for (const key of keys) x[key] = false;
    });

  test.each([
    ['all on, no card', off(), [], 'dashboard-grid', [], [], false, 4],
    ['all on, two cards', off(), ['radar', 'roomBeforeEvent'], 'dashboard-grid', [], ['radar', 'roomBeforeEvent'], false, 4],
    ['focus off, two cards', off('focus'), ['radar', 'roomBeforeEvent'], 'dashboard-grid flow', ['radar', 'roomBeforeEvent'], [], false, 3],
    ['some off, no card', off('habits', 'sleep'), [], 'dashboard-grid flow', [], [], false, 2],
    ['all off, radar cards', off('countdown', 'habits', 'focus', 'sleep'), ['radar', 'roomBeforeEvent'], 'dashboard-grid flow', ['radar', 'roomBeforeEvent'], [], false, 0],
    ['all off, no card', off('countdown', 'habits', 'focus', 'sleep'), [], 'dashboard-grid flow', [], [], true, 0],
  ] as const)('%s', (_name, f, cards, gridClass, inGrid, extras, empty, moduleCount) => {
    const layout = todayLayout(f, cards);
    expect(layout.gridClass).toBe(gridClass);
    expect(layout.inGrid).toEqual(inGrid);
    expect(layout.extras).toEqual(extras);
    expect(layout.empty).toBe(empty);
    expect(layout.modules).toHaveLength(moduleCount);
    expect(layout.allOn).toBe(moduleCount === 4);
  });

  test('the texts and classes', () => {
    expect(ALL_OFF_TEXT).toBe(
      'Every module is switched off. Turn some back on in Settings → Features; your data is kept.',
    );
    expect(EXTRAS_CLASS).toBe('dashboard-grid flow today-extras');
  });
});
