// The data client of the browser demo: a sample data set held in memory that answers the same
// calls as the desktop client, following the store's rules with its own messages. Nothing is
// kept anywhere: a new instance starts again from the seed. Pure: the time comes from the
// clock it is given.

import type { BackendClient, ConflictAction } from './backend_client';
import { addDays, dateText, minuteOfDayAt } from './calendar';
import { rebuildFocusDays, settleTimer, stopTimer } from './focus_math';
import { isDateText } from './kinds';
import type {
  DailyLog, MutationResult, Operation, Preferences, Settings, SleepData, Snapshot,
  SpacesFile, SubtaskMap, TimerState, UnixMs,
} from './model';
import { MAIN_SPACE_ID, SUBTASK_SEPARATOR } from './model';
import {
  checkStrict, defaultFeatures, defaultSettings, defaultSpacesFile, focusDataSchema,
  preferencesSchema, settingsSchema, sleepDataSchema, spacesFileSchema,
} from './records';
import { sleepBaseline } from './sleep_math';
import { MISSING_SPACE, renameInLog, setLogDay } from './spaces';
import { MINUTE } from './local_time';

export const SAMPLE_MESSAGES = {
  issuesOpen: 'Resolve file errors before writing. No data was changed.',
  futureDay: 'Future days cannot be edited.',
  invalidDate: 'Invalid calendar date',
  missingSpace: MISSING_SPACE,
  inactiveTask: 'Task is no longer active.',
  unknownSubtask: 'Unknown subtask.',
  taskName: 'Choose a unique, nonempty task name.',
  lastTask: 'Keep at least one active task.',
  mainLogId: 'A space cannot use the main task log.',
  spaceLogId: 'Log ID cannot be changed.',
  taskHistory: 'Use Rename or Archive to preserve task history.',
  timerRunning: 'Stop the current timer before starting another.',
  timerMinutes: 'Choose 1–240 whole minutes.',
  sessionExists: 'A session already exists at this start time',
  sleepTime: 'Choose a valid time in the past.',
  noBaseline: 'Log a wake time before starting a plan.',
  settingsLogId: 'Log ID is stable and cannot be changed. Use the same log ID to preserve history.',
  desktopPreferences:
    'OS preferences and real folders require the desktop app. Browser demo has no filesystem access.',
  desktopConflicts: 'Conflict resolution requires the desktop app. No files were changed.',
} as const;

/** Where the demo says its data lives. */
export const SAMPLE_DATA_FOLDER = 'Browser memory · resets on reload';

/** The seed's machine preferences: set up, night look, every feature at its default. */
export function samplePreferences(dataFolder: string = SAMPLE_DATA_FOLDER): Preferences {
  return {
    dataFolder,
    realData: false,
    launchAtLogin: false,
    hideDock: false,
    globalShortcut: 'CommandOrControl+Shift+F',
    themeMode: 'night',
    trayDisplay: 'auto',
    features: defaultFeatures(),
    featuresVersion: 2,
    setupDone: true,
  };
}

/** Preferences the demo cannot apply: they reach into the operating system or the files. */
const DESKTOP_ONLY_PREFERENCES = [
  'dataFolder', 'realData', 'launchAtLogin', 'hideDock', 'globalShortcut', 'trayDisplay',
] as const satisfies readonly (keyof Preferences)[];

/** The sample data of a demo opened at `now`. */
export function sampleSnapshot(now: UnixMs): Snapshot {
  const settings = defaultSettings();
  const tasks = settings.habits.tasks;

  const dailyLog: DailyLog = {};
  for (let n = 69; n >= 0; n -= 1) {
    const done = n === 0 ? 1 : (7 * n + Math.floor(n / 3)) % 5;
    if (done > 0) dailyLog[dateText(addDays(now, -n))] = tasks.slice(0, done);
  }

  const sleep: SleepData = { wakes: {}, beds: {}, plan: null };
  for (let n = 6; n >= 0; n -= 1) {
    const date = dateText(addDays(now, -n));
    sleep.wakes[date] = 510 + 5 * n;
    sleep.beds[date] = 30 + 5 * n;
  }

  return {
    settings,
    dailyLog,
    sleep,
    // The legacy form: day totals without a session list.
    focus: { state: null, days: { [dateText(now)]: { count: 3, minutes: 85 } } },
    spaces: defaultSpacesFile(),
    spaceLogs: {},
    preferences: samplePreferences(),
    issues: [],
    conflicts: [],
  };
}

function refuse(message: string): never {
  throw new Error(message);
}

/** The habits list, subtasks and log an operation works on, with a way to write them back. */
interface ListInFocus {
  tasks: string[];
  archivedTasks: string[];
  subtasks: SubtaskMap;
  log: DailyLog;
  isMain: boolean;
  spaceId: string;
  setLog(log: DailyLog): void;
}

