// Checks and defaults of the feature configuration and the machine preferences.

import { clockTime, clockTimeOrOff, name } from './kinds';
import type {
  AutoCycleConfig, AwayDetectionConfig, CheckInsConfig, ConfigKey, ExtraCountdownsConfig,
  Features, FocusShortcutsConfig, HourlyChimeConfig, MovementNudgesConfig, Preferences,
  RadarConfig, StreakSaverConfig, Toggle,
} from './model';
import { THEME_MODES, TRAY_DISPLAYS } from './model';
import type { Schema } from './schema';
import {
  boolean, defaultsOf, list, oneOf, record, refine, required, text, whole, withDefault,
} from './schema';
import { countdownList } from './space_records';

export const NUL_MESSAGE = 'A Shortcut name cannot contain a NUL character';

/** A Shortcut name: at most 120 characters, no NUL, not trimmed; empty for none. */
export const shortcutName = (): Schema<string> =>
  refine(text(), (v, report) => {
    if (v.includes('\u0000')) report(NUL_MESSAGE);
    else if (v.length > 120) report('Shortcut names can be at most 120 characters');
  });

const on = () => withDefault(boolean(), () => true);
const off = () => withDefault(boolean(), () => false);
const names100 = () => withDefault(list(name(), { max: 100 }), () => []);

export const toggleSchema: Schema<Toggle> = record<Toggle>({ enabled: on() });

export const radarConfigSchema: Schema<RadarConfig> = record<RadarConfig>({
  enabled: on(),
  calendars: names100(),
  reminderLists: names100(),
  includeReminders: on(),
  daysAhead: withDefault(whole(1, 365), () => 60),
  overdueDaysBack: withDefault(whole(0, 90), () => 14),
  keywords: names100(),
  dueAlerts: on(),
  alertTime: withDefault(clockTime(), () => '09:00'),
});

export const hourlyChimeSchema: Schema<HourlyChimeConfig> = record<HourlyChimeConfig>({
  enabled: off(),
  quietStart: withDefault(clockTime(), () => '22:00'),
  quietEnd: withDefault(clockTime(), () => '08:00'),
  sound: on(),
});

export const checkInsSchema: Schema<CheckInsConfig> = record<CheckInsConfig>({
  enabled: on(),
  morningTime: withDefault(clockTimeOrOff(), () => '08:00'),
  eveningTime: withDefault(clockTimeOrOff(), () => '20:00'),
});

export const streakSaverSchema: Schema<StreakSaverConfig> = record<StreakSaverConfig>({
  enabled: on(),
  minutesBeforeBed: withDefault(whole(0, 720), () => 90),
});

export const autoCycleSchema: Schema<AutoCycleConfig> = record<AutoCycleConfig>({
  enabled: off(),
  longBreakEvery: withDefault(whole(2, 12), () => 4),
});

export const focusShortcutsSchema: Schema<FocusShortcutsConfig> = record<FocusShortcutsConfig>({
  enabled: on(),
  onStart: withDefault(shortcutName(), () => ''),
  onEnd: withDefault(shortcutName(), () => ''),
});

export const awayDetectionSchema: Schema<AwayDetectionConfig> = record<AwayDetectionConfig>({
  enabled: on(),
  idleMinutes: withDefault(whole(1, 60), () => 5),
});

export const movementNudgesSchema: Schema<MovementNudgesConfig> = record<MovementNudgesConfig>({
  enabled: off(),
  intervalMinutes: withDefault(whole(10, 240), () => 50),
  activeStart: withDefault(clockTime(), () => '09:00'),
  activeEnd: withDefault(clockTime(), () => '18:00'),
});

export const extraCountdownsSchema: Schema<ExtraCountdownsConfig> = record<ExtraCountdownsConfig>({
  enabled: on(),
  items: withDefault(countdownList(12), () => []),
});

/** The shape of each configuration inside `Features`, by its key. */
export const featureConfigSchemas: { [K in ConfigKey]: Schema<Features[K]> } = {
  radar: radarConfigSchema,
  roomBeforeEvent: toggleSchema,
  hourlyChime: hourlyChimeSchema,
  checkIns: checkInsSchema,
  streakSaver: streakSaverSchema,
  autoCycle: autoCycleSchema,
  focusShortcuts: focusShortcutsSchema,
  awayDetection: awayDetectionSchema,
  movementNudges: movementNudgesSchema,
  insights: toggleSchema,
  exportHistory: toggleSchema,
  commandPalette: toggleSchema,
  extraCountdowns: extraCountdownsSchema,
};

function config<T>(s: Schema<T>) {
  return withDefault(s, () => defaultsOf(s));
}

export const featuresSchema: Schema<Features> = record<Features>({
  countdown: on(),
  habits: on(),
  focus: on(),
  sleep: on(),
  radar: config(radarConfigSchema),
  roomBeforeEvent: config(toggleSchema),
  hourlyChime: config(hourlyChimeSchema),
  checkIns: config(checkInsSchema),
  streakSaver: config(streakSaverSchema),
  autoCycle: config(autoCycleSchema),
  focusShortcuts: config(focusShortcutsSchema),
  awayDetection: config(awayDetectionSchema),
  movementNudges: config(movementNudgesSchema),
  insights: config(toggleSchema),
  exportHistory: config(toggleSchema),
  commandPalette: config(toggleSchema),
  extraCountdowns: config(extraCountdownsSchema),
});

export const preferencesSchema: Schema<Preferences> = record<Preferences>({
  dataFolder: required(text()),
  realData: required(boolean()),
  launchAtLogin: required(boolean()),
  hideDock: required(boolean()),
  globalShortcut: required(text()),
  themeMode: withDefault(oneOf(THEME_MODES), () => 'night' as const),
  trayDisplay: withDefault(oneOf(TRAY_DISPLAYS), () => 'auto' as const),
  features: config(featuresSchema),
  featuresVersion: withDefault(whole(0, 4_294_967_295), () => 2),
  setupDone: on(),
});

/** Every feature at its default configuration. */
export function defaultFeatures(): Features {
  return defaultsOf(featuresSchema);
}
