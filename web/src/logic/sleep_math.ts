// Times of day averaged round the clock, the sleep plan's steps, and the state of the day
// (awake or asleep, bedtime, phase, colour).

import {
  clockDifference, clockMinutes, dateText, dayDifference, durationText, momentAt, wrapMinute,
} from './calendar';
import type { Appearance, ColorKey, Features, LocalDate, Minutes, Settings, SleepData, UnixMs } from './model';
import { isActive } from './gating';
import { MINUTE, HOUR } from './local_time';

export const SLEEP_MESSAGES = {
  averageWindow: 'Invalid average window',
  planStep: 'Invalid plan step',
  noPhoneGuard: 'It is no-phone time. Start a focus session anyway?',
  noPhonePhase: 'No phone time',
  routinePhase: 'Night routine • bed prep',
} as const;

/** Mean time of day on the clock face (23:30 and 00:30 average to 00:00); null when empty. */
export function circularMean(minutes: readonly Minutes[]): Minutes | null {
  if (minutes.length === 0) return null;
  let sin = 0;
  let cos = 0;
  for (const m of minutes) {
    const angle = (m / 1440) * 2 * Math.PI;
    sin += Math.sin(angle);
    cos += Math.cos(angle);
  }
  return wrapMinute((Math.atan2(sin, cos) / (2 * Math.PI)) * 1440);
}

/** Root mean square of the clock differences from the circular mean; null under two samples. */
export function circularSpread(minutes: readonly Minutes[]): number | null {
  if (minutes.length < 2) return null;
  const mean = circularMean(minutes)!;
  const squares = minutes.reduce((sum, m) => sum + clockDifference(mean, m) ** 2, 0);
  return Math.sqrt(squares / minutes.length);
}

export interface RecentAverage {
  mean: Minutes | null;
  count: number;
}

/** Circular mean of the `window` latest dates. */
export function recentAverage(byDate: Readonly<Record<LocalDate, Minutes>>, window: number): RecentAverage {
  if (!Number.isInteger(window) || window < 1) throw new RangeError(SLEEP_MESSAGES.averageWindow);
  const dates = Object.keys(byDate).sort().slice(-window);
  return { mean: circularMean(dates.map((d) => byDate[d]!)), count: dates.length };
}

export interface SleepBaseline {
  wake: Minutes;
  bed: Minutes;
  wakeCount: number;
  bedCount: number;
  bedEstimated: boolean;
}

/** The recent wake and bed times; bed estimated from the sleep hours when none is logged. */
export function sleepBaseline(sleep: SleepData, settings: Settings): SleepBaseline | null {
  const wakes = recentAverage(sleep.wakes, settings.sleep.averageDays);
  if (wakes.mean === null) return null;
  const beds = recentAverage(sleep.beds, settings.sleep.averageDays);
  if (beds.mean !== null) {
    return { wake: wakes.mean, bed: beds.mean, wakeCount: wakes.count, bedCount: beds.count, bedEstimated: false };
  }
  return {
    wake: wakes.mean,
    bed: wrapMinute(wakes.mean - 60 * settings.sleep.sleepHours),
    wakeCount: wakes.count,
    bedCount: 0,
    bedEstimated: true,
  };
}

/** Target wake and bed minutes; an unset bed is the wake less the sleep hours. */
export function sleepTargets(settings: Settings): { wake: Minutes; bed: Minutes } {
  const wake = clockMinutes(settings.sleep.targetWake);
  const bed = settings.sleep.targetBed !== ''
    ? clockMinutes(settings.sleep.targetBed)
    : wrapMinute(wake - 60 * settings.sleep.sleepHours);
  return { wake, bed };
}

/** `from` moved toward `to` the short way round, at most steps × stepMinutes. */
export function planStep(from: Minutes, to: Minutes, steps: number, stepMinutes: Minutes): Minutes {
  if (!Number.isFinite(steps) || !Number.isFinite(stepMinutes) || steps < 0 || !(stepMinutes > 0)) {
    throw new RangeError(SLEEP_MESSAGES.planStep);
  }
  const diff = clockDifference(from, to);
  const move = Math.min(Math.abs(diff), stepMinutes * steps);
  return wrapMinute(from + Math.sign(diff) * move);
}

/** How many nights the plan needs to bring both times to their targets. */
export function planNights(baseline: { wake: Minutes; bed: Minutes }, settings: Settings): number {
  const target = sleepTargets(settings);
  const far = Math.max(
    Math.abs(clockDifference(baseline.wake, target.wake)),
    Math.abs(clockDifference(baseline.bed, target.bed)),
  );
  return Math.ceil(far / settings.sleep.stepMinutes);
}

