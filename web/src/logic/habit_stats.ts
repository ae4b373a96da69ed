// Habit statistics and streaks of one task list over its daily log.

import { dateText, dayDifference, midnight, withinDates } from './calendar';
import { dateRun, tasksTallies, type TaskTallies } from './day_tallies';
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

// The walk over the days is kept per block of BLOCK days: a block whose days all hold the same
// entry arrays as last time is taken whole from its memo, so a tick walks one block again.
const BLOCK = 64;
const KEPT_BLOCKS = 512;

/** One block of days of one task list and completion minimum. */
interface Block {
  /** Each day's entries as the log held them (compared by identity). */
  entries: unknown[];
  /** Days done per task position. */
  counts: number[];
  completed: number;
  /** Complete days from the block's start, and up to its end. */
  lead: number;
  trail: number;
  longest: number;
}

const blockMemos = new WeakMap<TaskTallies, Map<string, Block>>();

function walkBlock(
  tallies: TaskTallies, log: DailyLog, dates: readonly LocalDate[], from: number, to: number, min: number,
): Block {
  let memo = blockMemos.get(tallies);
  if (memo === undefined) {
    memo = new Map();
    blockMemos.set(tallies, memo);
  }
  const key = `${min}|${dates[from]!}|${to - from}`;
  const known = memo.get(key);
  if (known !== undefined) {
    let same = true;
    for (let i = from; i < to && same; i += 1) same = (log[dates[i]!] as unknown) === known.entries[i - from];
    if (same) return known;
    memo.delete(key);
  }
  const block: Block = {
    entries: [], counts: new Array<number>(tallies.tasks.length).fill(0), completed: 0, lead: 0, trail: 0, longest: 0,
  };
  let leading = true;
  for (let i = from; i < to; i += 1) {
    const date = dates[i]!;
    block.entries.push(log[date]);
    const { count, done } = tallies.of(log, date);
    for (const at of done) block.counts[at] = block.counts[at]! + 1;
    if (count >= min) {
      block.completed += 1;
      block.trail += 1;
      block.longest = Math.max(block.longest, block.trail);
      if (leading) block.lead += 1;
    } else {
      block.trail = 0;
      leading = false;
    }
  }
  if (memo.size >= KEPT_BLOCKS) memo.delete(memo.keys().next().value!);
  memo.set(key, block);
  return block;
}

export function habitStatistics(log: DailyLog, list: HabitList, now: UnixMs): HabitStats {
  const today = midnight(now);
  const end = list.endDate === '' ? null : list.endDate;
  const total = end === null ? null : dayDifference(end, list.startDate) + 1;
  let elapsed = Math.max(0, dayDifference(today, list.startDate) + 1);
  if (total !== null) elapsed = Math.min(elapsed, Math.max(0, total));

  const tallies = tasksTallies(list.tasks);
  const min = list.dayCompleteMin;
  const counts = new Array<number>(list.tasks.length).fill(0);
  const dates = elapsed > 0 ? dateRun(list.startDate, elapsed) : [];
  let completed = 0;
  let run = 0;
  let longest = 0;
  // Every day but the last in blocks; the last alone, as an unfinished today keeps the run.
  for (let from = 0; from < elapsed - 1; from += BLOCK) {
    const to = Math.min(from + BLOCK, elapsed - 1);
    const block = walkBlock(tallies, log, dates, from, to, min);
    block.counts.forEach((n, at) => {
      counts[at] = counts[at]! + n;
    });
    completed += block.completed;
    longest = Math.max(longest, block.longest, run + block.lead);
    run = block.lead === to - from ? run + block.lead : block.trail;
  }
  const runBeforeLast = run;
  let lastComplete = false;
  if (elapsed > 0) {
    const { count, done } = tallies.of(log, dates[elapsed - 1]!);
    for (const at of done) counts[at] = counts[at]! + 1;
    lastComplete = count >= min;
    if (lastComplete) {
      completed += 1;
      run += 1;
      longest = Math.max(longest, run);
    } else {
      run = 0;
    }
  }
  const lastDate: LocalDate | null = elapsed > 0 ? dates[elapsed - 1]! : null;
  // An unfinished today never breaks the streak: count the run that ended yesterday.
  const todayText = dateText(today);
  const currentStreak = lastDate === todayText && !lastComplete ? runBeforeLast : run;

  return {
    elapsed,
    total,
    completed,
    missed: Math.max(0, elapsed - completed),
    todayDone: tallies.count(log, todayText),
    daysLeft: end === null ? null : Math.max(0, dayDifference(end, today)),
    percent: elapsed > 0 ? Math.round((completed / elapsed) * 100) : 0,
    currentStreak,
    longestStreak: longest,
    tasks: list.tasks.map((task) => {
      const count = counts[tallies.positions.get(task)!]!;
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
  const tallies = tasksTallies(list.tasks);
  const rows = dates.map((date) => {
    const done = tallies.count(log, date);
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
