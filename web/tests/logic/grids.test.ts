import { describe, expect, test } from 'vitest';
import {
  blendColor, countdownGrid, countdownProgress, fillColumns, focusBlocksBar, habitHeatMap, mixColors,
} from '../../src/logic/grids';
import { defaultSettings } from '../../src/logic/records';
import type { Settings } from '../../src/logic/model';

const at = (iso: string) => Date.parse(iso);

function settings(change: (s: Settings) => void = () => {}): Settings {
  const s = defaultSettings();
  change(s);
  return s;
}
const A = defaultSettings().appearance;

describe('countdown grid', () => {
  test('Monday to the Sunday 13 days later: 14 days in 2 full columns', () => {
    const s = settings((s) => { s.countdown = { title: 'T', startDate: '2026-03-02', endDate: '2026-03-15' }; });
    const g = countdownGrid(s, at('2026-03-01T12:00:00+01:00'));
    expect(g).toMatchObject({ total: 14, columns: 2, elapsed: 0, percent: 0, daysLeft: 14, weeksLeft: 2 });
    expect(g.cells).toHaveLength(14);
    expect(g.cells.every((c) => c !== null)).toBe(true);
    // Row r, column c is day start + 7c + r.
    expect(g.cells[0]?.date).toBe('2026-03-02');
    expect(g.cells[1]?.date).toBe('2026-03-09');
    expect(g.cells[2]?.date).toBe('2026-03-03');
    expect(g.cells[13]?.date).toBe('2026-03-15');
  });

  test('a 15-day countdown has 3 columns and 6 blank cells', () => {
    const s = settings((s) => { s.countdown = { title: 'T', startDate: '2026-03-02', endDate: '2026-03-16' }; });
    const g = countdownGrid(s, at('2026-03-01T12:00:00+01:00'));
    expect(g.columns).toBe(3);
    expect(g.cells).toHaveLength(21);
    expect(g.cells.filter((c) => c === null)).toHaveLength(6);
    expect(g.cells[2]?.date).toBe('2026-03-16'); // row 0, column 2
    expect(g.cells[5]).toBeNull(); // row 1, column 2
  });

  test('past days are green, today fills with the day, the future is empty', () => {
    const s = settings((s) => { s.countdown = { title: 'T', startDate: '2026-03-27', endDate: '2026-04-09' }; });
    // The spring day: 11 of its hours gone at noon, counted over 24.
    const now = at('2026-03-29T12:00:00+02:00');
    const g = countdownGrid(s, now);
    const fraction = 11 / 24;
    expect(g.fraction).toBeCloseTo(fraction, 12);
    expect(g).toMatchObject({ total: 14, elapsed: 3, daysLeft: 11, weeksLeft: 1 });
    expect(g.percent).toBe(Math.round(100 * ((3 - 1 + fraction) / 14)));
    const byDate = new Map(g.cells.map((c) => [c?.date, c]));
    expect(byDate.get('2026-03-28')).toEqual({ date: '2026-03-28', color: A.green, opacity: 1 });
    expect(byDate.get('2026-03-29')?.color).toBe(A.text);
    expect(byDate.get('2026-03-29')?.opacity).toBeCloseTo(A.emptyOpacity + fraction * (1 - A.emptyOpacity), 12);
    expect(byDate.get('2026-03-30')).toEqual({ date: '2026-03-30', color: A.text, opacity: A.emptyOpacity });
  });

  test('a future countdown: nothing elapsed, every cell empty, starts in days', () => {
    const s = settings();
    const p = countdownProgress({ id: 'x', title: 'Trip', startDate: '2026-05-01', endDate: '2026-05-10' }, s, at('2026-04-24T09:00:00+02:00'));
    expect(p).toMatchObject({ title: 'Trip', elapsed: 0, percent: 0, finished: false, startsIn: 7, total: 10, columns: 2 });
    expect(p.cells.filter((c) => c !== null).every((c) => c?.opacity === A.emptyOpacity)).toBe(true);
  });

  test('a finished countdown shows 100 percent and nothing left', () => {
    const p = countdownProgress({ id: 'x', title: 'Trip', startDate: '2026-04-01', endDate: '2026-04-10' }, settings(), at('2026-04-11T00:00:00+02:00'));
    expect(p).toMatchObject({ finished: true, percent: 100, daysLeft: 0, startsIn: 0, elapsed: 10 });
    const last = countdownProgress({ id: 'x', title: 'Trip', startDate: '2026-04-01', endDate: '2026-04-10' }, settings(), at('2026-04-10T23:00:00+02:00'));
    expect(last.finished).toBe(false);
  });
});

