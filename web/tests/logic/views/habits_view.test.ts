import { describe, expect, test } from 'vitest';

import { blendColor } from '../../../src/logic/grids';
import type { DailyLog } from '../../../src/logic/model';
import { habitList } from '../../../src/logic/views/habit_list';
import {
  archivedCaption, completesText, doneTag, habitStats, heatMapGrid, legendColors, statPairs, taskRates,
} from '../../../src/logic/views/habits_view';
import type { Square } from '../../../src/logic/views/squares';
import { at, snapshotWith, space } from './fixtures';

const NOW = at('2026-04-24T10:00:00+02:00');
const values = (pairs: { term: string; value: string }[]) => Object.fromEntries(pairs.map((p) => [p.term, p.value]));

describe('habit stats as shown', () => {
  // The list starts on 20 April; at least two of three tasks complete a day.
  const full = ['Read', 'Walk'];
  test.each<{ name: string; log: DailyLog; endDate: string; expected: Record<string, string> }>([
    {
      name: 'yesterday complete, today unfinished: the run up to yesterday counts',
      log: { '2026-04-21': full, '2026-04-22': full, '2026-04-23': full, '2026-04-24': ['Read'] },
      endDate: '',
      expected: {
        Completed: '3 / 5', Rate: '60%', Missed: '2', Today: '1 / 3', 'Current streak': '3d', 'Best streak': '3d',
      },
    },
    {
      name: 'today complete too: the streak grows by one',
      log: { '2026-04-22': full, '2026-04-23': full, '2026-04-24': ['Read', 'Walk', 'Write'] },
      endDate: '',
      expected: {
        Completed: '3 / 5', Rate: '60%', Missed: '2', Today: '3 / 3', 'Current streak': '3d', 'Best streak': '3d',
      },
    },
    {
      name: 'a missed yesterday ends the streak; an end date adds the days left',
      log: { '2026-04-20': full, '2026-04-21': full, '2026-04-22': full, '2026-04-24': ['Walk'] },
      endDate: '2026-05-03',
      expected: {
        Completed: '3 / 5', Rate: '60%', Missed: '2', Today: '1 / 3', 'Current streak': '0d', 'Best streak': '3d',
        'Days left': '9',
      },
    },
    {
      name: 'a list that ended: elapsed stops at its end, nothing left',
      log: { '2026-04-20': full, '2026-04-21': full },
      endDate: '2026-04-22',
      expected: {
        Completed: '2 / 3', Rate: '67%', Missed: '1', Today: '0 / 3', 'Current streak': '0d', 'Best streak': '2d',
        'Days left': '0',
      },
    },
  ])('$name', ({ log, endDate, expected }) => {
    const list = habitList(snapshotWith({ startDate: '2026-04-20', endDate }, log));
    const pairs = statPairs(habitStats(list, NOW), 3);
    expect(values(pairs)).toEqual(expected);
    expect(pairs.map((p) => p.term)).toEqual(Object.keys(expected));
  });

  test('a list that starts later: nothing elapsed, 0%', () => {
    const list = habitList(snapshotWith({ startDate: '2026-11-01' }, { '2026-04-24': ['Read'] }));
    expect(values(statPairs(habitStats(list, NOW), 3))).toMatchObject({ Completed: '0 / 0', Rate: '0%', Today: '1 / 3' });
  });

  test('tag, rates with focus thresholds, archived caption, the day-complete text', () => {
    const s = snapshotWith(
      { startDate: '2026-04-21', tasks: ['Read', 'Walk', 'Write'], archivedTasks: ['Old', 'Older'], focusThresholds: { Write: 50 } },
      { '2026-04-21': ['Read', 'Write'], '2026-04-22': ['Read'], '2026-04-24': ['Read', 'Gone'] },
    );
    const list = habitList(s);
    expect(doneTag(list, '2026-04-24')).toBe('1 / 3 DONE');
    expect(doneTag(list, '2026-04-21')).toBe('2 / 3 DONE');
    expect(taskRates(list, habitStats(list, NOW))).toEqual([
      { task: 'Read', text: '75%' },
      { task: 'Walk', text: '0%' },
      { task: 'Write', text: '25% · auto at 50 focus min' },
    ]);
    expect(archivedCaption(list)).toBe('Archived, history preserved: Old, Older');
    expect(archivedCaption(habitList(snapshotWith({})))).toBeNull();
    expect(completesText(2)).toBe('2 task(s) completes a day');
  });
});

