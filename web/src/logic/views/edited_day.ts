// The day the Habits view edits. Until the user picks another day it is today, and it stays
// today as the clock passes midnight; a day the user picked stays put.

import { dateText } from '../calendar';
import { isDateText } from '../kinds';
import type { LocalDate, UnixMs } from '../model';

/** The user's pick; null while the view follows today. */
export type DayPick = LocalDate | null;

export function editedDay(pick: DayPick, now: UnixMs): LocalDate {
  return pick ?? dateText(now);
}

/**
 * The pick after the user chooses `value`: a later or empty value changes nothing, today
 * goes back to following today, any earlier day is kept.
 */
export function pickDay(pick: DayPick, value: string, now: UnixMs): DayPick {
  const today = dateText(now);
  if (!isDateText(value) || value > today) return pick;
  return value === today ? null : value;
}