describe('colour blend', () => {
  test.each([
    [1, 4, A.red], [2, 4, A.orange], [3, 4, A.yellow], [4, 4, A.green], [5, 4, A.green],
    [1, 2, A.orange], [1, 3, A.red], [2, 3, A.yellow], [1, 1, A.green],
    [2, 5, '#ff894b'], // two thirds of the way from red to orange
  ])('%i of %i tasks → %s', (n, s, colour) => expect(blendColor(n, s, A)).toBe(colour));

  test.each([
    ['#000000', '#FFFFFF', 0.5, '#808080'],
    ['#ff5c5c', '#ff9f43', 0, '#ff5c5c'],
    ['#ff5c5c', '#ff9f43', 1, '#ff9f43'],
    ['#0A0B0C', '#0a0b0c', 0.3, '#0a0b0c'],
  ])('mixColors(%s, %s, %s) = %s', (a, b, share, out) => expect(mixColors(a, b, share)).toBe(out));

  test.each([
    [() => mixColors('#fff', '#000000', 0.5), 'Invalid hex color'],
    [() => mixColors('#000000', 'red', 0.5), 'Invalid hex color'],
    [() => mixColors('#000000', '#ffffff', 1.5), 'Blend must be between zero and one'],
    [() => mixColors('#000000', '#ffffff', -0.1), 'Blend must be between zero and one'],
    [() => mixColors('#000000', '#ffffff', NaN), 'Blend must be between zero and one'],
  ])('%#: refused with %s', (run, message) => expect(run).toThrow(message));
});

describe('heat map', () => {
  const now = at('2026-04-24T15:00:00+02:00');

  test('open-ended: columns fill the width and today is the last cell', () => {
    const s = settings((s) => { s.habits.startDate = '2026-01-01'; });
    const log = { '2026-04-24': ['Read a chapter'], '2026-04-20': ['Read a chapter', 'Sketch a scene', 'Take a walk', 'Water the plants'] };
    const m = habitHeatMap(log, s, now, 400);
    expect(m.columns).toBe(34); // round(402 / 12)
    expect(m.cellSize).toBeCloseTo((400 - 33 * 2) / 34, 12);
    expect(m.cells).toHaveLength(7 * 34);
    expect(m.cells[7 * 34 - 1]).toEqual({ date: '2026-04-24', color: A.red, opacity: 0.3 + 0.25 * 0.7 });
    expect(m.first).toBe('2025-08-30'); // 237 days before today
    expect(m.cells.find((c) => c?.date === '2026-04-20')).toEqual({ date: '2026-04-20', color: A.green, opacity: 1 });
    expect(m.cells.find((c) => c?.date === '2026-04-21')?.opacity).toBe(A.emptyOpacity);
  });

  test('with an end date: one column a week, cell size bounded, blanks after the end, future dimmed', () => {
    const s = settings((s) => { s.habits.startDate = '2026-04-20'; s.habits.endDate = '2026-05-05'; });
    const m = habitHeatMap({}, s, now, 20);
    expect(m.columns).toBe(3);
    expect(m.cellSize).toBe(5); // floor((20 - 2 × 2) / 3)
    expect(habitHeatMap({}, s, now, 400).cellSize).toBe(10);
    expect(habitHeatMap({}, s, now, 6).cellSize).toBe(3);
    expect(m.cells.filter((c) => c === null)).toHaveLength(5);
    expect(m.cells[0]?.date).toBe('2026-04-20');
    const byDate = new Map(m.cells.map((c) => [c?.date, c]));
    expect(byDate.get('2026-04-23')?.opacity).toBe(A.emptyOpacity);
    expect(byDate.get('2026-04-24')?.opacity).toBe(A.emptyOpacity);
    expect(byDate.get('2026-04-25')?.opacity).toBe(A.futureOpacity);
  });

  test.each([
    [{ cellSize: 10, gap: 0 }, 400, 40], // with no gap only the cell size limits the columns
    [{ cellSize: 3, gap: 0 }, 1000, 333],
    [{ cellSize: 3, gap: 10 }, 10, 1], // a wide gap limits them
    [{ cellSize: 10, gap: 2 }, 5, 1],
  ])('columns for %o in %i px', (over, width, columns) => {
    expect(fillColumns({ ...A, ...over }, width).columns).toBe(columns);
  });

  test.each([[0], [-5], [NaN]])('width %s is refused', (width) => {
    expect(() => habitHeatMap({}, settings(), now, width)).toThrow('Width must be positive');
  });
});

test('focus blocks bar fills one square per whole block', () => {
  const bar = focusBlocksBar({ count: 2, minutes: 74 }, settings(), 400);
  expect(bar.blocks).toBe(2);
  expect(bar.columns).toBe(34);
  expect(bar.cells).toHaveLength(7 * 34);
  expect(bar.cells.slice(0, 3)).toEqual([
    { color: A.green, opacity: 1 }, { color: A.green, opacity: 1 }, { color: A.text, opacity: A.futureOpacity },
  ]);
  expect(focusBlocksBar(undefined, settings(), 400).blocks).toBe(0);
});
