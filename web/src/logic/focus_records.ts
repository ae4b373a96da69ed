// Checks of the focus ledger: the running timer, day totals, sessions, and the agreement of the
// days with the ledger and its legacy baseline.

import { date, instant, name, sessionKey, timerMinutes } from './kinds';
import type { FocusData, FocusDay, FocusSession, TimerState } from './model';
import type { Schema } from './schema';
import { map, nullable, oneOf, optional, record, refine, required, whole, withDefault } from './schema';
import { MINUTE, DAY } from './local_time';

export const U32_MAX = 4_294_967_295;

export const LEDGER_MESSAGES = {
  timerDuration: 'Timer duration must match planned minutes',
  sessionCredit: 'Invalid session credit',
  baselineDisagrees: 'Baseline disagrees with legacy days; manual recovery needed',
  sessionTimestamps: 'Invalid session timestamps, credit or date',
  untracked: 'Untracked focus minutes; preserve/recover the legacy baseline before editing',
  overflow: 'Focus total overflow',
} as const;

const timerType = () => oneOf(['focus', 'break'] as const);

export const timerStateSchema: Schema<TimerState> = refine(
  record<TimerState>({
    type: required(timerType()),
    minutes: required(timerMinutes()),
    start: required(instant()),
    end: required(instant()),
    task: optional(name()),
  }),
  (t, report) => {
    if (t.end - t.start !== MINUTE * t.minutes) report(LEDGER_MESSAGES.timerDuration);
  },
);

export const focusDaySchema: Schema<FocusDay> = record<FocusDay>({
  count: required(whole(0, U32_MAX)),
  minutes: required(whole(0, U32_MAX)),
});

export const focusSessionSchema: Schema<FocusSession> = refine(
  record<FocusSession>({
    type: required(timerType()),
    minutes: required(timerMinutes()),
    creditedMinutes: required(whole(0, 240)),
    end: required(instant()),
    date: required(date()),
    task: optional(name()),
  }),
  (s, report) => {
    if (s.creditedMinutes > s.minutes || (s.type === 'break' && s.creditedMinutes !== 0)) {
      report(LEDGER_MESSAGES.sessionCredit);
    }
  },
);

/** Whole days since 1970-01-01 of a (checked) date text read as midnight UTC. */
function utcDayNumber(text: string): number {
  // Days from the civil calendar, without a Date per session: ledgers hold thousands.
  let y = Number(text.slice(0, 4));
  const m = Number(text.slice(5, 7));
  const d = Number(text.slice(8, 10));
  if (m <= 2) y -= 1;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146_097 + doe - 719_468;
}

/** The ledger rules, in their fixed order; pushes each problem through `report`. */
export function ledgerRules(ledger: FocusData, report: (message: string, path?: (string | number)[]) => void): void {
  const { days, sessions, baseline } = ledger;
  if (sessions === undefined) {
    // A ledger from before sessions were kept is trusted, unless a baseline says otherwise.
    if (baseline !== undefined) {
      const dates = new Set([...Object.keys(days), ...Object.keys(baseline)]);
      for (const d of dates) {
        if ((days[d]?.minutes ?? 0) !== (baseline[d]?.minutes ?? 0)) {
          report(LEDGER_MESSAGES.baselineDisagrees, ['baseline']);
          break;
        }
      }
    }
    return;
  }
  const totals = new Map<string, number>();
  for (const [d, day] of Object.entries(baseline ?? {})) totals.set(d, day.minutes);
  for (const key in sessions) {
    const s = sessions[key]!;
    const length = s.end - Number(key);
    const distance = Math.abs(utcDayNumber(s.date) - Math.floor(s.end / DAY));
    if (length < 0 || length > MINUTE * s.minutes || length < MINUTE * s.creditedMinutes || distance > 1) {
      report(LEDGER_MESSAGES.sessionTimestamps, ['sessions', key]);
    }
    if (s.type === 'focus') totals.set(s.date, (totals.get(s.date) ?? 0) + s.creditedMinutes);
  }
  for (const [d, day] of Object.entries(days)) {
    if (day.minutes > (totals.get(d) ?? 0)) report(LEDGER_MESSAGES.untracked, ['days', d]);
  }
  for (const total of totals.values()) {
    if (total > U32_MAX) {
      report(LEDGER_MESSAGES.overflow, ['sessions']);
      break;
    }
  }
}

export const focusDataSchema: Schema<FocusData> = refine(
  record<FocusData>({
    state: withDefault(nullable(timerStateSchema), () => null),
    days: required(map(date(), focusDaySchema)),
    sessions: optional(map(sessionKey(), focusSessionSchema)),
    baseline: optional(map(date(), focusDaySchema)),
  }),
  ledgerRules,
);
