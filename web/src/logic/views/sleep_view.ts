// What the sleep module shows and sends: the day card, the logging form, the plan's figures and
// rows, and the logged days. Stored minutes of day are shown with `clockAt`, so a clock change
// never moves them; only the day card's real moments use the local time of the moment.

import {
  clockAt, clockDifference, clockMinutes, dateText, dayDifference, durationText, momentAt,
} from '../calendar';
import { isDateText } from '../kinds';
import type { LocalDate, LogSleep, Minutes, Snapshot, SleepData } from '../model';
import {
  dayState, planNights, planRows, recentAverage, sleepBaseline, sleepTargets, type DayState,
} from '../sleep_math';
import { momentTime } from './moment_time';

export const SLEEP_TEXTS = {
  sleeping: 'SLEEPING',
  progressLabel: 'Wake to bedtime',
  planComplete: 'Sleep plan complete · steady at your targets',
  restAsleep: 'A new day starts with rest.',
  restPastBed: 'Rest is part of the work. Call it a day.',
  restRoom: 'A steady pace. There is room to begin.',
  logTitle: 'Log your rhythm',
  logTag: 'LOCAL TIME',
  wokeNow: 'Woke just now ↗',
  bedNow: 'Going to bed ↗',
  logWake: 'Log wake',
  logBed: 'Log bed',
  formCaption:
    'After-midnight bedtimes belong to the previous evening. Health logs arrive from your phone’s Shortcut.',
  planTitle: 'A gentler landing',
  planTag: 'SLEEP PLAN',
  adjustment: 'Adjustment needed',
  noBaseline: 'Log a wake time to calculate your starting schedule.',
  startPlan: 'Start plan today →',
  restartPlan: 'Restart from current averages →',
  restartQuestion: 'Restart the sleep plan from your current averages?',
  stopPlan: 'Stop plan',
  stopQuestion: 'Stop the plan? Logged wake and bed times are kept.',
  loggedTitle: 'Logged days',
  noEntries: 'No sleep entries yet.',
  clear: 'Clear all sleep data…',
  clearQuestion:
    'Permanently clear ALL wake logs, bed logs and the sleep plan? This cannot be undone.',
  defaultTime: '08:00',
} as const;

// ---- Day card ----

export interface DayCardModel {
  title: string;
  tag: string;
  asleep: boolean;
  status: string;
  color: string;
  /** The status is dimmed while asleep. */
  statusOpacity: number;
  /** Wake to bed, 0..1. */
  progress: number;
  /** The same in whole per cent, 0..100. */
  percent: number;
  wakeLabel: 'Wake' | 'Woke';
  /** Local time of the wake, with " (est)" when it was not logged. */
  wakeTime: string;
  bedTime: string;
  phase: string;
  planNights: number;
}

function phaseLine(state: DayState, sleep: SleepData, nights: number): string {
  if (state.phase !== null) return state.phase;
  if (sleep.plan) {
    const night = Math.max(0, dayDifference(state.wake, sleep.plan.start));
    return night >= nights ? SLEEP_TEXTS.planComplete : `Sleep plan · night ${night + 1}/${nights}`;
  }
  if (!state.awake) return SLEEP_TEXTS.restAsleep;
  if (state.minutesLeft <= 0) return SLEEP_TEXTS.restPastBed;
  return SLEEP_TEXTS.restRoom;
}

/** The day card at `now`. Throws on sleep data the arithmetic refuses. */
export function dayCard(snapshot: Snapshot, now: number, locale?: string): DayCardModel {
  const { settings, sleep } = snapshot;
  const state = dayState(sleep, now, settings, settings.appearance);
  const nights = sleep.plan ? planNights(sleep.plan, settings) : 0;
  const progress = Math.min(1, Math.max(0, state.progress));
  return {
    title: settings.sleep.title,
    tag: state.awake ? `AWAKE ${durationText(state.minutesAwake)}` : SLEEP_TEXTS.sleeping,
    asleep: !state.awake,
    status: state.status,
    color: state.color,
    statusOpacity: state.awake ? 1 : 0.4,
    progress,
    percent: Math.round(progress * 100),
    wakeLabel: state.awake ? 'Woke' : 'Wake',
    wakeTime: momentTime(state.wake, locale) + (state.logged ? '' : ' (est)'),
    bedTime: momentTime(state.bed, locale),
    phase: phaseLine(state, sleep, nights),
    planNights: nights,
  };
}

// ---- Logging form ----

/** The form's date: the day the user picked, else today, which follows `now` across midnight. */
export function formDate(picked: LocalDate | null, now: number): LocalDate {
  return picked ?? dateText(now);
}

