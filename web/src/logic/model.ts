// The records the page reads and sends, in the JSON form the native side writes them: key
// names and key order as the data files have them. Types only, plus the few fixed constants
// that belong to the records themselves; checks and defaults live in the schema modules.

// Units that are easy to mix. Records arrive as parsed JSON, so these are named aliases that
// document the unit rather than enforced brands.
/** Local calendar date "YYYY-MM-DD". */
export type LocalDate = string;
/** Clock time "HH:MM" (00:00 to 23:59). */
export type TimeOfDay = string;
/** Unix milliseconds. */
export type UnixMs = number;
/** A count of minutes (a minute of day 0..1439 where the field says so). */
export type Minutes = number;
/** A focus session's key: its start instant in Unix ms as decimal digits. */
export type SessionKey = string;

/** The join between a task and one of its subtasks in daily-log keys. */
export const SUBTASK_SEPARATOR = ' \u203A ';
/** The main task list's id wherever a space is named. */
export const MAIN_SPACE_ID = 'main';

// ---- Daily logs ----

/** Local date → done task keys of that day (task, or task + " › " + subtask), in order. */
export type DailyLog = Record<LocalDate, string[]>;

// ---- Focus ledger ----

export type TimerType = 'focus' | 'break';

export interface TimerState {
  type: TimerType;
  minutes: Minutes;
  start: UnixMs;
  end: UnixMs;
  task?: string;
}

export interface FocusDay {
  count: number;
  minutes: Minutes;
}

export interface FocusSession {
  type: TimerType;
  minutes: Minutes;
  creditedMinutes: Minutes;
  end: UnixMs;
  date: LocalDate;
  task?: string;
}

export interface FocusData {
  state: TimerState | null;
  days: Record<LocalDate, FocusDay>;
  /** Absent in a ledger from before sessions were kept (the legacy form). */
  sessions?: Record<SessionKey, FocusSession>;
  baseline?: Record<LocalDate, FocusDay>;
}

// ---- Sleep log ----

export interface SleepPlan {
  start: LocalDate;
  wake: Minutes;
  bed: Minutes;
}

export interface SleepData {
  wakes: Record<LocalDate, Minutes>;
  /** Filed under the evening's date. */
  beds: Record<LocalDate, Minutes>;
  plan: SleepPlan | null;
}

// ---- Shared settings ----

export interface CountdownSettings {
  startDate: LocalDate;
  endDate: LocalDate;
  title: string;
}

export interface HabitSettings {
  startDate: LocalDate;
  /** Empty text: the list has no end. */
  endDate: LocalDate | '';
  title: string;
  logId: string;
  tasks: string[];
  archivedTasks: string[];
  dayCompleteMin: number;
  focusThresholds: Record<string, Minutes>;
}

export interface FocusSettings {
  title: string;
  focusOptions: Minutes[];
  breakOptions: Minutes[];
  longBreakOptions: Minutes[];
  blockMinutes: Minutes;
  alerts: boolean;
}

export interface SleepSettings {
  title: string;
  awakeHours: number;
  sleepHours: number;
  targetWake: TimeOfDay;
  /** Empty text: derived from targetWake and sleepHours. */
  targetBed: TimeOfDay | '';
  stepMinutes: Minutes;
  averageDays: number;
  bedtimeAlerts: boolean;
  routineMinutes: Minutes;
  noPhoneMinutes: Minutes;
}

export interface Appearance {
  background: string;
  text: string;
  green: string;
  blue: string;
  red: string;
  orange: string;
  yellow: string;
  emptyOpacity: number;
  minDoneOpacity: number;
  futureOpacity: number;
  rows: number;
  cellSize: number;
  gap: number;
  radius: number;
}

/** The colour keys of `Appearance`. */
export type ColorKey = 'background' | 'text' | 'green' | 'blue' | 'red' | 'orange' | 'yellow';

export interface Settings {
  schemaVersion: number;
  countdown: CountdownSettings;
  habits: HabitSettings;
  focus: FocusSettings;
  sleep: SleepSettings;
  appearance: Appearance;
}

