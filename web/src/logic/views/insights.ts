// What the Insights page shows: the last seven days against the seven before them (focus
// minutes, habit completion, the sleep rhythm) and bedtime against the next day's focus over
// eight weeks. Everything here depends on the snapshot and the local date only, so each part is
// computed once per snapshot and date; the clock's ticks reuse it. Dates are written in English
// by hand ("Thu 10 Dec"), the same under every locale.

import {
  clockAt, clockDifference, dateText, durationText, lastDates, shiftDate, wrapMinute,
} from '../calendar';
import { isSwitchedOn } from '../gating';
import { completionRows, habitStatistics } from '../habit_stats';
import type { Features, LocalDate, Minutes, Snapshot } from '../model';
import { circularMean, circularSpread } from '../sleep_math';

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] as const;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'] as const;

export const INSIGHTS_TEXTS = {
  lastWeek: 'LAST 7 DAYS',
  focus: 'Focus',
  habits: 'Habits',
  rhythm: 'Sleep rhythm',
  relation: 'Sleep and focus',
  legendNow: 'Minutes per day',
  legendPrevious: 'Same day a week earlier',
  weekTotal: 'Week total',
  habitsCaption: 'A day counts as complete under your habit settings. The change compares with the previous 7 days.',
  rhythmEmpty: 'No wake or bed times logged in the last 7 days.',
  rhythmCaption: 'Consistency is the typical spread around your average, in minutes. Smaller is steadier.',
  relationCaption: 'A pattern, not a cause. Other things change from day to day too.',
  notEnough: 'Not enough data yet',
  allOff:
    'Every module is switched off, so there is nothing to review. Turn some back on in Settings → Features; your data is kept.',
} as const;

/** Days of the calendar by their text alone: no zone can shift them. */
function calendarDay(date: LocalDate): Date {
  const [y, m, d] = date.split('-').map(Number) as [number, number, number];
  const day = new Date(0);
  day.setUTCFullYear(y, m - 1, d);
  return day;
}

/** "Thu". */
export function shortWeekday(date: LocalDate): string {
  return WEEKDAYS[calendarDay(date).getUTCDay()]!;
}

/** "10 Dec". */
export function dayMonth(date: LocalDate): string {
  const day = calendarDay(date);
  return `${day.getUTCDate()} ${MONTHS[day.getUTCMonth()]!}`;
}

/** "Thu 10 Dec". */
export function weekdayDayMonth(date: LocalDate): string {
  return `${shortWeekday(date)} ${dayMonth(date)}`;
}

export interface Weeks {
  /** today − 6 to today. */
  current: LocalDate[];
  /** today − 13 to today − 7. */
  previous: LocalDate[];
}

export function weeksOf(now: number): Weeks {
  return { current: lastDates(now, 7), previous: lastDates(now, 7, 7) };
}

/** "4 Dec – 10 Dec, compared with 27 Nov – 3 Dec". */
export function rangeText(weeks: Weeks): string {
  const span = (dates: LocalDate[]) => `${dayMonth(dates[0]!)} – ${dayMonth(dates[dates.length - 1]!)}`;
  return `${span(weeks.current)}, compared with ${span(weeks.previous)}`;
}

/** The minutes of the stored focus day of a date; 0 without one. */
function focusMinutesOf(snapshot: Snapshot, date: LocalDate): Minutes {
  return snapshot.focus.days[date]?.minutes ?? 0;
}

export type Tone = 'up' | 'down' | 'flat';

export interface Badge {
  text: string;
  tone: Tone;
}

// ---- Focus ----

export const CHART = {
  width: 308,
  height: 132,
  axisY: 110,
  labelY: 126,
  tallest: 92,
  step: 44,
  left: 9,
  barWidth: 26,
  ghostWidth: 30,
  ghostShift: 2,
  radius: 3,
  valueGap: 5,
} as const;

export interface ChartDay {
  date: LocalDate;
  weekday: string;
  minutes: Minutes;
  previous: Minutes;
  today: boolean;
  /** The bar's left edge; the ghost sits 2 units further left. */
  x: number;
  /** Heights in chart units; 0 draws nothing. */
  height: number;
  previousHeight: number;
  /** "{weekday} {day month}: {m} min (a week earlier: {p} min)". */
  title: string;
}

export interface FocusSummary {
  days: ChartDay[];
  total: Minutes;
  previousTotal: Minutes;
  change: Minutes;
  /** Rounded; null when the previous week had no focus. */
  changePercent: number | null;
  average: Minutes;
  best: { date: LocalDate; minutes: Minutes } | null;
  chartLabel: string;
  totalText: string;
  badge: Badge;
  facts: string[];
}

