// The statistics and the heat map keep what they worked out per day's entry array: after any
// edit of the log they must answer exactly what a cold computation answers.

import { describe, expect, test } from 'vitest';

import { datesFrom, dateText, dayDifference, midnight } from '../../src/logic/calendar';
import { habitHeatMap } from '../../src/logic/grids';
import { habitStatistics, type HabitList, type HabitStats } from '../../src/logic/habit_stats';
import type { DailyLog, Settings } from '../../src/logic/model';
import { defaultSettings } from '../../src/logic/records';
import { heatMapGrid } from '../../src/logic/views/habits_view';

const NOW = Date.parse('2026-04-24T10:00:00+02:00');
const START = '2025-09-01'; // 236 days to NOW: blocks of days and a partial one

/** A plain walk over every day, as the statistics were first written. */
function reference(log: DailyLog, list: HabitList, now: number): HabitStats {
  const today = midnight(now);
  const total = list.endDate === '' ? null : dayDifference(list.endDate, list.startDate) + 1;
  let elapsed = Math.max(0, dayDifference(today, list.startDate) + 1);
  if (total !== null) elapsed = Math.min(elapsed, Math.max(0, total));
  const current = new Set(list.tasks);
  const counts = new Map<string, number>();
  const doneOn = (date: string) => new Set((log[date] ?? []).filter((k) => current.has(k)));
  let completed = 0;
  let run = 0;
  let longest = 0;
  let before = 0;
  let lastComplete = false;
  const dates = datesFrom(list.startDate, elapsed);
  for (const date of dates) {
    const done = doneOn(date);
    for (const t of done) counts.set(t, (counts.get(t) ?? 0) + 1);
    before = run;
    lastComplete = done.size >= list.dayCompleteMin;
    run = lastComplete ? run + 1 : 0;
    longest = Math.max(longest, run);
    if (lastComplete) completed += 1;
  }
  return {
    elapsed,
    total,
    completed,
    missed: Math.max(0, elapsed - completed),
    todayDone: doneOn(dateText(today)).size,
    daysLeft: list.endDate === '' ? null : Math.max(0, dayDifference(list.endDate, today)),
    percent: elapsed > 0 ? Math.round((completed / elapsed) * 100) : 0,
    currentStreak: dates.at(-1) === dateText(today) && !lastComplete ? before : run,
    longestStreak: longest,
    tasks: list.tasks.map((task) => {
      const count = counts.get(task) ?? 0;
      return { task, count, percent: elapsed > 0 ? (count / elapsed) * 100 : 0 };
    }),
  };
}

/** A small seeded generator, so a failing sequence can be run again. */
function random(seed: number) {
  let state = seed;
  return (n: number) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
}

type Edit = (log: DailyLog, list: HabitList) => { log: DailyLog; list: HabitList };

function edits(pick: (n: number) => number): Record<string, Edit> {
  const days = datesFrom(START, dayDifference(NOW, START) + 1);
  const day = () => days[pick(days.length)]!;
  const entries = (list: HabitList) => {
    const keys = [...list.tasks, 'Not a task', `${list.tasks[0]} › part`].filter(() => pick(3) > 0);
    return pick(4) === 0 ? [...keys, ...keys] : keys;
  };
  return {
    'a day changed': (log, list) => ({ log: { ...log, [day()]: entries(list) }, list }),
    'today changed': (log, list) => ({ log: { ...log, [days.at(-1)!]: entries(list) }, list }),
    'a day removed': (log, list) => {
      const out = { ...log };
      delete out[day()];
      return { log: out, list };
    },
    'a whole new log with the same arrays': (log, list) => ({ log: { ...log }, list }),
    'one array on two days': (log, list) => ({ log: { ...log, [day()]: log[day()] ?? [] }, list }),
    'tasks renamed': (log, list) => {
      const tasks = [...list.tasks];
      tasks[pick(tasks.length)] = ['Read', 'Walk', 'Swim', 'Cook', 'Draw'][pick(5)]!;
      return { log, list: { ...list, tasks } };
    },
    'completion minimum changed': (log, list) => ({ log, list: { ...list, dayCompleteMin: 1 + pick(3) } }),
  };
}

function startLog(list: HabitList, pick: (n: number) => number): DailyLog {
  const log: DailyLog = {};
  for (const date of datesFrom(START, dayDifference(NOW, START) + 1)) {
    if (pick(5) > 0) log[date] = list.tasks.filter(() => pick(4) > 0);
  }
  return log;
}

function asSettings(list: HabitList): Settings {
  const s = defaultSettings();
  s.habits = { ...s.habits, ...list };
  return s;
}