// ---- Spaces file ----

export interface ExtraCountdown {
  id: string;
  title: string;
  startDate: LocalDate;
  endDate: LocalDate;
}

/** Task name → its subtasks, in order. */
export type SubtaskMap = Record<string, string[]>;

export interface SpaceHabits {
  title: string;
  logId: string;
  startDate: LocalDate;
  endDate: LocalDate | '';
  tasks: string[];
  archivedTasks: string[];
  dayCompleteMin: number;
}

export interface Space {
  id: string;
  name: string;
  color: string;
  habits: SpaceHabits;
  subtasks: SubtaskMap;
  countdowns: ExtraCountdown[];
}

export interface MainSpace {
  name: string;
  color: string;
  subtasks: SubtaskMap;
}

export interface SpaceFocus {
  space: string;
  task?: string;
}

export interface SpacesFile {
  version: number;
  main: MainSpace;
  spaces: Space[];
  /** Session key → the space (and task) the focus session was started for. */
  focus: Record<SessionKey, SpaceFocus>;
}

// ---- Features and machine preferences ----

export interface Toggle {
  enabled: boolean;
}

export interface RadarConfig {
  enabled: boolean;
  calendars: string[];
  reminderLists: string[];
  includeReminders: boolean;
  daysAhead: number;
  overdueDaysBack: number;
  keywords: string[];
  dueAlerts: boolean;
  alertTime: TimeOfDay;
}

export interface HourlyChimeConfig {
  enabled: boolean;
  quietStart: TimeOfDay;
  quietEnd: TimeOfDay;
  sound: boolean;
}

export interface CheckInsConfig {
  enabled: boolean;
  morningTime: TimeOfDay | '';
  eveningTime: TimeOfDay | '';
}

export interface StreakSaverConfig {
  enabled: boolean;
  minutesBeforeBed: Minutes;
}

export interface AutoCycleConfig {
  enabled: boolean;
  longBreakEvery: number;
}

export interface FocusShortcutsConfig {
  enabled: boolean;
  onStart: string;
  onEnd: string;
}

export interface AwayDetectionConfig {
  enabled: boolean;
  idleMinutes: Minutes;
}

export interface MovementNudgesConfig {
  enabled: boolean;
  intervalMinutes: Minutes;
  activeStart: TimeOfDay;
  activeEnd: TimeOfDay;
}

export interface ExtraCountdownsConfig {
  enabled: boolean;
  items: ExtraCountdown[];
}

export interface Features {
  countdown: boolean;
  habits: boolean;
  focus: boolean;
  sleep: boolean;
  radar: RadarConfig;
  roomBeforeEvent: Toggle;
  hourlyChime: HourlyChimeConfig;
  checkIns: CheckInsConfig;
  streakSaver: StreakSaverConfig;
  autoCycle: AutoCycleConfig;
  focusShortcuts: FocusShortcutsConfig;
  awayDetection: AwayDetectionConfig;
  movementNudges: MovementNudgesConfig;
  insights: Toggle;
  exportHistory: Toggle;
  commandPalette: Toggle;
  extraCountdowns: ExtraCountdownsConfig;
}

/** Every key of `Features`, in writing order. */
export type FeatureKey = keyof Features;
/** The four module switches. */
export type ModuleKey = 'countdown' | 'habits' | 'focus' | 'sleep';
/** The feature keys whose value is a configuration with `enabled`. */
export type ConfigKey = Exclude<FeatureKey, ModuleKey>;

export const FEATURE_KEYS: readonly FeatureKey[] = [
  'countdown', 'habits', 'focus', 'sleep', 'radar', 'roomBeforeEvent', 'hourlyChime',
  'checkIns', 'streakSaver', 'autoCycle', 'focusShortcuts', 'awayDetection', 'movementNudges',
  'insights', 'exportHistory', 'commandPalette', 'extraCountdowns',
];
export const MODULE_KEYS: readonly ModuleKey[] = ['countdown', 'habits', 'focus', 'sleep'];

