// Calendar-day arithmetic in local time. Every function takes its moments as arguments (Unix
// ms, or a date text read as local midnight); none reads the clock. Bad input throws a
// RangeError with a plain sentence.

import { isDateText } from './kinds';
import { DAY, localAt, localFields, localMidnight, MINUTE, utcWall, wallOf } from './local_time';
import type { DailyLog, LocalDate, Minutes, TimeOfDay, UnixMs } from './model';

export const CALENDAR_MESSAGES = {
  invalidDate: 'Invalid date',
  invalidCalendarDate: 'Invalid calendar date',
  notFinite: 'Expected a finite number',
  wholeDays: 'Expected whole calendar days',
  invalidClock: 'Invalid HH:MM',
} as const;

/** A moment, or a local date text standing for its midnight. */
export type Day = UnixMs | LocalDate;

function finite(n: number): number {
  if (typeof n !== 'number' || !Number.isFinite(n)) throw new RangeError(CALENDAR_MESSAGES.notFinite);
  return n;
}

/** Local midnight of a date text; fails on a text that is not a real calendar day. */
export function parseDate(text: LocalDate): UnixMs {
  if (!isDateText(text)) throw new RangeError(CALENDAR_MESSAGES.invalidCalendarDate);
  const [y, m, d] = text.split('-').map(Number) as [number, number, number];
  return localMidnight(y, m, d);
}

function moment(day: Day): UnixMs {
  if (typeof day === 'string') return parseDate(day);
  if (typeof day !== 'number' || !Number.isFinite(day) || Number.isNaN(new Date(day).getTime())) {
    throw new RangeError(CALENDAR_MESSAGES.invalidDate);
  }
  return day;
}

function fields(day: Day): { year: number; month: number; day: number } {
  return localFields(moment(day));
}

/** The local date of a moment, year padded to four digits. */
export function dateText(day: Day): LocalDate {
  const f = fields(day);
  if (f.year < 0 || f.year > 9999) throw new RangeError(CALENDAR_MESSAGES.invalidDate);
  return `${String(f.year).padStart(4, '0')}-${String(f.month).padStart(2, '0')}-${String(f.day).padStart(2, '0')}`;
}

/** Local 00:00 of the moment's day. */
export function midnight(day: Day): UnixMs {
  const f = fields(day);
  return localMidnight(f.year, f.month, f.day);
}

/**
 * The date text `n` calendar days after a date text. Pure calendar arithmetic (no zone), for
 * walking long runs of days cheaply.
 */
export function shiftDate(date: LocalDate, n: number): LocalDate {
  if (!isDateText(date)) throw new RangeError(CALENDAR_MESSAGES.invalidCalendarDate);
  finite(n);
  if (!Number.isInteger(n)) throw new RangeError(CALENDAR_MESSAGES.wholeDays);
  const [y, m, d] = date.split('-').map(Number) as [number, number, number];
  const t = new Date(utcWall(y, m - 1, d + n));
  const year = t.getUTCFullYear();
  if (year < 0 || year > 9999) throw new RangeError(CALENDAR_MESSAGES.invalidDate);
  return `${String(year).padStart(4, '0')}-${String(t.getUTCMonth() + 1).padStart(2, '0')}-${String(t.getUTCDate()).padStart(2, '0')}`;
}

/** Local midnight `n` calendar days later (n whole, may be negative). */
export function addDays(day: Day, n: number): UnixMs {
  const f = fields(day);
  finite(n);
  if (!Number.isInteger(n)) throw new RangeError(CALENDAR_MESSAGES.wholeDays);
  return localMidnight(f.year, f.month, f.day + n);
}

/** Calendar days from b to a; a 23- or 25-hour day still counts one. */
export function dayDifference(a: Day, b: Day): number {
  return Math.round((midnight(a) - midnight(b)) / DAY);
}

/**
 * The moment the local clock shows `minutes` past 00:00 on the day's date (past 1439 rolls into
 * the following dates). Built from the calendar fields, not as midnight plus elapsed time, so a
 * daylight-saving switch earlier that day does not shift it: 08:00 stays 08:00. A minute in a
 * skipped hour gives the first minute after the gap; a repeated hour its first occurrence.
 */
export function momentAt(day: Day, minutes: Minutes): UnixMs {
  const f = fields(day);
  return localAt(f.year, f.month, f.day, finite(minutes));
}

/** The local minute of day of a moment, with its seconds as a fraction. */
export function minuteOfDayAt(day: Day): number {
  const t = moment(day);
  const wall = wallOf(t);
  const f = localFields(t);
  return (wall - utcWall(f.year, f.month - 1, f.day)) / MINUTE;
}

/** 60 × hours + minutes of "HH:MM". */
export function clockMinutes(clock: TimeOfDay): Minutes {
  const m = typeof clock === 'string' ? /^([01]\d|2[0-3]):([0-5]\d)$/.exec(clock) : null;
  if (!m) throw new RangeError(CALENDAR_MESSAGES.invalidClock);
  return Number(m[1]) * 60 + Number(m[2]);
}

/** Rounded and never below 0: "45m", "2h", "1h 5m". */
export function durationText(minutes: Minutes): string {
  const total = Math.max(0, Math.round(finite(minutes)));
  const h = Math.floor(total / 60);
  const m = total % 60;
  if (h === 0) return `${m}m`;
  return m === 0 ? `${h}h` : `${h}h ${m}m`;
}

