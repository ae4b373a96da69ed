// Focus days rebuilt from the session ledger, and finishing, settling and stopping a timer by
// the same rules as the store.

import { dateText } from './calendar';
import { focusDataSchema } from './focus_records';
import type { FocusData, FocusDay, FocusSession, LocalDate, Minutes, TimerState, UnixMs } from './model';
import { checkStrict } from './schema';
import { MINUTE } from './local_time';

export const FOCUS_MESSAGES = { blockLength: 'Invalid block length' } as const;

function blockLength(minutes: number): number {
  if (!Number.isInteger(minutes) || minutes < 1 || minutes > 240) throw new RangeError(FOCUS_MESSAGES.blockLength);
  return minutes;
}

// Checking a ledger of years of sessions takes tens of milliseconds, and the page asks for the
// same snapshot's days every second. Ledgers are values: a change makes a new ledger object or
// replaces one of its members, either of which misses this cache.
interface Rebuilt {
  block: number;
  members: readonly unknown[];
  result: FocusData;
}
const rebuilt = new WeakMap<object, Rebuilt>();

function membersOf(ledger: FocusData): unknown[] {
  return [ledger.state, ledger.days, ledger.sessions, ledger.baseline];
}

/**
 * The ledger normalised: a legacy ledger gains its baseline and an empty session list, and
 * `days` is the baseline plus every credited session, with block counts for `blockMinutes`.
 * Throws a SchemaError when the ledger fails its checks. Treat both ledgers as unchanging.
 */
export function rebuildFocusDays(ledger: FocusData, blockMinutes: Minutes): FocusData {
  const block = blockLength(blockMinutes);
  const cached = typeof ledger === 'object' && ledger !== null ? rebuilt.get(ledger) : undefined;
  const members = typeof ledger === 'object' && ledger !== null ? membersOf(ledger) : [];
  if (cached && cached.block === block && cached.members.every((m, i) => m === members[i])) return cached.result;
  const result = rebuild(ledger, block);
  if (typeof ledger === 'object' && ledger !== null) rebuilt.set(ledger, { block, members, result });
  return result;
}

function rebuild(ledger: FocusData, block: number): FocusData {
  const checked = checkStrict(focusDataSchema, ledger);
  let { sessions, baseline } = checked;
  if (sessions === undefined) {
    baseline = baseline ?? structuredClone(checked.days);
    sessions = {};
  }
  const minutes = new Map<LocalDate, number>();
  for (const [date, day] of Object.entries(baseline ?? {})) minutes.set(date, day.minutes);
  for (const s of Object.values(sessions)) {
    if (s.type === 'focus' && s.creditedMinutes > 0) minutes.set(s.date, (minutes.get(s.date) ?? 0) + s.creditedMinutes);
  }
  const days: Record<LocalDate, FocusDay> = {};
  for (const date of [...minutes.keys()].sort()) {
    const m = minutes.get(date)!;
    days[date] = { count: Math.floor(m / block), minutes: m };
  }
  const out: FocusData = { state: checked.state, days, sessions };
  if (baseline !== undefined) out.baseline = baseline;
  return out;
}

/** Today's rebuilt focus day (0 blocks, 0 minutes when none). */
export function todaysFocus(ledger: FocusData, blockMinutes: Minutes, now: UnixMs): FocusDay {
  return rebuildFocusDays(ledger, blockMinutes).days[dateText(now)] ?? { count: 0, minutes: 0 };
}

/** Whole blocks that still fit before bed. */
export function roomBeforeBed(minutesUntilBed: Minutes, blockMinutes: Minutes): number {
  return Math.max(0, Math.floor(minutesUntilBed / blockLength(blockMinutes)));
}

export interface Finished {
  ledger: FocusData;
  /** Minutes credited by this finish; 0 when the session was already stored. */
  credited: Minutes;
}

/**
 * Finishes the running timer at `at` with `credit` minutes: stores a session under its start
 * unless one is there already, clears the timer either way, rebuilds the days.
 */
export function finishTimer(ledger: FocusData, at: UnixMs, credit: Minutes, blockMinutes: Minutes): Finished {
  const base = rebuildFocusDays(ledger, blockMinutes);
  const timer = base.state;
  if (timer === null) return { ledger: base, credited: 0 };
  const key = String(timer.start);
  const sessions = { ...base.sessions };
  let credited = 0;
  if (!(key in sessions)) {
    const session: FocusSession = {
      type: timer.type, minutes: timer.minutes, creditedMinutes: credit, end: at, date: dateText(at),
    };
    if (timer.task !== undefined) session.task = timer.task;
    sessions[key] = session;
    credited = credit;
  }
  return { ledger: rebuildFocusDays({ ...base, state: null, sessions }, blockMinutes), credited };
}

/** A timer whose end has passed finishes at its end: full minutes for focus, 0 for a break. */
export function settleTimer(ledger: FocusData, now: UnixMs, blockMinutes: Minutes): Finished {
  const timer = ledger.state;
  if (timer === null || now < timer.end) return { ledger: rebuildFocusDays(ledger, blockMinutes), credited: 0 };
  return finishTimer(ledger, timer.end, timer.type === 'focus' ? timer.minutes : 0, blockMinutes);
}

/** Minutes an early stop credits: whole minutes run, within 0..planned; a break credits 0. */
export function stopCredit(timer: TimerState, now: UnixMs): Minutes {
  if (timer.type !== 'focus') return 0;
  const ran = Math.floor((Math.min(now, timer.end) - timer.start) / MINUTE);
  return Math.min(timer.minutes, Math.max(0, ran));
}

/** Stops the running timer now; the session ends at now kept within the timer's span. */
export function stopTimer(ledger: FocusData, now: UnixMs, blockMinutes: Minutes): Finished {
  const timer = ledger.state;
  if (timer === null) return { ledger: rebuildFocusDays(ledger, blockMinutes), credited: 0 };
  const at = Math.min(timer.end, Math.max(timer.start, now));
  return finishTimer(ledger, at, stopCredit(timer, now), blockMinutes);
}