export type ThemeMode = 'day' | 'night' | 'auto';
export const THEME_MODES: readonly ThemeMode[] = ['day', 'night', 'auto'];

export type TrayDisplay =
  | 'auto' | 'focusMinutes' | 'focusHours' | 'focusBlocks' | 'activeTimer'
  | 'bedtime' | 'nextTask' | 'countdown' | 'nextDeadline';
export const TRAY_DISPLAYS: readonly TrayDisplay[] = [
  'auto', 'focusMinutes', 'focusHours', 'focusBlocks', 'activeTimer',
  'bedtime', 'nextTask', 'countdown', 'nextDeadline',
];

/** Machine preferences; `set_preferences` always sends all ten keys. */
export interface Preferences {
  dataFolder: string;
  realData: boolean;
  launchAtLogin: boolean;
  hideDock: boolean;
  globalShortcut: string;
  themeMode: ThemeMode;
  trayDisplay: TrayDisplay;
  features: Features;
  featuresVersion: number;
  setupDone: boolean;
}

// ---- Answers ----

export interface DataIssue {
  /** A data file's name, "runtime:" + source, or "recovery". */
  file: string;
  message: string;
}

export interface Conflict {
  /** The sync service's copy. */
  file: string;
  /** The managed file it copies. */
  canonical: string;
}

export interface Snapshot {
  settings: Settings;
  dailyLog: DailyLog;
  focus: FocusData;
  sleep: SleepData;
  spaces: SpacesFile;
  /** Space id → that space's daily log. */
  spaceLogs: Record<string, DailyLog>;
  preferences: Preferences;
  issues: DataIssue[];
  conflicts: Conflict[];
}

export interface MutationResult {
  snapshot: Snapshot;
  /** Present only when the change credited minutes (stop_timer, 0 included). */
  creditedMinutes?: Minutes;
  message?: string;
}

// ---- Operations (the argument of `mutate`) ----

export interface SetTask { kind: 'set_task'; date: LocalDate; task: string; done: boolean; space?: string }
export interface SetSubtask {
  kind: 'set_subtask'; date: LocalDate; task: string; subtask: string; done: boolean; space?: string;
}
export interface RenameTask { kind: 'rename_task'; from: string; to: string; space?: string }
export interface ArchiveTask { kind: 'archive_task'; task: string; space?: string }
export interface StartTimer {
  kind: 'start_timer'; timerType: TimerType; minutes: Minutes; task?: string; space?: string;
}
export interface SaveSpaces { kind: 'save_spaces'; spaces: SpacesFile }
export interface ResetStarter { kind: 'reset_starter' }
export interface StopTimer { kind: 'stop_timer' }
export interface SettleTimer { kind: 'settle_timer' }
export interface LogSleep { kind: 'log_sleep'; entry: 'wake' | 'bed'; timestamp: UnixMs }
export interface StartPlan { kind: 'start_plan' }
export interface StopPlan { kind: 'stop_plan' }
export interface ClearSleep { kind: 'clear_sleep' }
export interface SaveSettings { kind: 'save_settings'; settings: Settings }

export type Operation =
  | SetTask | SetSubtask | RenameTask | ArchiveTask | StartTimer | SaveSpaces | ResetStarter
  | StopTimer | SettleTimer | LogSleep | StartPlan | StopPlan | ClearSleep | SaveSettings;

export type OperationKind = Operation['kind'];

/** The kinds in the order the native side lists them. */
export const OPERATION_KINDS: readonly OperationKind[] = [
  'set_task', 'set_subtask', 'rename_task', 'archive_task', 'start_timer', 'save_spaces',
  'reset_starter', 'stop_timer', 'settle_timer', 'log_sleep', 'start_plan', 'stop_plan',
  'clear_sleep', 'save_settings',
];

// ---- Checks ----

/** One problem found by a record check: where (keys from the record's root) and what. */
export interface Issue {
  path: (string | number)[];
  message: string;
}

/** A check's answer: the normalised record, or every problem found. Never thrown. */
export type CheckResult<T> = { ok: true; value: T } | { ok: false; issues: Issue[] };