function listOf(data: Snapshot, space: string | undefined): ListInFocus {
  if (space === undefined || space === MAIN_SPACE_ID) {
    return {
      tasks: data.settings.habits.tasks,
      archivedTasks: data.settings.habits.archivedTasks,
      subtasks: data.spaces.main.subtasks,
      log: data.dailyLog,
      isMain: true,
      spaceId: MAIN_SPACE_ID,
      setLog: (log) => {
        data.dailyLog = log;
      },
    };
  }
  const found = data.spaces.spaces.find((s) => s.id === space);
  if (found === undefined) refuse(SAMPLE_MESSAGES.missingSpace);
  return {
    tasks: found.habits.tasks,
    archivedTasks: found.habits.archivedTasks,
    subtasks: found.subtasks,
    log: data.spaceLogs[space] ?? {},
    isMain: false,
    spaceId: space,
    setLog: (log) => {
      data.spaceLogs[space] = log;
    },
  };
}

function requireCurrent(list: ListInFocus, task: string): void {
  if (!list.tasks.includes(task)) refuse(SAMPLE_MESSAGES.inactiveTask);
}

/** A past or present day's date; future days stay closed. */
function requireEditableDay(date: string, now: UnixMs): void {
  if (!isDateText(date)) refuse(SAMPLE_MESSAGES.invalidDate);
  if (date > dateText(now)) refuse(SAMPLE_MESSAGES.futureDay);
}

function withKeys(keys: readonly string[], add: readonly string[], remove: readonly string[]): string[] {
  const out = keys.filter((k) => !remove.includes(k));
  for (const k of add) if (!out.includes(k)) out.push(k);
  return out;
}

function renameKey<T>(map: Record<string, T>, from: string, to: string): Record<string, T> {
  const out: Record<string, T> = {};
  for (const [key, value] of Object.entries(map)) out[key === from ? to : key] = value;
  return out;
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((value, i) => value === b[i]);
}

/** Main tasks whose focus minutes of a day reach their threshold count as done that day. */
function creditThresholds(data: Snapshot): void {
  const thresholds = data.settings.habits.focusThresholds;
  const sessions = Object.values(data.focus.sessions ?? {});
  for (const date of Object.keys(data.focus.days)) {
    const reached: string[] = [];
    for (const task of data.settings.habits.tasks) {
      const threshold = thresholds[task] ?? 0;
      if (threshold <= 0) continue;
      const minutes = sessions
        .filter((s) => s.date === date && s.task === task)
        .reduce((sum, s) => sum + s.creditedMinutes, 0);
      if (minutes >= threshold) reached.push(task);
    }
    if (reached.length > 0) {
      data.dailyLog = setLogDay(data.dailyLog, date, withKeys(data.dailyLog[date] ?? [], reached, []));
    }
  }
}

/** The demo's data client. Each instance holds its own copy of the sample data. */
export class SampleBackend implements BackendClient {
  private data: Snapshot;
  private readonly handlers = new Set<() => void>();

  /**
   * `clock` gives the current moment; the sample data is built from it once, now, unless other
   * data to start from is given.
   */
  constructor(private readonly clock: () => UnixMs, start?: Snapshot) {
    this.data = start === undefined ? sampleSnapshot(clock()) : structuredClone(start);
  }

  snapshot(): Promise<Snapshot> {
    return Promise.resolve(structuredClone(this.data));
  }

  mutate(operation: Operation): Promise<MutationResult> {
    return this.attempt(() => {
      if (this.data.issues.length > 0) refuse(SAMPLE_MESSAGES.issuesOpen);
      const now = this.clock();
      const next = structuredClone(this.data);
      const credited = this.apply(next, operation, now);
      creditThresholds(next);
      next.settings = checkStrict(settingsSchema, next.settings);
      next.focus = checkStrict(focusDataSchema, next.focus);
      next.sleep = checkStrict(sleepDataSchema, next.sleep);
      next.spaces = checkStrict(spacesFileSchema, next.spaces);
      this.commit(next);
      const result: MutationResult = { snapshot: structuredClone(next) };
      if (credited !== null) result.creditedMinutes = credited;
      return result;
    });
  }

  setPreferences(preferences: Preferences): Promise<Snapshot> {
    return this.attempt(() => {
      const checked = checkStrict(preferencesSchema, preferences);
      const stored = this.data.preferences;
      if (DESKTOP_ONLY_PREFERENCES.some((key) => checked[key] !== stored[key])) {
        refuse(SAMPLE_MESSAGES.desktopPreferences);
      }
      const next = structuredClone(this.data);
      next.preferences = checked;
      this.commit(next);
      return structuredClone(next);
    });
  }

