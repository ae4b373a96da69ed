// The value kinds the records are made of (dates, clock times, names, colours, …), each as a
// schema the record schemas and the forms share.

import { isLocalDay } from './local_time';
import type { Schema } from './schema';
import { number, pattern, refine, reject, text, whole } from './schema';

export const NAME_MAX = 120;
const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/;
const CLOCK_RE = /^([01]\d|2[0-3]):[0-5]\d$/;
const COLOUR_RE = /^#[0-9a-fA-F]{6}$/;
const SESSION_KEY_RE = /^(0|[1-9]\d*)$/;

// Ledgers and logs repeat the same few thousand dates; reading each through the zone once is
// enough (the zone does not change while the page runs).
const knownDates = new Map<string, boolean>();

/** Whether `value` is a date text naming a real local calendar day. */
export function isDateText(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const known = knownDates.get(value);
  if (known !== undefined) return known;
  const m = DATE_RE.exec(value);
  const ok = m !== null && isLocalDay(Number(m[1]), Number(m[2]), Number(m[3]));
  if (knownDates.size >= 50_000) knownDates.clear();
  knownDates.set(value, ok);
  return ok;
}

export function isClockText(value: unknown): value is string {
  return typeof value === 'string' && CLOCK_RE.test(value);
}

export function isColourText(value: unknown): value is string {
  return typeof value === 'string' && COLOUR_RE.test(value);
}

export const date = (): Schema<string> =>
  refine(pattern(DATE_RE, 'Expected a date YYYY-MM-DD'), (v, report) => {
    if (!isDateText(v)) report('Invalid calendar date');
  });

/** A date, or the empty text for "none". */
export const dateOrEmpty = (): Schema<string> =>
  refine(text(), (v, report) => {
    if (v !== '' && !isDateText(v)) report(DATE_RE.test(v) ? 'Invalid calendar date' : 'Expected a date YYYY-MM-DD or nothing');
  });

export const minuteOfDay = (): Schema<number> => whole(0, 1439);
export const instant = (): Schema<number> => whole(0);
export const timerMinutes = (): Schema<number> => whole(1, 240);
export const fraction = (): Schema<number> => number(0, 1);
export const colour = (): Schema<string> => pattern(COLOUR_RE, 'Expected a colour like #58a6ff');
export const clockTime = (): Schema<string> => pattern(CLOCK_RE, 'Expected a time HH:MM');
export const clockTimeOrOff = (): Schema<string> =>
  refine(text(), (v, report) => {
    if (v !== '' && !CLOCK_RE.test(v)) report('Expected a time HH:MM or nothing');
  });

/** A name: trimmed, then 1 to 120 characters; gives back the trimmed text. */
export function name(): Schema<string> {
  return {
    run(v, path, issues) {
      if (typeof v !== 'string') return reject(issues, path, 'Expected text');
      const trimmed = v.trim();
      if (trimmed.length === 0) return reject(issues, path, 'Name cannot be empty');
      if (trimmed.length > NAME_MAX) {
        return reject(issues, path, `Name must be ${NAME_MAX} characters or fewer`);
      }
      return trimmed;
    },
  };
}

/** Decimal digits without a leading zero whose value is a safe integer. */
export const sessionKey = (): Schema<string> =>
  refine(pattern(SESSION_KEY_RE, 'Expected a session key (digits without a leading zero)'),
    (v, report) => {
      if (!Number.isSafeInteger(Number(v))) report('Session key out of range');
    });

/** The key of a space's focus link: the same digits, with no range check. */
export const focusLinkKey = (): Schema<string> =>
  pattern(SESSION_KEY_RE, 'Expected a session key (digits without a leading zero)');
