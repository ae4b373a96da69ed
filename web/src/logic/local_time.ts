// Local wall-clock time in the machine's zone, built from calendar fields rather than by adding
// elapsed time to midnight: on a daylight-saving day "08:00" is eight o'clock on the clock, not
// 480 minutes after midnight. Years below 100 keep their century (the Date constructor would
// read 26 as 1926).

/** Lengths of time in milliseconds (a DAY of 24 hours, not a calendar day). */
export const MINUTE = 60_000;
export const HOUR = 3_600_000;
export const DAY = 86_400_000;

/** The wall-clock time of an instant, as if it were UTC milliseconds. */
export function wallOf(instant: number): number {
  const d = new Date(instant);
  return utcWall(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(),
    d.getSeconds(), d.getMilliseconds());
}

/** UTC milliseconds of the given fields (month from 0; overflowing fields roll over). */
export function utcWall(year: number, month: number, day: number, hours = 0, minutes = 0,
  seconds = 0, ms = 0): number {
  const d = new Date(0);
  d.setUTCFullYear(year, month, day);
  d.setUTCHours(hours, minutes, seconds, ms);
  return d.getTime();
}

function offsetAt(instant: number): number {
  return wallOf(instant) - instant;
}

/**
 * The instant at which the local clock shows `wall` (a wall time written as UTC ms). A time the
 * clock skips gives the first instant after the gap (02:30 on a spring-forward night → 03:00);
 * a time the clock shows twice gives its first occurrence.
 */
export function resolveWall(wall: number): number {
  const offsets = new Set([offsetAt(wall - DAY), offsetAt(wall), offsetAt(wall + DAY)]);
  let best = NaN;
  for (const offset of offsets) {
    const t = wall - offset;
    if (wallOf(t) === wall && !(t >= best)) best = t;
  }
  if (!Number.isNaN(best)) return best;
  // In a gap: the answer is the transition, the first instant whose clock reads at or past it.
  const before = offsetAt(wall - DAY);
  const after = offsetAt(wall + DAY);
  let lo = wall - Math.max(before, after);
  let hi = wall - Math.min(before, after);
  if (wallOf(lo) >= wall) return lo;
  while (hi - lo > 1) {
    const mid = Math.floor((lo + hi) / 2);
    if (wallOf(mid) >= wall) hi = mid;
    else lo = mid;
  }
  return hi;
}

/** The local date fields of an instant. */
export function localFields(instant: number): { year: number; month: number; day: number } {
  const d = new Date(instant);
  return { year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate() };
}

/** Local start of the given calendar day (month from 1; days may overflow into later months). */
export function localMidnight(year: number, month: number, day: number): number {
  return resolveWall(utcWall(year, month - 1, day));
}

/** The local instant of the given date at `minutes` past its 00:00 on the wall clock. */
export function localAt(year: number, month: number, day: number, minutes: number): number {
  return resolveWall(utcWall(year, month - 1, day) + minutes * MINUTE);
}

/** Whether year-month-day (month from 1) names a day the local calendar has. */
export function isLocalDay(year: number, month: number, day: number): boolean {
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  const t = localMidnight(year, month, day);
  if (!Number.isFinite(t)) return false;
  const f = localFields(t);
  return f.year === year && f.month === month && f.day === day;
}