  resolveConflict(_file: string, _action: ConflictAction): Promise<Snapshot> {
    return Promise.reject(new Error(SAMPLE_MESSAGES.desktopConflicts));
  }

  subscribe(handler: () => void): Promise<() => void> {
    // Each call is its own subscription, even for a handler already listening.
    const entry = () => handler();
    this.handlers.add(entry);
    return Promise.resolve(() => {
      this.handlers.delete(entry);
    });
  }

  private attempt<T>(work: () => T): Promise<T> {
    try {
      return Promise.resolve(work());
    } catch (reason) {
      return Promise.reject(reason);
    }
  }

  private commit(next: Snapshot): void {
    this.data = next;
    for (const handler of [...this.handlers]) {
      try {
        handler();
      } catch {
        // A listener's failure is its own; the change is made.
      }
    }
  }

  /** Applies one operation to `data` in place; gives the credited minutes of a stop, else null. */
  private apply(data: Snapshot, operation: Operation, now: UnixMs): number | null {
    const block = data.settings.focus.blockMinutes;
    switch (operation.kind) {
      case 'set_task': {
        requireEditableDay(operation.date, now);
        const list = listOf(data, operation.space);
        requireCurrent(list, operation.task);
        const keys = [
          operation.task,
          ...(list.subtasks[operation.task] ?? []).map((s) => operation.task + SUBTASK_SEPARATOR + s),
        ];
        const day = list.log[operation.date] ?? [];
        const changed = operation.done ? withKeys(day, keys, []) : withKeys(day, [], keys);
        list.setLog(setLogDay(list.log, operation.date, changed));
        return null;
      }
      case 'set_subtask': {
        requireEditableDay(operation.date, now);
        const list = listOf(data, operation.space);
        requireCurrent(list, operation.task);
        const subtasks = list.subtasks[operation.task] ?? [];
        if (!subtasks.includes(operation.subtask)) refuse(SAMPLE_MESSAGES.unknownSubtask);
        const key = operation.task + SUBTASK_SEPARATOR + operation.subtask;
        const day = list.log[operation.date] ?? [];
        let changed = operation.done ? withKeys(day, [key], []) : withKeys(day, [], [key]);
        // The task follows its subtasks: done exactly when every one of them is.
        const allDone = subtasks.every((s) => changed.includes(operation.task + SUBTASK_SEPARATOR + s));
        changed = allDone ? withKeys(changed, [operation.task], []) : withKeys(changed, [], [operation.task]);
        list.setLog(setLogDay(list.log, operation.date, changed));
        return null;
      }
      case 'rename_task': {
        const list = listOf(data, operation.space);
        const from = operation.from;
        const to = typeof operation.to === 'string' ? operation.to.trim() : '';
        const taken = to === '' || list.tasks.includes(to) || list.archivedTasks.includes(to);
        if (taken || !list.tasks.includes(from)) refuse(SAMPLE_MESSAGES.taskName);
        const tasks = list.tasks.map((t) => (t === from ? to : t));
        const subtasks = renameKey(list.subtasks, from, to);
        list.setLog(renameInLog(list.log, from, to));
        if (list.isMain) {
          const habits = data.settings.habits;
          habits.tasks = tasks;
          habits.focusThresholds = renameKey(habits.focusThresholds, from, to);
          data.spaces.main.subtasks = subtasks;
          if (data.focus.state?.task === from) data.focus.state.task = to;
          for (const session of Object.values(data.focus.sessions ?? {})) {
            if (session.task === from) session.task = to;
          }
        } else {
          const space = data.spaces.spaces.find((s) => s.id === list.spaceId)!;
          space.habits.tasks = tasks;
          space.subtasks = subtasks;
          for (const tag of Object.values(data.spaces.focus)) {
            if (tag.space === list.spaceId && tag.task === from) tag.task = to;
          }
        }
        return null;
      }
      case 'archive_task': {
        const list = listOf(data, operation.space);
        requireCurrent(list, operation.task);
        if (list.tasks.length <= 1) refuse(SAMPLE_MESSAGES.lastTask);
        const habits = list.isMain
          ? data.settings.habits
          : data.spaces.spaces.find((s) => s.id === list.spaceId)!.habits;
        habits.tasks = habits.tasks.filter((t) => t !== operation.task);
        if (!habits.archivedTasks.includes(operation.task)) habits.archivedTasks.push(operation.task);
        habits.dayCompleteMin = Math.min(habits.dayCompleteMin, habits.tasks.length);
        return null;
      }
      case 'save_spaces': {
        const file: SpacesFile = checkStrict(spacesFileSchema, operation.spaces);
        const mainLogId = data.settings.habits.logId;
        for (const space of file.spaces) {
          if (space.habits.logId === mainLogId) refuse(SAMPLE_MESSAGES.mainLogId);
          const before = data.spaces.spaces.find((s) => s.id === space.id);
          if (before === undefined) continue;
          if (before.habits.logId !== space.habits.logId) refuse(SAMPLE_MESSAGES.spaceLogId);
          const kept = [...space.habits.tasks, ...space.habits.archivedTasks];
          const had = [...before.habits.tasks, ...before.habits.archivedTasks];
          if (!had.every((t) => kept.includes(t))) refuse(SAMPLE_MESSAGES.taskHistory);
        }
        // Session links are the timers' business, never the editor's.
        file.focus = data.spaces.focus;
        const ids = new Set(file.spaces.map((s) => s.id));
        for (const id of Object.keys(data.spaceLogs)) {
          if (!ids.has(id)) delete data.spaceLogs[id];
        }
        data.spaces = file;
        return null;
      }
      case 'reset_starter': {
        const today = dateText(now);
        const settings: Settings = defaultSettings();
        settings.countdown = {
          ...settings.countdown,
          title: 'Countdown',
          startDate: today,
          endDate: dateText(addDays(now, 365)),
        };
        settings.habits = {
          ...settings.habits,
          startDate: today,
          tasks: ['First habit'],
          archivedTasks: [],
          focusThresholds: {},
        };
        data.settings = settings;
        data.dailyLog = {};
        data.focus = { state: null, days: {}, sessions: {} };
        data.sleep = { wakes: {}, beds: {}, plan: null };
        data.spaces = defaultSpacesFile();
        data.spaceLogs = {};
        return null;
      }
      case 'start_timer': {
        if (data.focus.state !== null) refuse(SAMPLE_MESSAGES.timerRunning);
        const minutes = operation.minutes;
        if (!Number.isInteger(minutes) || minutes < 1 || minutes > 240) refuse(SAMPLE_MESSAGES.timerMinutes);
        const list = listOf(data, operation.space);
        if (operation.task !== undefined) requireCurrent(list, operation.task);
        const key = String(now);
        if (data.focus.sessions?.[key] !== undefined) refuse(SAMPLE_MESSAGES.sessionExists);
        const timer: TimerState = {
          type: operation.timerType,
          minutes,
          start: now,
          end: now + minutes * MINUTE,
        };
        if (list.isMain) {
          if (operation.task !== undefined) timer.task = operation.task;
        } else {
          data.spaces.focus[key] =
            operation.task === undefined ? { space: list.spaceId } : { space: list.spaceId, task: operation.task };
        }
        data.focus.state = timer;
        return null;
      }
      case 'stop_timer': {
        const stopped = stopTimer(data.focus, now, block);
        data.focus = stopped.ledger;
        return stopped.credited;
      }
      case 'settle_timer': {
        data.focus = settleTimer(data.focus, now, block).ledger;
        return null;
      }
      case 'log_sleep': {
        const at = operation.timestamp;
        if (typeof at !== 'number' || !Number.isFinite(at) || at > now) refuse(SAMPLE_MESSAGES.sleepTime);
        const minute = Math.floor(minuteOfDayAt(at));
        if (operation.entry === 'wake') {
          data.sleep.wakes[dateText(at)] = minute;
        } else if (operation.entry === 'bed') {
          // A bed after midnight belongs to the evening before.
          const date = minute < 12 * 60 ? dateText(addDays(at, -1)) : dateText(at);
          data.sleep.beds[date] = minute;
        } else {
          refuse(`Unknown sleep entry “${String(operation.entry)}”`);
        }
        return null;
      }
      case 'start_plan': {
        const baseline = sleepBaseline(data.sleep, data.settings);
        if (baseline === null) refuse(SAMPLE_MESSAGES.noBaseline);
        data.sleep.plan = { start: dateText(now), wake: baseline.wake, bed: baseline.bed };
        return null;
      }
      case 'stop_plan':
        data.sleep.plan = null;
        return null;
      case 'clear_sleep':
        data.sleep = { wakes: {}, beds: {}, plan: null };
        return null;
      case 'save_settings': {
        const settings = checkStrict(settingsSchema, operation.settings);
        const before = data.settings.habits;
        const kept = before.tasks.every((t) => settings.habits.tasks.includes(t));
        if (!kept || !sameList(before.archivedTasks, settings.habits.archivedTasks)) {
          refuse(SAMPLE_MESSAGES.taskHistory);
        }
        if (settings.habits.logId !== before.logId) refuse(SAMPLE_MESSAGES.settingsLogId);
        data.settings = settings;
        data.focus = rebuildFocusDays(data.focus, settings.focus.blockMinutes);
        return null;
      }
      default: {
        const kind = (operation as { kind?: unknown }).kind;
        return refuse(`Unknown operation “${String(kind)}”`);
      }
    }
  }
}

