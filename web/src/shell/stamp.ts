// The page head's date stamp, built by hand so that it reads the same under every locale:
// weekday, day of month, month and year, as in "FRI 24 APR 2026". No Preact here.

const WEEKDAYS = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'] as const;
const MONTHS = [
  'JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC',
] as const;

export interface DateStamp {
  weekday: string;
  day: string;
  month: string;
  year: string;
}

/** The local calendar day of `now` (the browser's zone); null before the first tick. */
export function dateStamp(now: number | null): DateStamp | null {
  if (now === null || !Number.isFinite(now)) return null;
  const date = new Date(now);
  return {
    weekday: WEEKDAYS[date.getDay()] ?? '',
    day: String(date.getDate()),
    month: MONTHS[date.getMonth()] ?? '',
    year: String(date.getFullYear()),
  };
}

/** The stamp as one line; "—" before the first tick. */
export function dateStampText(now: number | null): string {
  const stamp = dateStamp(now);
  if (stamp === null) return '—';
  return `${stamp.weekday} ${stamp.day} ${stamp.month} ${stamp.year}`;
}