const round2 = (value: number) => Math.round(value * 100) / 100;

export function focusSummary(snapshot: Snapshot, now: number): FocusSummary {
  const weeks = weeksOf(now);
  const today = dateText(now);
  const minutes = weeks.current.map((date) => focusMinutesOf(snapshot, date));
  const previous = weeks.previous.map((date) => focusMinutesOf(snapshot, date));
  const total = minutes.reduce((sum, m) => sum + m, 0);
  const previousTotal = previous.reduce((sum, m) => sum + m, 0);
  const change = total - previousTotal;
  const changePercent = previousTotal === 0 ? null : Math.round((change / previousTotal) * 100);
  const scale = CHART.tallest / Math.max(1, ...minutes, ...previous);

  // The earliest day with the most minutes.
  let best: FocusSummary['best'] = null;
  for (let k = 0; k < 7; k += 1) {
    const m = minutes[k]!;
    if (m > 0 && (best === null || m > best.minutes)) best = { date: weeks.current[k]!, minutes: m };
  }

  const days = weeks.current.map((date, k): ChartDay => ({
    date,
    weekday: shortWeekday(date),
    minutes: minutes[k]!,
    previous: previous[k]!,
    today: date === today,
    x: CHART.step * k + CHART.left,
    height: round2(minutes[k]! * scale),
    previousHeight: round2(previous[k]! * scale),
    title: `${weekdayDayMonth(date)}: ${minutes[k]!} min (a week earlier: ${previous[k]!} min)`,
  }));

  const chartLabel =
    `Focus minutes per day over the last 7 days: ${days.map((d) => `${d.weekday} ${d.minutes}`).join(', ')}. ` +
    `Total ${total} minutes; the previous 7 days totalled ${previousTotal}.`;

  return {
    days,
    total,
    previousTotal,
    change,
    changePercent,
    average: total / 7,
    best,
    chartLabel,
    totalText: durationText(total),
    badge: focusBadge(total, previousTotal, changePercent),
    facts: [
      `Previous 7 days: ${durationText(previousTotal)}`,
      `Average per day: ${durationText(total / 7)}`,
      best === null ? 'Best day: none yet' : `Best day: ${shortWeekday(best.date)} · ${durationText(best.minutes)}`,
    ],
  };
}

/** "▲ 1h 5m vs previous 7 days (+30%)", "Same as the previous 7 days", ... */
export function focusBadge(total: Minutes, previousTotal: Minutes, changePercent: number | null): Badge {
  const change = total - previousTotal;
  if (total === 0 && previousTotal === 0) return { text: 'No focus in either week', tone: 'flat' };
  if (change === 0) return { text: 'Same as the previous 7 days', tone: 'flat' };
  let text = `${change > 0 ? '▲' : '▼'} ${durationText(Math.abs(change))} vs previous 7 days`;
  if (changePercent !== null) text += change > 0 ? ` (+${changePercent}%)` : ` (${changePercent}%)`;
  return { text, tone: change > 0 ? 'up' : 'down' };
}

// ---- Habits ----

export interface HabitDay {
  date: LocalDate;
  weekday: string;
  /** The track's fill in per cent; null when the day is not tracked. */
  percent: number | null;
  complete: boolean;
  tracked: boolean;
  title: string;
}

export interface HabitsSummary {
  days: HabitDay[];
  label: string;
  completedText: string;
  rateText: string;
  /** "+{n} pts" or "{n} pts"; null when the change is none or 0. */
  rateBadge: Badge | null;
  currentStreak: string;
  bestStreak: string;
}

const percentOf = (rate: number | null) => (rate === null ? '—' : `${Math.round(rate * 100)}%`);

export function habitsSummary(snapshot: Snapshot, now: number): HabitsSummary {
  const weeks = weeksOf(now);
  const list = snapshot.settings.habits;
  const current = completionRows(snapshot.dailyLog, list, weeks.current);
  const previous = completionRows(snapshot.dailyLog, list, weeks.previous);
  const stats = habitStatistics(snapshot.dailyLog, list, now);

  const days = current.rows.map((row): HabitDay => ({
    date: row.date,
    weekday: shortWeekday(row.date),
    percent: row.tracked ? Math.round(row.fraction * 100) : null,
    complete: row.tracked && row.complete,
    tracked: row.tracked,
    title: row.tracked
      ? `${weekdayDayMonth(row.date)}: ${row.done} of ${row.taskCount} tasks`
      : `${weekdayDayMonth(row.date)}: not tracked`,
  }));
  const spoken = current.rows.map((row) => {
    const weekday = shortWeekday(row.date);
    if (!row.tracked) return `${weekday} not tracked`;
    return `${weekday} ${row.done} of ${row.taskCount}${row.complete ? ', complete' : ''}`;
  });

  const { rate } = current.summary;
  const previousRate = previous.summary.rate;
  const points = rate === null || previousRate === null ? null : Math.round((rate - previousRate) * 100);
  return {
    days,
    label: `Habit completion per day over the last 7 days: ${spoken.join('; ')}.`,
    completedText: current.summary.tracked === 0 ? '—' : `${current.summary.completed} / ${current.summary.tracked}`,
    rateText: percentOf(rate),
    rateBadge:
      points === null || points === 0
        ? null
        : { text: points > 0 ? `+${points} pts` : `${points} pts`, tone: points > 0 ? 'up' : 'down' },
    currentStreak: `${stats.currentStreak}d`,
    bestStreak: `${stats.longestStreak}d`,
  };
}

