// Checks and defaults of the shared settings. A missing section, or a missing key inside a
// section, takes its default.

import {
  clockTime, clockTimeOrOff, colour, date, dateOrEmpty, fraction, name, timerMinutes,
} from './kinds';
import type {
  Appearance, CountdownSettings, FocusSettings, HabitSettings, Settings, SleepSettings,
} from './model';
import type { Schema } from './schema';
import {
  boolean, defaultsOf, list, literal, map, number, pattern, record, refine, whole, withDefault,
} from './schema';

export const SETTINGS_MESSAGES = {
  duplicateTasks: 'Duplicate tasks',
  endBeforeStart: 'End date precedes start date',
  completionMinimum: 'Completion minimum exceeds task count',
  noPhoneAfterRoutine: 'No-phone phase must follow routine',
} as const;

/** A list of names with no two equal (after trimming). */
export function uniqueNames(bounds: { min?: number; max?: number } = {}): Schema<string[]> {
  return refine(list(name(), bounds), (names, report) => {
    if (new Set(names).size !== names.length) report(SETTINGS_MESSAGES.duplicateTasks);
  });
}

export const habitLogId = (): Schema<string> =>
  pattern(/^[A-Za-z0-9_]+$/, 'Use letters, digits and underscores only');

export const countdownSettingsSchema: Schema<CountdownSettings> = record<CountdownSettings>({
  startDate: withDefault(date(), () => '2026-10-01'),
  endDate: withDefault(date(), () => '2027-07-01'),
  title: withDefault(name(), () => 'Community Garden Opening'),
});

export const habitSettingsSchema: Schema<HabitSettings> = record<HabitSettings>({
  startDate: withDefault(date(), () => '2026-11-01'),
  endDate: withDefault(dateOrEmpty(), () => ''),
  title: withDefault(name(), () => 'Daily Tasks'),
  logId: withDefault(habitLogId(), () => 'Daily_Tasks'),
  tasks: withDefault(uniqueNames({ min: 1 }), () => [
    'Read a chapter', 'Sketch a scene', 'Take a walk', 'Water the plants',
  ]),
  archivedTasks: withDefault(list(name()), () => []),
  dayCompleteMin: withDefault(whole(1), () => 1),
  focusThresholds: withDefault(map(name(), whole(1, 1440)), () => ({})),
});

const timerOptions = () => list(timerMinutes(), { min: 1 });

export const focusSettingsSchema: Schema<FocusSettings> = record<FocusSettings>({
  title: withDefault(name(), () => 'Focus'),
  focusOptions: withDefault(timerOptions(), () => [25, 50]),
  breakOptions: withDefault(timerOptions(), () => [5, 10]),
  longBreakOptions: withDefault(timerOptions(), () => [15, 30]),
  blockMinutes: withDefault(timerMinutes(), () => 25),
  alerts: withDefault(boolean(), () => true),
});

export const sleepSettingsSchema: Schema<SleepSettings> = record<SleepSettings>({
  title: withDefault(name(), () => 'Time'),
  awakeHours: withDefault(number(1, 24), () => 16),
  sleepHours: withDefault(number(1, 24), () => 8),
  targetWake: withDefault(clockTime(), () => '08:00'),
  targetBed: withDefault(clockTimeOrOff(), () => ''),
  stepMinutes: withDefault(timerMinutes(), () => 15),
  averageDays: withDefault(whole(1, 365), () => 7),
  bedtimeAlerts: withDefault(boolean(), () => true),
  routineMinutes: withDefault(whole(0, 1440), () => 120),
  noPhoneMinutes: withDefault(whole(0, 1440), () => 60),
});

export const appearanceSchema: Schema<Appearance> = record<Appearance>({
  background: withDefault(colour(), () => '#0d1117'),
  text: withDefault(colour(), () => '#ffffff'),
  green: withDefault(colour(), () => '#39d353'),
  blue: withDefault(colour(), () => '#58a6ff'),
  red: withDefault(colour(), () => '#ff5c5c'),
  orange: withDefault(colour(), () => '#ff9f43'),
  yellow: withDefault(colour(), () => '#f2cc60'),
  emptyOpacity: withDefault(fraction(), () => 0.05),
  minDoneOpacity: withDefault(fraction(), () => 0.3),
  futureOpacity: withDefault(fraction(), () => 0.12),
  rows: withDefault(literal(7), () => 7 as const),
  cellSize: withDefault(number(3, 30), () => 10),
  gap: withDefault(number(0, 10), () => 2),
  radius: withDefault(number(0, 10), () => 2),
});

/** A section that is missing takes its own defaults. */
function section<T>(s: Schema<T>) {
  return withDefault(s, () => defaultsOf(s));
}

export const settingsSchema: Schema<Settings> = refine(
  record<Settings>({
    schemaVersion: withDefault(literal(1), () => 1 as const),
    countdown: section(countdownSettingsSchema),
    habits: section(habitSettingsSchema),
    focus: section(focusSettingsSchema),
    sleep: section(sleepSettingsSchema),
    appearance: section(appearanceSchema),
  }),
  (s, report) => {
    const habitEndEarly = s.habits.endDate !== '' && s.habits.endDate < s.habits.startDate;
    if (s.countdown.endDate < s.countdown.startDate || habitEndEarly) {
      report(SETTINGS_MESSAGES.endBeforeStart);
    }
    if (s.habits.dayCompleteMin > s.habits.tasks.length) report(SETTINGS_MESSAGES.completionMinimum);
    if (s.sleep.noPhoneMinutes > s.sleep.routineMinutes) report(SETTINGS_MESSAGES.noPhoneAfterRoutine);
  },
);

/** The settings a new data folder starts from. */
export function defaultSettings(): Settings {
  return defaultsOf(settingsSchema);
}