describe('statistics after edits', () => {
  test.each([1, 2, 3, 4])('a seeded run of edits (seed %i) answers the plain walk every time', (seed) => {
    const pick = random(seed);
    let list: HabitList = { startDate: START, endDate: '', tasks: ['Read', 'Walk', 'Swim', 'Cook'], dayCompleteMin: 2 };
    let log = startLog(list, pick);
    const steps = edits(pick);
    const names = Object.keys(steps);
    for (let i = 0; i < 60; i++) {
      const name = names[pick(names.length)]!;
      ({ log, list } = steps[name]!(log, list));
      expect(habitStatistics(log, list, NOW), `step ${i}: ${name}`).toEqual(reference(log, list, NOW));
    }
  });

  test('a streak across the blocks of days, broken and mended one day at a time', () => {
    const list: HabitList = { startDate: START, endDate: '', tasks: ['Read'], dayCompleteMin: 1 };
    const all: DailyLog = {};
    for (const date of datesFrom(START, dayDifference(NOW, START) + 1)) all[date] = ['Read'];
    expect(habitStatistics(all, list, NOW)).toMatchObject({ currentStreak: 236, longestStreak: 236 });
    for (const gap of ['2025-11-03', '2025-11-04', '2026-04-23']) {
      const broken = { ...all, [gap]: [] };
      expect(habitStatistics(broken, list, NOW)).toEqual(reference(broken, list, NOW));
    }
    expect(habitStatistics(all, list, NOW)).toMatchObject({ currentStreak: 236, longestStreak: 236 });
  });
});

describe('heat map after edits', () => {
  const list: HabitList = { startDate: START, endDate: '', tasks: ['Read', 'Walk', 'Swim', 'Cook'], dayCompleteMin: 2 };

  test.each([
    ['open-ended', ''],
    ['with an end date', '2026-05-20'],
  ])('%s: the same as a cold map, unchanged days the same cells', (_name, endDate) => {
    const pick = random(7);
    let current = { ...list, endDate };
    let log = startLog(current, pick);
    const steps = edits(pick);
    let before = habitHeatMap(log, asSettings(current), NOW, 400);
    for (const name of Object.keys(steps)) {
      const prior = log;
      ({ log, list: current } = steps[name]!(log, current));
      const settings = asSettings(current);
      const map = habitHeatMap(log, settings, NOW, 400);
      // A renamed list is another map; otherwise a day whose entries stayed is the same cell.
      if (name !== 'tasks renamed') {
        map.cells.forEach((cell, i) => {
          if (cell !== null && prior[cell.date] === log[cell.date]) expect(cell, `${name} ${cell.date}`).toBe(before.cells[i]);
        });
      }
      // Every array new: all counted again. It takes the memo's place, so the next step's
      // cells are compared with a map drawn from the log itself again.
      expect(map, name).toEqual(habitHeatMap(structuredClone(log), settings, NOW, 400));
      before = habitHeatMap(log, settings, NOW, 400);
    }
  });

  test('nothing changed: the same map; a colour changed: every day drawn again', () => {
    const log: DailyLog = { '2026-04-20': ['Read'], '2026-04-21': ['Read', 'Walk', 'Swim', 'Cook'] };
    const settings = asSettings(list);
    const map = habitHeatMap(log, settings, NOW, 400);
    expect(habitHeatMap({ ...log }, settings, NOW, 400)).toBe(map);
    const redder = asSettings(list);
    redder.appearance = { ...redder.appearance, red: '#aa0000' };
    const recoloured = habitHeatMap(log, redder, NOW, 400);
    const day = (m: typeof map, date: string) => m.cells.find((c) => c?.date === date);
    expect(day(recoloured, '2026-04-20')?.color).toBe('#aa0000');
    expect(day(recoloured, '2026-04-21')).toEqual(day(map, '2026-04-21'));
    expect(day(recoloured, '2026-04-21')).not.toBe(day(map, '2026-04-21'));
    // The next morning: the grid moves on a day, and yesterday is no longer in the future.
    const tomorrow = NOW + 86_400_000;
    const later = habitHeatMap(log, settings, tomorrow, 400);
    expect(later).toEqual(habitHeatMap(structuredClone(log), settings, tomorrow, 400));
    expect(later.cells.at(-1)?.date).toBe('2026-04-25');
  });

  test('squares: an unchanged day keeps its square, a ticked one shows its new count', () => {
    const s = asSettings(list);
    const view = (log: DailyLog) => ({ space: undefined, settings: s, subtasks: {}, log });
    const log: DailyLog = { '2026-04-23': ['Read'], '2026-04-24': ['Read'] };
    const squares = heatMapGrid(view(log), NOW, 400).squares;
    const ticked = heatMapGrid(view({ ...log, '2026-04-24': ['Read', 'Walk'] }), NOW, 400).squares;
    const at = (list: typeof squares, date: string) => list.find((q) => q.kind !== 'blank' && q.date === date);
    expect(at(ticked, '2026-04-23')).toBe(at(squares, '2026-04-23'));
    expect(at(ticked, '2026-04-24')).toMatchObject({ kind: 'pick', label: '2026-04-24: 2 tasks done', title: '2026-04-24 · 2 done' });
    // Not pickable: the same day is a plain square, never the pickable one from before.
    expect(heatMapGrid(view(log), NOW, 400, false).squares.find((q) => q.kind !== 'blank' && q.date === '2026-04-23'))
      .toMatchObject({ kind: 'day', label: '2026-04-23' });
  });
});