// ---- Sleep rhythm ----

export interface RhythmSide {
  mean: Minutes | null;
  spread: number | null;
  samples: number;
  previousMean: Minutes | null;
  /** Signed clock difference from the previous mean to this one; null without both. */
  shift: number | null;
}

export interface RhythmMetric {
  name: string;
  value: string;
  consistency: string;
  note: string;
}

export interface SleepRhythm {
  /** Neither wakes nor beds logged in the current week. */
  empty: boolean;
  wake: RhythmSide;
  bed: RhythmSide;
  metrics: RhythmMetric[];
}

function rhythmSide(byDate: Readonly<Record<LocalDate, Minutes>>, weeks: Weeks): RhythmSide {
  const logged = (dates: LocalDate[]) =>
    dates.filter((date) => byDate[date] !== undefined).map((date) => byDate[date]!);
  const now = logged(weeks.current);
  const mean = circularMean(now);
  const previousMean = circularMean(logged(weeks.previous));
  return {
    mean,
    spread: circularSpread(now),
    samples: now.length,
    previousMean,
    shift: mean === null || previousMean === null ? null : clockDifference(previousMean, mean),
  };
}

function rhythmMetric(name: string, side: RhythmSide): RhythmMetric {
  let consistency = side.spread === null ? 'Consistency —' : `Consistency ±${Math.round(side.spread)} min`;
  if (side.samples === 1) consistency += ' (1 entry)';
  let note: string;
  if (side.shift === null) note = 'No earlier week to compare';
  else if (Math.abs(side.shift) < 1) note = 'Same as the previous week';
  else note = `${durationText(Math.abs(side.shift))} ${side.shift > 0 ? 'later' : 'earlier'} than the previous week`;
  return { name, value: clockAt(side.mean), consistency, note };
}

export function sleepRhythm(snapshot: Snapshot, now: number): SleepRhythm {
  const weeks = weeksOf(now);
  const wake = rhythmSide(snapshot.sleep.wakes, weeks);
  const bed = rhythmSide(snapshot.sleep.beds, weeks);
  return {
    empty: wake.samples === 0 && bed.samples === 0,
    wake,
    bed,
    metrics: [rhythmMetric('Average wake', wake), rhythmMetric('Average bed', bed)],
  };
}

// ---- Sleep and focus ----

export const LOOK_BACK_DAYS = 56;
export const MINIMUM_PER_SIDE = 4;
/** Beds are counted from 18:00, so the evening sorts before the small hours. */
const EVENING = 1080;

export interface RelationSide {
  days: number;
  /** Average focus minutes of the following days; null without days. */
  average: number | null;
}

export interface SleepFocusRelation {
  enough: boolean;
  /** Minute of day; null without pairs. */
  usualBed: Minutes | null;
  earlier: RelationSide;
  later: RelationSide;
  /** Earlier average less later average; null unless enough. */
  difference: number | null;
}

function side(focus: readonly number[]): RelationSide {
  if (focus.length === 0) return { days: 0, average: null };
  return { days: focus.length, average: focus.reduce((sum, m) => sum + m, 0) / focus.length };
}

/**
 * Nights with a logged bed over the 56 days ending today, each paired with the focus of the
 * day after (only days before today, whose focus is complete), split at the median bedtime.
 */
