// The settings panels of the reminders: check-ins, streak saver, hourly chime and movement
// nudges. Each has its texts, its check (the first failure's sentence, or null) and its
// preview of the next notification, computed from the draft and the current moment.

import { addDays, clockLabel, clockMinutes, midnight, minuteOfDayAt, momentAt, nextTimeLabel } from '../calendar';
import { isSwitchedOn } from '../gating';
import { isClockText } from '../kinds';
import { MINUTE } from '../local_time';
import type {
  CheckInsConfig, Features, HourlyChimeConfig, MovementNudgesConfig, Snapshot, StreakSaverConfig, UnixMs,
} from '../model';
import { wordingFor, type Platform } from '../platform';
import { dayState } from '../sleep_math';
import type { Draft } from './panel_form';
import { wholeIn, wholeNumberMessage } from './panel_form';

/** Yesterday, today and tomorrow: where a daily time's next moment can be. */
function nearDays(now: UnixMs): UnixMs[] {
  return [addDays(now, -1), midnight(now), addDays(now, 1)];
}

/** The earliest of the moments after now, or null. */
function earliestAfter(moments: Iterable<UnixMs>, now: UnixMs): UnixMs | null {
  let best: UnixMs | null = null;
  for (const at of moments) {
    if (at > now && (best === null || at < best)) best = at;
  }
  return best;
}

// ---- Check-ins ----

export type CheckInKey = 'morningTime' | 'eveningTime';

export const CHECK_INS = {
  name: 'Check-in settings',
  message: 'Check-in times need a valid time, or turn the check-in off.',
  bothOff: 'Next: not scheduled (both check-ins are off)',
  rows: [
    {
      key: 'morningTime', label: 'Morning check-in', time: '08:00',
      hint: 'Plan your day: tasks for today and days left.', preview: 'plan your day',
    },
    {
      key: 'eveningTime', label: 'Evening check-in', time: '20:00',
      hint: 'Only sent while tasks are left.', preview: 'review your day',
    },
  ],
  habitsOff: 'Needs the Habits module, which is off.',
  off: 'Off',
} as const;

/**
 * What a check-in's time field holds while it stays switched on but shows no whole time (the
 * field was cleared, or is half typed); never stored, since the check refuses it.
 */
export const UNSET_TIME = '--:--';

function checkInRow(key: CheckInKey) {
  return CHECK_INS.rows.find((row) => row.key === key)!;
}

/** The stored value after the switch: off is the empty text, on is the row's first time again. */
export function checkInSwitched(key: CheckInKey, on: boolean): string {
  return on ? checkInRow(key).time : '';
}

export function checkInHint(key: CheckInKey, time: string, features: Features): string {
  if (time === '') return CHECK_INS.off;
  const row = checkInRow(key);
  const text = key === 'eveningTime' && !isSwitchedOn(features, 'habits') ? CHECK_INS.habitsOff : row.hint;
  return `${clockLabel(time)}. ${text}`;
}

export function checkInsCheck(draft: Draft<CheckInsConfig>): string | null {
  for (const { key } of CHECK_INS.rows) {
    const time = String(draft[key]);
    if (time !== '' && !isClockText(time)) return CHECK_INS.message;
  }
  return null;
}

export function checkInsPreview(draft: Draft<CheckInsConfig>, now: UnixMs): string {
  const set = CHECK_INS.rows.filter(({ key }) => draft[key] !== '');
  if (set.length === 0) return CHECK_INS.bothOff;
  let best: { at: UnixMs; words: string } | null = null;
  for (const row of set) {
    const time = String(draft[row.key]);
    if (!isClockText(time)) continue;
    const minutes = clockMinutes(time);
    const at = earliestAfter(nearDays(now).map((day) => momentAt(day, minutes)), now);
    if (at !== null && (best === null || at < best.at)) best = { at, words: row.preview };
  }
  return best === null ? nextTimeLabel(null, now) : `${nextTimeLabel(best.at, now)} (${best.words})`;
}

// ---- Streak saver ----

export const STREAK_SAVER = {
  name: 'Streak saver settings',
  label: 'Minutes before bed',
  min: 0,
  max: 720,
  hint: 'Uses your bedtime from the Sleep settings, even if the Sleep module is off. 0 to 720.',
  habitsOff: 'Next: not scheduled (turn on the Habits module)',
  notTonight: 'Next: not scheduled tonight',
} as const;

export function streakSaverCheck(draft: Draft<StreakSaverConfig>): string | null {
  return wholeIn(draft.minutesBeforeBed, STREAK_SAVER.min, STREAK_SAVER.max) === null
    ? wholeNumberMessage(STREAK_SAVER.label, STREAK_SAVER.min, STREAK_SAVER.max)
    : null;
}