/** Log buttons are usable only with both fields filled. */
export function formFilled(date: string, time: string): boolean {
  return date !== '' && time !== '';
}

/**
 * The operation of "Log wake" / "Log bed": null unless both fields are filled and the date is
 * not after today. A time later today is sent; the store decides.
 */
export function formOperation(entry: LogSleep['entry'], date: string, time: string, now: number): LogSleep | null {
  if (!formFilled(date, time) || !isDateText(date) || date > dateText(now)) return null;
  let minutes: Minutes;
  try {
    minutes = clockMinutes(time);
  } catch {
    return null;
  }
  return { kind: 'log_sleep', entry, timestamp: Math.round(momentAt(date, minutes)) };
}

/** "Woke just now ↗" / "Going to bed ↗". */
export function nowOperation(entry: LogSleep['entry'], now: number): LogSleep {
  return { kind: 'log_sleep', entry, timestamp: Math.round(now) };
}

// ---- Plan section ----

/** "on target", or the clock distance from `from` to `to` and its direction. */
export function changeText(from: Minutes, to: Minutes): string {
  const diff = clockDifference(from, to);
  if (diff === 0) return 'on target';
  return `${durationText(Math.abs(diff))} ${diff < 0 ? 'earlier' : 'later'}`;
}

export interface PlanRowModel {
  night: number;
  label: string;
  times: string;
  current: boolean;
}

export interface PlanSection {
  stats: [string, string][];
  caption: string;
  /** With a plan: where it started. */
  baselineLine: string | null;
  adjustment: { changes: string; detail: string } | null;
  /** Without a plan: "Start plan today →" when a baseline exists. */
  canStart: boolean;
  /** With a plan: restart and stop. */
  hasPlan: boolean;
  rows: PlanRowModel[];
}

export function planSection(snapshot: Snapshot, now: number): PlanSection {
  const { settings, sleep } = snapshot;
  const days = settings.sleep.averageDays;
  const wakes = recentAverage(sleep.wakes, days);
  const beds = recentAverage(sleep.beds, days);
  const baseline = sleepBaseline(sleep, settings);
  const target = sleepTargets(settings);
  const stats: [string, string][] = [
    ['Average wake', clockAt(wakes.mean)],
    ['Average bed', clockAt(beds.mean)],
    ['Wake logs', String(wakes.count)],
    ['Bed logs', String(beds.count)],
    ['Target wake', settings.sleep.targetWake],
    ['Target bed', clockAt(target.bed)],
  ];
  let caption = `Circular averages · latest ${days} logged days`;
  if (baseline?.bedEstimated) caption += ' · baseline bedtime estimated';

  const plan = sleep.plan;
  const from = plan ?? baseline;
  let adjustment: PlanSection['adjustment'] = null;
  let rows: PlanRowModel[] = [];
  if (from !== null) {
    const nights = planNights(from, settings);
    adjustment = {
      changes: `Wake ${changeText(from.wake, target.wake)} · bed ${changeText(from.bed, target.bed)}`,
      detail: `${nights} days at ${settings.sleep.stepMinutes} min/day`,
    };
    const planned = planRows(from, settings, sleep, now);
    rows = planned.rows.map((row) => ({
      night: row.night,
      label: `Night ${row.night}`,
      times: `Bed ${clockAt(row.bed)} → wake ${clockAt(row.wake)}`,
      current: plan !== null && row.night === planned.currentNight,
    }));
  }
  return {
    stats,
    caption,
    baselineLine: plan ? `Baseline ${plan.start} · wake ${clockAt(plan.wake)} / bed ${clockAt(plan.bed)}` : null,
    adjustment,
    canStart: plan === null && baseline !== null,
    hasPlan: plan !== null,
    rows,
  };
}

// ---- Logged days ----

export interface LoggedDay {
  date: LocalDate;
  text: string;
}

/** Every date with a wake or a bed, newest first: "Wake 07:10 · bed 23:40" ("—" when missing). */
export function loggedDays(sleep: SleepData): LoggedDay[] {
  const dates = [...new Set([...Object.keys(sleep.wakes), ...Object.keys(sleep.beds)])].sort().reverse();
  return dates.map((date) => ({
    date,
    text: `Wake ${clockAt(sleep.wakes[date])} · bed ${clockAt(sleep.beds[date])}`,
  }));
}

export function loggedTag(days: number): string {
  return `${days} DAYS`;
}

/** Clearing needs something to clear: a logged day or a plan. */
export function canClear(sleep: SleepData): boolean {
  return sleep.plan !== null || Object.keys(sleep.wakes).length > 0 || Object.keys(sleep.beds).length > 0;
}
