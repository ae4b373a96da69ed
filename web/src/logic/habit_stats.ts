// Habit statistics and streaks of one task list over its daily log.

import { dateText, datesFrom, dayDifference, DoneCounter, midnight, withinDates } from './calendar';
import type { DailyLog, HabitSettings, LocalDate, UnixMs } from './model';

/** The part of a task list the statistics read (the main habits or a space's list). */
export type HabitList = Pick<HabitSettings, 'startDate' | 'endDate' | 'tasks' | 'dayCompleteMin'>;

export interface TaskStat {
  task: string;
  count: number;
  /** count ÷ elapsed × 100; 0 when nothing elapsed. */
  percent: number;
}

export interface HabitStats {
  elapsed: number;
  total: number | null;
  completed: number;
  missed: number;
  todayDone: number;
  daysLeft: number | null;
  percent: number;
  currentStreak: number;
  longestStreak: number;
  tasks: TaskStat[];
}

export function habitStatistics(log: DailyLog, list: HabitList, now: UnixMs): HabitStats {
  const today = midnight(now);
  const end = list.endDate === '' ? null : list.endDate;
  const total = end === null ? null : dayDifference(end, list.startDate) + 1;
  let elapsed = Math.max(0, dayDifference(today, list.startDate) + 1);
  if (total !== null) elapsed = Math.min(elapsed, Math.max(0, total));

  const counts = new Map<string, number>(list.tasks.map((t) => [t, 0]));
  const counter = new DoneCounter(list.tasks);
  let completed = 0;
  let run = 0;
  let longest = 0;
  let runBeforeLast = 0;
  let lastComplete = false;
  let lastDate: LocalDate | null = null;
  for (const date of datesFrom(list.startDate, elapsed)) {
    const done = counter.count(log, date);
    for (const t of counter.done) counts.set(t, (counts.get(t) ?? 0) + 1);
    runBeforeLast = run;
    lastComplete = done >= list.dayCompleteMin;
    if (lastComplete) {
      completed += 1;
      run += 1;
      longest = Math.max(longest, run);
    } else {
      run = 0;
    }
    lastDate = date;
  }
  // An unfinished today never breaks the streak: count the run that ended yesterday.
  const todayText = dateText(today);
  const currentStreak = lastDate === todayText && !lastComplete ? runBeforeLast : run;

  return {
    elapsed,
    total,
    completed,
    missed: Math.max(0, elapsed - completed),
    todayDone: counter.count(log, todayText),
    daysLeft: end === null ? null : Math.max(0, dayDifference(end, today)),
    percent: elapsed > 0 ? Math.round((completed / elapsed) * 100) : 0,
    currentStreak,
    longestStreak: longest,
    tasks: list.tasks.map((task) => {
      const count = counts.get(task) ?? 0;
      return { task, count, percent: elapsed > 0 ? (count / elapsed) * 100 : 0 };
    }),
  };
}

export interface CompletionRow {
  date: LocalDate;
  done: number;
  taskCount: number;
  /** min(1, done ÷ tasks), 0 with no tasks. */
  fraction: number;
  complete: boolean;
  /** Within the list's start and end dates (or after its start when it has no end). */
  tracked: boolean;
}

export interface CompletionSummary {
  completed: number;
  tracked: number;
  rate: number | null;
}

export function completionRows(log: DailyLog, list: HabitList, dates: readonly LocalDate[]): {
  rows: CompletionRow[];
  summary: CompletionSummary;
} {
  const taskCount = list.tasks.length;
  const counter = new DoneCounter(list.tasks);
  const rows = dates.map((date) => {
    const done = counter.count(log, date);
    return {
      date,
      done,
      taskCount,
      fraction: taskCount > 0 ? Math.min(1, done / taskCount) : 0,
      complete: done >= list.dayCompleteMin,
      tracked: withinDates(date, list.startDate, list.endDate),
    };
  });
  const tracked = rows.filter((r) => r.tracked);
  const completed = tracked.filter((r) => r.complete).length;
  return {
    rows,
    summary: { completed, tracked: tracked.length, rate: tracked.length > 0 ? completed / tracked.length : null },
  };
}