/** The next reminder before tonight's bed; null while the number is not valid. */
export function streakSaverPreview(
  draft: Draft<StreakSaverConfig>, snapshot: Pick<Snapshot, 'sleep' | 'settings'>, features: Features, now: UnixMs,
): string | null {
  if (!isSwitchedOn(features, 'habits')) return STREAK_SAVER.habitsOff;
  const minutes = wholeIn(draft.minutesBeforeBed, STREAK_SAVER.min, STREAK_SAVER.max);
  if (minutes === null) return null;
  let bed: UnixMs;
  try {
    bed = dayState(snapshot.sleep, now, snapshot.settings).bed;
  } catch {
    return STREAK_SAVER.notTonight;
  }
  const at = bed - minutes * MINUTE;
  return at > now ? `${nextTimeLabel(at, now)} if today’s tasks are unfinished` : STREAK_SAVER.notTonight;
}

// ---- Hourly chime ----

export const HOURLY_CHIME = {
  name: 'Hourly chime settings',
  quietStart: { label: 'Quiet from', hint: 'No chime from this time…' },
  quietEnd: { label: 'Quiet until', hint: '…until this one. It may run past midnight.' },
  sound: 'Play a sound',
  message: 'Quiet hours need a start and an end time.',
} as const;

/** The note under the sound switch; the system decides what a silent notification does. */
export function chimeNote(platform: Platform): string {
  return (
    `Off sends the notification without asking for a sound. ${wordingFor(platform).system} decides ` +
    'the rest, so a chime can still be audible if Orvane’s notification settings allow it.'
  );
}

/**
 * Whether a minute of day lies in the quiet hours: none when start equals end, start up to
 * (not including) end when start is earlier, else from start through midnight up to end.
 */
export function isQuiet(minute: number, start: number, end: number): boolean {
  if (start === end) return false;
  if (start < end) return minute >= start && minute < end;
  return minute >= start || minute < end;
}

const QUARTER = 15 * MINUTE;
const CHIME_CANDIDATES = 197;

/**
 * The next chime: the first quarter hour after now, on a whole local hour and outside the quiet
 * hours, among the next 197; null when none is.
 */
export function nextChime(now: UnixMs, quietStart: number, quietEnd: number): UnixMs | null {
  const first = (Math.floor(now / QUARTER) + 1) * QUARTER;
  for (let i = 0; i < CHIME_CANDIDATES; i += 1) {
    const at = first + i * QUARTER;
    const minute = minuteOfDayAt(at);
    if (minute % 60 === 0 && !isQuiet(minute, quietStart, quietEnd)) return at;
  }
  return null;
}

export function hourlyChimeCheck(draft: Draft<HourlyChimeConfig>): string | null {
  return isClockText(draft.quietStart) && isClockText(draft.quietEnd) ? null : HOURLY_CHIME.message;
}

/** Null while a quiet time is not valid. */
export function hourlyChimePreview(draft: Draft<HourlyChimeConfig>, now: UnixMs): string | null {
  if (hourlyChimeCheck(draft) !== null) return null;
  const next = nextChime(now, clockMinutes(String(draft.quietStart)), clockMinutes(String(draft.quietEnd)));
  return nextTimeLabel(next, now);
}

// ---- Movement nudges ----

export const MOVEMENT_NUDGES = {
  name: 'Movement nudge settings',
  interval: { label: 'Every (minutes)', min: 10, max: 240, hint: '10 to 240. Counted from the start of your active hours.' },
  activeStart: { label: 'Active from' },
  activeEnd: { label: 'Active until', hint: 'Skipped during a focus timer and your night routine.' },
  timesMessage: 'Active hours need a start and an end time.',
  intervalMessage: 'Interval must be a whole number from 10 to 240.',
} as const;

/**
 * The next nudge: from the start of the active hours every `interval` minutes, before the
 * window's end, on yesterday, today and tomorrow; null when the window is empty.
 */
export function nextNudge(now: UnixMs, start: number, end: number, interval: number): UnixMs | null {
  const length = (end - start + 1440) % 1440;
  const moments: UnixMs[] = [];
  for (const day of nearDays(now)) {
    for (let offset = 0; offset < length; offset += interval) moments.push(momentAt(day, start + offset));
  }
  return earliestAfter(moments, now);
}

export function movementNudgesCheck(draft: Draft<MovementNudgesConfig>): string | null {
  if (!isClockText(draft.activeStart) || !isClockText(draft.activeEnd)) return MOVEMENT_NUDGES.timesMessage;
  const { min, max } = MOVEMENT_NUDGES.interval;
  return wholeIn(draft.intervalMinutes, min, max) === null ? MOVEMENT_NUDGES.intervalMessage : null;
}

/** Null while the interval (or a time) is not valid. */
export function movementNudgesPreview(draft: Draft<MovementNudgesConfig>, now: UnixMs): string | null {
  const { min, max } = MOVEMENT_NUDGES.interval;
  const interval = wholeIn(draft.intervalMinutes, min, max);
  if (interval === null || !isClockText(draft.activeStart) || !isClockText(draft.activeEnd)) return null;
  const next = nextNudge(now, clockMinutes(String(draft.activeStart)), clockMinutes(String(draft.activeEnd)), interval);
  return nextTimeLabel(next, now);
}