/** The entries of that date that are current tasks, in the log's order, each once. */
export function doneTasks(log: DailyLog, date: LocalDate, tasks: readonly string[]): string[] {
  const current = new Set(tasks);
  const seen = new Set<string>();
  for (const key of log[date] ?? []) {
    if (current.has(key)) seen.add(key);
  }
  return [...seen];
}

/**
 * Counts the distinct current tasks of one day at a time. Built once per task list, so a walk
 * over years of days allocates nothing per day.
 */
export class DoneCounter {
  private readonly current: ReadonlySet<string>;
  private readonly seen = new Set<string>();

  constructor(tasks: readonly string[]) {
    this.current = new Set(tasks);
  }

  /** How many current tasks the date's entries hold, each counted once. */
  count(log: DailyLog, date: LocalDate): number {
    this.seen.clear();
    for (const key of log[date] ?? []) {
      if (this.current.has(key)) this.seen.add(key);
    }
    return this.seen.size;
  }

  /** The tasks the last `count` found, in the log's order; valid until the next call. */
  get done(): ReadonlySet<string> {
    return this.seen;
  }
}

/**
 * The `n` date texts from `start` on, oldest first: `shiftDate(start, i)` for i in 0..n-1,
 * walked with one date instead of parsing the start again for every day.
 */
export function datesFrom(start: LocalDate, n: number): LocalDate[] {
  if (!isDateText(start)) throw new RangeError(CALENDAR_MESSAGES.invalidCalendarDate);
  finite(n);
  if (!Number.isInteger(n)) throw new RangeError(CALENDAR_MESSAGES.wholeDays);
  const [y, m, d] = start.split('-').map(Number) as [number, number, number];
  const t = new Date(utcWall(y, m - 1, d));
  const out: LocalDate[] = [];
  for (let i = 0; i < n; i += 1) {
    const year = t.getUTCFullYear();
    if (year < 0 || year > 9999) throw new RangeError(CALENDAR_MESSAGES.invalidDate);
    out.push(`${String(year).padStart(4, '0')}-${String(t.getUTCMonth() + 1).padStart(2, '0')}-${String(t.getUTCDate()).padStart(2, '0')}`);
    t.setUTCDate(t.getUTCDate() + 1);
  }
  return out;
}

/** The `n` dates ending `offset` days before `end`, oldest first. */
export function lastDates(end: Day, n: number, offset = 0): LocalDate[] {
  finite(n);
  finite(offset);
  if (!Number.isInteger(n) || !Number.isInteger(offset) || n < 0) {
    throw new RangeError(CALENDAR_MESSAGES.wholeDays);
  }
  const last = dateText(end);
  const out: LocalDate[] = [];
  for (let i = n - 1; i >= 0; i -= 1) out.push(shiftDate(last, -(offset + i)));
  return out;
}

/** Rounds, then wraps into 0..1439 (negative numbers from the top). */
export function wrapMinute(minutes: number): Minutes {
  const r = Math.round(finite(minutes));
  return ((r % 1440) + 1440) % 1440;
}

/** The shorter way round the clock from a to b, in −720..719 (12 hours counts as −720). */
export function clockDifference(a: Minutes, b: Minutes): number {
  return ((((finite(b) - finite(a) + 720) % 1440) + 1440) % 1440) - 720;
}

/** "HH:MM" of a minute of day, zone-free; "—" for none. */
export function clockAt(minutes: Minutes | null | undefined): string {
  if (minutes === null || minutes === undefined || !Number.isFinite(minutes)) return '—';
  const d = new Date(Date.UTC(2000, 0, 1) + Math.round(minutes) * MINUTE);
  return `${String(d.getUTCHours()).padStart(2, '0')}:${String(d.getUTCMinutes()).padStart(2, '0')}`;
}

/** "7:05 am" / "12:30 pm" of a minute of day or "HH:MM"; "off" when it is not a time. */
export function clockLabel(time: Minutes | TimeOfDay | null | undefined): string {
  let minutes: number;
  if (typeof time === 'number' && Math.round(time) >= 0 && Math.round(time) <= 1439) minutes = Math.round(time);
  else if (typeof time === 'string' && /^([01]\d|2[0-3]):[0-5]\d$/.test(time)) minutes = clockMinutes(time);
  else return 'off';
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  const hour12 = h % 12 === 0 ? 12 : h % 12;
  return `${hour12}:${String(m).padStart(2, '0')} ${h < 12 ? 'am' : 'pm'}`;
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] as const;

/** "Next: …" for the next occurrence of something, by local calendar day. */
export function nextTimeLabel(next: UnixMs | null | undefined, now: UnixMs): string {
  if (next === null || next === undefined) return 'Next: not scheduled';
  const clock = clockLabel(Math.floor(minuteOfDayAt(next)));
  const days = dayDifference(next, now);
  if (days <= 0) return `Next: ${clock}`;
  if (days === 1) return `Next: tomorrow ${clock}`;
  return `Next: ${WEEKDAYS[new Date(next).getDay()]} ${clock}`;
}

/** Whether the date text lies within [start, end] (an empty end meaning no end). */
export function withinDates(date: LocalDate, start: LocalDate, end: LocalDate | ''): boolean {
  return date >= start && (end === '' || date <= end);
}

