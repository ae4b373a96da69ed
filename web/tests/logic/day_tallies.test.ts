import { describe, expect, test } from 'vitest';

import { datesFrom } from '../../src/logic/calendar';
import { dateRun, tasksTallies, TaskTallies } from '../../src/logic/day_tallies';
import type { DailyLog } from '../../src/logic/model';

describe('day tallies', () => {
  test('count distinct current tasks by their first position; other keys and repeats do not count', () => {
    const tallies = new TaskTallies(['Read', 'Walk', 'Read', 'Swim']);
    const log: DailyLog = { '2026-04-01': ['Swim', 'Read › ch. 2', 'Read', 'Swim', 'Old task', 'Read'] };
    expect(tallies.of(log, '2026-04-01')).toEqual({ count: 2, done: [3, 0] });
    expect(tallies.of(log, '2026-04-02')).toEqual({ count: 0, done: [] });
  });

  test('a day is counted once per entry array: the same array answers the same tally', () => {
    const tallies = new TaskTallies(['Read', 'Walk']);
    const day = ['Read'];
    const log: DailyLog = { '2026-04-01': day, '2026-04-02': ['Walk', 'Read'] };
    const first = tallies.of(log, '2026-04-01');
    // A new log object holding the same arrays (what a tick on another day gives).
    const next: DailyLog = { ...log, '2026-04-03': ['Walk'] };
    expect(tallies.of(next, '2026-04-01')).toBe(first);
    expect(tallies.of(next, '2026-04-03').count).toBe(1);
  });

  test.each<{ name: string; change: (log: DailyLog) => DailyLog; expected: number }>([
    { name: 'a day changed', change: (log) => ({ ...log, '2026-04-01': ['Read', 'Walk'] }), expected: 2 },
    { name: 'a day emptied', change: (log) => ({ ...log, '2026-04-01': [] }), expected: 0 },
    {
      name: 'a day removed',
      change: ({ '2026-04-01': _gone, ...rest }) => rest,
      expected: 0,
    },
  ])('$name: the new entries are counted', ({ change, expected }) => {
    const tallies = new TaskTallies(['Read', 'Walk']);
    const log: DailyLog = { '2026-04-01': ['Read'] };
    expect(tallies.count(log, '2026-04-01')).toBe(1);
    expect(tallies.count(change(log), '2026-04-01')).toBe(expected);
  });

  test('lists are found by their names in order: an equal list shares, a renamed or reordered one does not', () => {
    const tallies = tasksTallies(['Read', 'Walk']);
    expect(tasksTallies(['Read', 'Walk'])).toBe(tallies);
    const day = ['Read', 'Jog'];
    const log: DailyLog = { '2026-04-01': day };
    expect(tallies.count(log, '2026-04-01')).toBe(1);
    const renamed = tasksTallies(['Read', 'Jog']);
    expect(renamed).not.toBe(tallies);
    expect(renamed.count(log, '2026-04-01')).toBe(2);
    expect(tasksTallies(['Walk', 'Read'])).not.toBe(tallies);
    // Names joined by the separator of another list never pass for it.
    expect(tasksTallies(['a\u0000b'])).not.toBe(tasksTallies(['a', 'b']));
  });

  test('a task list edited in place afterwards keeps its own tallies', () => {
    const tasks = ['Read'];
    const before = tasksTallies(tasks);
    tasks.push('Walk');
    const after = tasksTallies(tasks);
    expect(after).not.toBe(before);
    expect(after.count({ '2026-04-01': ['Walk'] }, '2026-04-01')).toBe(1);
    expect(before.tasks).toEqual(['Read']);
  });
});

describe('date runs', () => {
  test.each([
    ['2026-03-20', 15], // across the spring switch in Berlin
    ['2024-02-27', 5], // a leap day
    ['2026-12-30', 4],
  ])('from %s: the dates of datesFrom, a shorter run read from a longer one', (start, n) => {
    const run = dateRun(start, n);
    expect(run.slice(0, n)).toEqual(datesFrom(start, n));
    expect(dateRun(start, n - 2)).toBe(run);
    expect(dateRun(start, n + 3).slice(0, n + 3)).toEqual(datesFrom(start, n + 3));
  });

  test('a bad start is refused as datesFrom refuses it', () => {
    expect(() => dateRun('2026-02-30', 3)).toThrow(RangeError);
  });
});
