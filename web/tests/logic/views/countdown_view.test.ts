import { describe, expect, test } from 'vitest';

import type { Settings } from '../../../src/logic/model';
import { defaultSettings } from '../../../src/logic/records';
import { countdownFigures } from '../../../src/logic/views/countdown_view';
import type { Square } from '../../../src/logic/views/squares';
import { DAY_PALETTE } from '../../../src/shell/theme';

const at = (iso: string) => Date.parse(iso);
const A = defaultSettings().appearance;

function settings(change: (s: Settings) => void = () => {}): Settings {
  const s = defaultSettings();
  change(s);
  return s;
}

const stats = (pairs: { term: string; value: string }[]) => Object.fromEntries(pairs.map((p) => [p.term, p.value]));
type Shown = Exclude<Square, { kind: 'blank' }>;
const days = (squares: Square[]) => squares.filter((s): s is Shown => s.kind !== 'blank');

describe('countdown figures', () => {
  test.each([
    // Monday 2 March to Sunday 15 March: two full weeks.
    {
      name: '14 days, third day at noon', end: '2026-03-15', now: '2026-03-04T12:00:00+01:00',
      columns: 2, blanks: 0, daysLeft: 11, stats: { Progress: '18%', Day: '3 / 14', 'Weeks left': '1' },
    },
    {
      name: '15 days, first day at midnight', end: '2026-03-16', now: '2026-03-02T00:00:00+01:00',
      columns: 3, blanks: 6, daysLeft: 14, stats: { Progress: '0%', Day: '1 / 15', 'Weeks left': '2' },
    },
    {
      name: 'in the future', end: '2026-03-15', now: '2026-02-20T09:00:00+01:00',
      columns: 2, blanks: 0, daysLeft: 23, stats: { Progress: '0%', Day: '0 / 14', 'Weeks left': '3' },
    },
    // Past its end the grid's own percent still counts today's share: (13 + 0.375) / 14.
    {
      name: 'past its end', end: '2026-03-15', now: '2026-04-01T09:00:00+02:00',
      columns: 2, blanks: 0, daysLeft: 0, stats: { Progress: '96%', Day: '14 / 14', 'Weeks left': '0' },
    },
  ])('$name', ({ end, now, columns, blanks, daysLeft, stats: expected }) => {
    const countdown = { title: 'Trip', startDate: '2026-03-02', endDate: end };
    const f = countdownFigures(countdown, defaultSettings(), at(now));
    expect(f.title).toBe('Trip');
    expect(f.daysLeft).toBe(daysLeft);
    expect(f.grid.columns).toBe(columns);
    expect(f.grid.squares).toHaveLength(7 * columns);
    expect(f.grid.squares.filter((s) => s.kind === 'blank')).toHaveLength(blanks);
    // Fixed size: the cells and the gaps between them.
    expect(f.grid.maxWidth).toBe(columns * A.cellSize + (columns - 1) * A.gap);
    expect(f.stats.map((p) => p.term)).toEqual(['Progress', 'Day', 'Weeks left']);
    expect(stats(f.stats)).toEqual(expected);
    expect(f.caption).toBe(`2026-03-02 → ${end} · columns read top to bottom`);
  });

  test('squares: labelled with their date, none pickable; past green, today filling, future empty', () => {
    const countdown = { title: 'T', startDate: '2026-03-02', endDate: '2026-03-15' };
    const f = countdownFigures(countdown, defaultSettings(), at('2026-03-04T18:00:00+01:00'));
    const shown = days(f.grid.squares);
    expect(shown.every((s) => s.kind === 'day' && s.label === s.date && s.title === s.date)).toBe(true);
    // Row by row: row 0 holds 2 March and 9 March.
    expect(f.grid.squares.slice(0, 3).map((s) => (s.kind === 'blank' ? null : s.date))).toEqual([
      '2026-03-02', '2026-03-09', '2026-03-03',
    ]);
    const byDate = new Map(shown.map((s) => [s.date, s]));
    expect(byDate.get('2026-03-03')).toMatchObject({ color: A.green, opacity: 1 });
    expect(byDate.get('2026-03-04')).toMatchObject({ color: A.text, opacity: A.emptyOpacity + 0.75 * (1 - A.emptyOpacity) });
    expect(byDate.get('2026-03-05')).toMatchObject({ color: A.text, opacity: A.emptyOpacity });
  });

  test('the day palette in the settings repaints the squares', () => {
    const day = settings((s) => { s.appearance = { ...s.appearance, ...DAY_PALETTE }; });
    const countdown = { title: 'T', startDate: '2026-03-02', endDate: '2026-03-15' };
    const f = countdownFigures(countdown, day, at('2026-03-04T12:00:00+01:00'));
    const colors = new Set(days(f.grid.squares).map((s) => s.color));
    expect(colors).toEqual(new Set([DAY_PALETTE.green, DAY_PALETTE.text]));
  });

  test('a broken countdown date fails with the calendar’s text', () => {
    const countdown = { title: 'T', startDate: '2026-02-30', endDate: '2026-03-15' };
    expect(() => countdownFigures(countdown, defaultSettings(), at('2026-03-04T12:00:00+01:00'))).toThrow('Invalid calendar date');
  });
});