export interface PlanRow {
  night: number;
  wake: Minutes;
  bed: Minutes;
}

/** Night by night wake and bed of a plan from `baseline`; the current night when one runs. */
export function planRows(
  baseline: { wake: Minutes; bed: Minutes }, settings: Settings, sleep: SleepData, now: UnixMs,
): { nights: number; rows: PlanRow[]; currentNight: number | null } {
  const target = sleepTargets(settings);
  const step = settings.sleep.stepMinutes;
  const nights = planNights(baseline, settings);
  const rows: PlanRow[] = [];
  for (let k = 1; k <= nights; k += 1) {
    rows.push({ night: k, wake: planStep(baseline.wake, target.wake, k, step), bed: planStep(baseline.bed, target.bed, k, step) });
  }
  const currentNight = sleep.plan ? dayDifference(now, sleep.plan.start) + 1 : null;
  return { nights, rows, currentNight };
}

export interface DayState {
  wake: UnixMs;
  bed: UnixMs;
  /** The wake was logged (not estimated). */
  logged: boolean;
  awake: boolean;
  minutesAwake: number;
  minutesLeft: number;
  /** Share of the waking day gone, 0..1; 0 while asleep. */
  progress: number;
  colorKey: Extract<ColorKey, 'text' | 'red' | 'yellow' | 'green'>;
  color: string;
  phase: string | null;
  status: string;
}

function loggedWake(sleep: SleepData, now: UnixMs, awakeHours: number): UnixMs | null {
  let best: UnixMs | null = null;
  for (const date of Object.keys(sleep.wakes).sort().slice(-3)) {
    const at = momentAt(date, sleep.wakes[date]!);
    if (at <= now && now - at < (awakeHours + 6) * HOUR && (best === null || at > best)) best = at;
  }
  return best;
}

export function dayState(sleep: SleepData, now: UnixMs, settings: Settings, appearance: Appearance = settings.appearance): DayState {
  const s = settings.sleep;
  const target = sleepTargets(settings);
  const plan = sleep.plan;
  let wake = loggedWake(sleep, now, s.awakeHours);
  const logged = wake !== null;
  if (wake === null) {
    let minute: Minutes;
    if (plan) minute = planStep(plan.wake, target.wake, Math.max(0, dayDifference(now, plan.start)), s.stepMinutes);
    else minute = sleepBaseline(sleep, settings)?.wake ?? target.wake;
    wake = momentAt(now, minute);
  }
  const awake = logged || now >= wake;

  let bed = wake + s.awakeHours * HOUR;
  if (plan) {
    const night = Math.max(0, dayDifference(wake, plan.start));
    const bedMinute = planStep(plan.bed, target.bed, night + 1, s.stepMinutes);
    const wakeDay = dateText(wake);
    bed = momentAt(wakeDay, bedMinute);
    for (let k = 1; bed < wake + HOUR && k <= 2; k += 1) bed = momentAt(wakeDay, bedMinute + 1440 * k);
  }

  const minutesAwake = (now - wake) / MINUTE;
  const minutesLeft = (bed - now) / MINUTE;
  const progress = awake ? Math.min(1, Math.max(0, minutesAwake / Math.max(1, (bed - wake) / MINUTE))) : 0;
  let colorKey: DayState['colorKey'];
  if (!awake) colorKey = 'text';
  else if (minutesLeft <= 0) colorKey = 'red';
  else if (minutesLeft <= 120) colorKey = 'yellow';
  else colorKey = 'green';
  let phase: string | null = null;
  if (awake && minutesLeft > 0) {
    if (minutesLeft <= s.noPhoneMinutes) phase = SLEEP_MESSAGES.noPhonePhase;
    else if (minutesLeft <= s.routineMinutes) phase = SLEEP_MESSAGES.routinePhase;
  }
  let status: string;
  if (!awake) status = `Wake in ${durationText((wake - now) / MINUTE)}`;
  else if (minutesLeft <= 0) status = `Past bedtime by ${durationText(-minutesLeft)}`;
  else status = `${durationText(minutesLeft)} until bed`;
  return {
    wake, bed, logged, awake, minutesAwake, minutesLeft, progress, colorKey, color: appearance[colorKey], phase, status,
  };
}

/** The question to ask before a focus start in the no-phone time, or null to start at once. */
export function bedtimeGuard(state: DayState, settings: Settings, features: Features): string | null {
  if (!isActive(features, 'sleep') || !state.awake) return null;
  if (state.minutesLeft > 0 && state.minutesLeft <= settings.sleep.noPhoneMinutes) return SLEEP_MESSAGES.noPhoneGuard;
  return null;
}