export function sleepFocusRelation(snapshot: Snapshot, now: number): SleepFocusRelation {
  const today = dateText(now);
  const pairs: { bed: number; focus: Minutes }[] = [];
  for (const date of lastDates(now, LOOK_BACK_DAYS)) {
    const bed = snapshot.sleep.beds[date];
    const next = shiftDate(date, 1);
    if (bed === undefined || next >= today) continue;
    pairs.push({ bed: wrapMinute(bed - EVENING), focus: focusMinutesOf(snapshot, next) });
  }
  if (pairs.length === 0) {
    const none = { days: 0, average: null };
    return { enough: false, usualBed: null, earlier: none, later: none, difference: null };
  }
  const beds = pairs.map((pair) => pair.bed).sort((a, b) => a - b);
  const middle = Math.floor(beds.length / 2);
  const median = beds.length % 2 === 1 ? beds[middle]! : (beds[middle - 1]! + beds[middle]!) / 2;
  const earlier = side(pairs.filter((pair) => pair.bed < median).map((pair) => pair.focus));
  const later = side(pairs.filter((pair) => pair.bed > median).map((pair) => pair.focus));
  const enough = earlier.days >= MINIMUM_PER_SIDE && later.days >= MINIMUM_PER_SIDE;
  return {
    enough,
    usualBed: wrapMinute(median + EVENING),
    earlier,
    later,
    difference: enough ? earlier.average! - later.average! : null,
  };
}

/** "LAST 8 WEEKS". */
export const RELATION_TAG = `LAST ${LOOK_BACK_DAYS / 7} WEEKS`;

export interface RelationTexts {
  enough: boolean;
  /** Enough: the two sides, each a name, its average focus and "average focus · {n} days". */
  sides: { name: string; value: string; note: string }[];
  /** Enough: the usual bedtime and what follows from it; else the heading. */
  sentence: string;
  /** Not enough: what is still needed. */
  needs: string;
}

/**
 * The sentence says "about the same" whenever the difference rounds to no minute at all: a
 * quarter of a minute is no "0m more".
 */
export function relationSentence(relation: SleepFocusRelation): string {
  const usual = `Your usual bedtime is ${clockAt(relation.usualBed)}.`;
  const difference = relation.difference ?? 0;
  if (Math.round(Math.abs(difference)) === 0) return `${usual} You focus about the same either way.`;
  const direction = difference > 0 ? 'more' : 'less';
  return `${usual} On the day after going to bed earlier, you focused ${durationText(Math.abs(difference))} ${direction} on average.`;
}

export function relationTexts(relation: SleepFocusRelation): RelationTexts {
  const weeks = LOOK_BACK_DAYS / 7;
  if (!relation.enough) {
    return {
      enough: false,
      sides: [],
      sentence: INSIGHTS_TEXTS.notEnough,
      needs:
        `Needs at least ${MINIMUM_PER_SIDE} days after an earlier and ${MINIMUM_PER_SIDE} after a later bedtime ` +
        `than usual (so far ${relation.earlier.days} and ${relation.later.days}), counted over the last ${weeks} weeks.`,
    };
  }
  const sideText = (name: string, s: RelationSide) => ({
    name,
    value: durationText(s.average ?? 0),
    note: `average focus · ${s.days} days`,
  });
  return {
    enough: true,
    sides: [sideText('After an earlier bedtime', relation.earlier), sideText('After a later bedtime', relation.later)],
    sentence: relationSentence(relation),
    needs: '',
  };
}

// ---- The page ----

export type InsightsSection = 'focus' | 'habits' | 'rhythm' | 'relation';

/** The sections of the switched-on modules, in page order; empty when all three are off. */
export function insightsSections(features: Features): InsightsSection[] {
  const focus = isSwitchedOn(features, 'focus');
  const habits = isSwitchedOn(features, 'habits');
  const sleep = isSwitchedOn(features, 'sleep');
  const sections: InsightsSection[] = [];
  if (focus) sections.push('focus');
  if (habits) sections.push('habits');
  if (sleep) sections.push('rhythm');
  if (focus && sleep) sections.push('relation');
  return sections;
}

/**
 * One computation per snapshot and local date: the page re-renders every second, and the habit
 * statistics walk the whole log.
 */
export function perDate<T>(compute: (snapshot: Snapshot, now: number) => T): (snapshot: Snapshot, now: number) => T {
  const cache = new WeakMap<Snapshot, { date: LocalDate; value: T }>();
  return (snapshot, now) => {
    const date = dateText(now);
    const found = cache.get(snapshot);
    if (found !== undefined && found.date === date) return found.value;
    const value = compute(snapshot, now);
    cache.set(snapshot, { date, value });
    return value;
  };
}

export const insightsRange = perDate((_snapshot, now) => rangeText(weeksOf(now)));
export const focusInsights = perDate(focusSummary);
export const habitInsights = perDate(habitsSummary);
export const rhythmInsights = perDate(sleepRhythm);
export const relationInsights = perDate((snapshot, now) => relationTexts(sleepFocusRelation(snapshot, now)));
