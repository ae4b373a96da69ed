import { describe, expect, test } from 'vitest';
import { completionRows, habitStatistics, type HabitList } from '../../src/logic/habit_stats';
import type { DailyLog } from '../../src/logic/model';

const at = (iso: string) => Date.parse(iso);
const list = (over: Partial<HabitList> = {}): HabitList => ({
  startDate: '2026-03-20', endDate: '', tasks: ['Read', 'Walk'], dayCompleteMin: 1, ...over,
});
const noon = (date: string) => at(`${date}T12:00:00+01:00`);

describe('habit statistics', () => {
  test('a list started today with no ticks', () => {
    const s = habitStatistics({}, list({ startDate: '2026-03-20' }), noon('2026-03-20'));
    expect(s).toMatchObject({ elapsed: 1, total: null, completed: 0, missed: 1, percent: 0, currentStreak: 0, longestStreak: 0, daysLeft: null });
  });

  test('an unfinished today keeps the run that ended yesterday; finishing it adds one', () => {
    const log: DailyLog = { '2026-03-20': ['Read'], '2026-03-21': ['Walk'], '2026-03-22': [] };
    const now = noon('2026-03-22');
    expect(habitStatistics(log, list(), now).currentStreak).toBe(2);
    const done = habitStatistics({ ...log, '2026-03-22': ['Read'] }, list(), now);
    expect(done.currentStreak).toBe(3);
    expect(done.longestStreak).toBe(3);
  });

  test('a missed yesterday breaks the streak', () => {
    const log: DailyLog = { '2026-03-20': ['Read'], '2026-03-22': ['Read'] };
    const s = habitStatistics(log, list(), noon('2026-03-23'));
    expect(s).toMatchObject({ elapsed: 4, completed: 2, missed: 2, currentStreak: 1, longestStreak: 1, percent: 50 });
  });

  test('counts per task, a completion minimum, and keys that are not tasks', () => {
    const log: DailyLog = {
      '2026-03-20': ['Read', 'Walk'], '2026-03-21': ['Read', 'Read › ch. 2', 'Swim'], '2026-03-22': ['Walk', 'Read'],
    };
    const s = habitStatistics(log, list({ dayCompleteMin: 2 }), at('2026-03-23T00:30:00+01:00'));
    expect(s).toMatchObject({ elapsed: 4, completed: 2, currentStreak: 1, longestStreak: 1, todayDone: 0, percent: 50 });
    expect(s.tasks).toEqual([
      { task: 'Read', count: 3, percent: 75 },
      { task: 'Walk', count: 2, percent: 50 },
    ]);
  });

  test('days across the spring switch count one each', () => {
    const log: DailyLog = { '2026-03-28': ['Read'], '2026-03-29': ['Read'], '2026-03-30': ['Read'] };
    const s = habitStatistics(log, list({ startDate: '2026-03-28' }), at('2026-03-30T23:59:00+02:00'));
    expect(s).toMatchObject({ elapsed: 3, completed: 3, currentStreak: 3 });
  });

  test('a list that ended: elapsed capped at its total, nothing left, streak at its end', () => {
    const log: DailyLog = { '2026-03-20': ['Read'], '2026-03-21': ['Read'], '2026-03-25': ['Read', 'Walk'] };
    const s = habitStatistics(log, list({ endDate: '2026-03-21' }), noon('2026-03-25'));
    expect(s).toMatchObject({ elapsed: 2, total: 2, completed: 2, missed: 0, daysLeft: 0, percent: 100, currentStreak: 2, todayDone: 2 });
  });

  test('a list in the future', () => {
    const s = habitStatistics({}, list({ startDate: '2026-04-01', endDate: '2026-04-10' }), noon('2026-03-25'));
    expect(s).toMatchObject({ elapsed: 0, total: 10, completed: 0, missed: 0, percent: 0, daysLeft: 16, currentStreak: 0 });
    expect(s.tasks.every((t) => t.percent === 0)).toBe(true);
  });
});

test('completion rows and their summary', () => {
  const log: DailyLog = { '2026-03-19': ['Read'], '2026-03-20': ['Read', 'Walk', 'Walk'], '2026-03-21': ['Swim'] };
  const { rows, summary } = completionRows(log, list({ endDate: '2026-03-21', dayCompleteMin: 2 }),
    ['2026-03-19', '2026-03-20', '2026-03-21', '2026-03-22']);
  expect(rows).toEqual([
    { date: '2026-03-19', done: 1, taskCount: 2, fraction: 0.5, complete: false, tracked: false },
    { date: '2026-03-20', done: 2, taskCount: 2, fraction: 1, complete: true, tracked: true },
    { date: '2026-03-21', done: 0, taskCount: 2, fraction: 0, complete: false, tracked: true },
    { date: '2026-03-22', done: 0, taskCount: 2, fraction: 0, complete: false, tracked: false },
  ]);
  expect(summary).toEqual({ completed: 1, tracked: 2, rate: 0.5 });
  expect(completionRows({}, list({ tasks: [] }), ['2026-03-01']).summary).toEqual({ completed: 0, tracked: 0, rate: null });
  expect(completionRows({}, list({ tasks: [] }), ['2026-03-21']).rows[0]?.fraction).toBe(0);
});