describe('heat map as shown', () => {
  const dates = (squares: Square[]) => squares.map((s) => (s.kind === 'blank' ? null : s.date));

  test.each([
    { width: 400, columns: 34 },
    { width: 100, columns: 9 },
    { width: 11, columns: 1 },
  ])('open-ended, $width px: $columns columns ending today', ({ width, columns }) => {
    const grid = heatMapGrid(habitList(snapshotWith({})), NOW, width);
    expect(grid.columns).toBe(columns);
    expect(grid.maxWidth).toBeNull();
    expect(grid.squares).toHaveLength(7 * columns);
    expect(dates(grid.squares).at(-1)).toBe('2026-04-24');
  });

  test('with an end date: one column a week from the start, fixed size, future squares not pickable', () => {
    const grid = heatMapGrid(habitList(snapshotWith({ startDate: '2026-04-20', endDate: '2026-05-03' })), NOW, 400);
    expect(grid.columns).toBe(2);
    expect(grid.maxWidth).toBe(2 * 10 + 2);
    expect(grid.squares[0]).toMatchObject({ kind: 'pick', date: '2026-04-20' });
    const byDate = new Map(grid.squares.flatMap((s) => (s.kind === 'blank' ? [] : [[s.date, s] as const])));
    expect(byDate.get('2026-04-24')?.kind).toBe('pick');
    expect(byDate.get('2026-04-25')).toMatchObject({ kind: 'day', label: '2026-04-25', title: '2026-04-25' });
  });

  test('pickable days: labels and titles with the done count, colours and opacities of the blend', () => {
    const s = snapshotWith(
      { tasks: ['A', 'B', 'C', 'D'] },
      { '2026-04-21': ['A'], '2026-04-22': ['A', 'B'], '2026-04-23': ['A', 'B', 'C', 'D'] },
    );
    const A = s.settings.appearance;
    const grid = heatMapGrid(habitList(s), NOW, 400);
    const byDate = new Map(grid.squares.flatMap((q) => (q.kind === 'blank' ? [] : [[q.date, q] as const])));
    expect(byDate.get('2026-04-21')).toEqual({
      kind: 'pick', date: '2026-04-21', label: '2026-04-21: 1 tasks done', title: '2026-04-21 · 1 done',
      color: A.red, opacity: A.minDoneOpacity + 0.25 * (1 - A.minDoneOpacity),
    });
    expect(byDate.get('2026-04-22')).toMatchObject({
      label: '2026-04-22: 2 tasks done', color: blendColor(2, 4, A), opacity: A.minDoneOpacity + 0.5 * (1 - A.minDoneOpacity),
    });
    expect(blendColor(2, 4, A)).toBe(A.orange);
    expect(byDate.get('2026-04-23')).toMatchObject({ color: A.green, opacity: 1 });
    expect(byDate.get('2026-04-24')).toMatchObject({
      label: '2026-04-24: 0 tasks done', title: '2026-04-24 · 0 done', color: A.text, opacity: A.emptyOpacity,
    });
  });

  test('without picking every day is only labelled with its date', () => {
    const grid = heatMapGrid(habitList(snapshotWith({})), NOW, 400, false);
    expect(grid.squares.every((s) => s.kind === 'day' && s.label === s.date)).toBe(true);
  });

  test('a width that is not positive fails with the grid’s text', () => {
    expect(() => heatMapGrid(habitList(snapshotWith({})), NOW, 0)).toThrow('Width must be positive');
  });

  test('the legend runs red, orange, yellow, green', () => {
    const A = snapshotWith({}).settings.appearance;
    expect(legendColors(A)).toEqual([A.red, A.orange, A.yellow, A.green]);
  });
});

describe('the list of a space', () => {
  test('its settings, subtasks and log; the main list for "main" or none; a missing space fails', () => {
    const s = snapshotWith({}, { '2026-04-24': ['Read'] }, (s) => {
      s.spaces.spaces = [space('work', (w) => { w.subtasks = { Plan: ['Draft'] }; })];
      s.spaceLogs = { work: { '2026-04-24': ['Plan'] } };
    });
    const work = habitList(s, 'work');
    expect(work.space).toBe('work');
    expect(work.settings.habits.tasks).toEqual(['Plan']);
    expect(work.subtasks).toEqual({ Plan: ['Draft'] });
    expect(doneTag(work, '2026-04-24')).toBe('1 / 1 DONE');
    expect(values(statPairs(habitStats(work, NOW), 1))).toMatchObject({ Completed: '1 / 5', 'Days left': '9' });
    expect(habitList(s, 'main').space).toBeUndefined();
    expect(habitList(s).log).toBe(s.dailyLog);
    expect(() => habitList(s, 'gone')).toThrow('That space no longer exists.');
  });
});
