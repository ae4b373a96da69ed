// What each day's log entries hold of one task list, remembered per entry array. The snapshot
// keeps an unchanged day's array as the same object from one answer to the next, so after a
// tick only the days whose arrays are new are counted again; everything else is a lookup.
// Correct only while nobody changes a log array in place: every writer builds a new one.

import { datesFrom } from './calendar';
import type { DailyLog, LocalDate } from './model';

/** One day of one task list: the distinct current tasks done, as positions in the list. */
export interface DayTally {
  count: number;
  /** Position (first occurrence in the list) of each distinct current task done, in log order. */
  done: readonly number[];
}

const NOTHING: DayTally = Object.freeze({ count: 0, done: Object.freeze([]) as readonly number[] });

/** The tallies of one task list (its names in order); shared by every caller with that list. */
export class TaskTallies {
  /** Task name → its first position in the list. */
  readonly positions: ReadonlyMap<string, number>;
  private readonly byEntries = new WeakMap<readonly string[], DayTally>();
  // Marks the positions one tally has seen: a position is new when its mark is not the stamp.
  private readonly marks: Uint32Array;
  private stamp = 0;

  constructor(readonly tasks: readonly string[]) {
    const positions = new Map<string, number>();
    tasks.forEach((task, i) => {
      if (!positions.has(task)) positions.set(task, i);
    });
    this.positions = positions;
    this.marks = new Uint32Array(tasks.length);
  }

  /** The tally of the date's entries in `log`. */
  of(log: DailyLog, date: LocalDate): DayTally {
    const entries: unknown = log[date];
    if (entries === undefined || entries === null) return NOTHING;
    // Only arrays can key the memo; anything else is counted as it is, every time.
    if (!Array.isArray(entries)) return this.tally(entries as Iterable<string>);
    let tally = this.byEntries.get(entries);
    if (tally === undefined) {
      tally = this.tally(entries as readonly string[]);
      this.byEntries.set(entries, tally);
    }
    return tally;
  }

  count(log: DailyLog, date: LocalDate): number {
    return this.of(log, date).count;
  }

  private tally(entries: Iterable<string>): DayTally {
    if (++this.stamp === 0xffffffff) {
      this.marks.fill(0);
      this.stamp = 1;
    }
    const done: number[] = [];
    for (const key of entries) {
      const at = this.positions.get(key);
      if (at !== undefined && this.marks[at] !== this.stamp) {
        this.marks[at] = this.stamp;
        done.push(at);
      }
    }
    return done.length === 0 ? NOTHING : { count: done.length, done };
  }
}

const KEPT_LISTS = 64;
const byNames = new Map<string, TaskTallies>();

/**
 * The tallies for a task list, found by its names in order (a space seen as settings is built
 * anew each time, and a list may be edited in place by its owner), so a renamed or reordered
 * list starts afresh. The last KEPT_LISTS lists are kept.
 */
export function tasksTallies(tasks: readonly string[]): TaskTallies {
  const key = JSON.stringify(tasks);
  let tallies = byNames.get(key);
  if (tallies === undefined) {
    tallies = new TaskTallies([...tasks]);
    if (byNames.size >= KEPT_LISTS) byNames.delete(byNames.keys().next().value!);
  } else {
    byNames.delete(key);
  }
  byNames.set(key, tallies);
  return tallies;
}

const KEPT_RUNS = 32;
const runs = new Map<LocalDate, LocalDate[]>();

/**
 * At least `n` dates from `start` on (`datesFrom`'s), kept between calls: the walk over years
 * of days reads the same texts again instead of writing them anew. The answer is shared: never
 * change it.
 */
export function dateRun(start: LocalDate, n: number): readonly LocalDate[] {
  const known = runs.get(start);
  if (known !== undefined && known.length >= n) return known;
  const dates = datesFrom(start, n);
  if (known === undefined && runs.size >= KEPT_RUNS) runs.delete(runs.keys().next().value!);
  runs.set(start, dates);
  return dates;
}
