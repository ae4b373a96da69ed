// Task lists seen through a space: the main list or a space's, their logs, renames inside a
// log, the id and log id of a new space, and focus minutes per space.

import type {
  DailyLog, FocusData, HabitSettings, LocalDate, Settings, Snapshot, Space, SpaceHabits, SpacesFile, SubtaskMap,
} from './model';
import { MAIN_SPACE_ID, SUBTASK_SEPARATOR } from './model';

export const SPACE_PALETTE = ['#58a6ff', '#ff9f43', '#39d353', '#f2cc60', '#ff5c5c', '#b392f0', '#56d4dd'] as const;
export const MISSING_SPACE = 'That space no longer exists.';

/** The main settings with the countdown and habits of a space in their place. */
export function spaceSettings(settings: Settings, space: Space): Settings {
  const first = space.countdowns[0];
  const h = space.habits;
  const habits: HabitSettings = {
    startDate: h.startDate,
    endDate: h.endDate,
    title: h.title,
    logId: h.logId,
    tasks: h.tasks,
    archivedTasks: h.archivedTasks,
    dayCompleteMin: h.dayCompleteMin,
    focusThresholds: {},
  };
  return {
    ...settings,
    countdown: first ? { startDate: first.startDate, endDate: first.endDate, title: first.title } : settings.countdown,
    habits,
  };
}

/** A space's log in the snapshot; empty when it has none yet. */
export function spaceLog(snapshot: Snapshot, id: string): DailyLog {
  return snapshot.spaceLogs[id] ?? {};
}

export interface TaskListView {
  id: string;
  habits: HabitSettings | SpaceHabits;
  subtasks: SubtaskMap;
  log: DailyLog;
}

/** The task list, subtasks and log of "main" or of a space; throws when the space is gone. */
export function taskList(snapshot: Snapshot, id: string = MAIN_SPACE_ID): TaskListView {
  if (id === MAIN_SPACE_ID) {
    return { id, habits: snapshot.settings.habits, subtasks: snapshot.spaces.main.subtasks, log: snapshot.dailyLog };
  }
  const space = snapshot.spaces.spaces.find((s) => s.id === id);
  if (!space) throw new Error(MISSING_SPACE);
  return { id, habits: space.habits, subtasks: space.subtasks, log: spaceLog(snapshot, id) };
}

/** The subtasks of `task` ticked on that date, in the subtask list's order. */
export function doneSubtasks(log: DailyLog, date: LocalDate, task: string, subtasks: SubtaskMap): string[] {
  const keys = new Set(log[date] ?? []);
  return (subtasks[task] ?? []).filter((s) => keys.has(task + SUBTASK_SEPARATOR + s));
}

/** The log with `from` renamed to `to` on every date, subtask keys included; repeats collapse. */
export function renameInLog(log: DailyLog, from: string, to: string): DailyLog {
  const prefix = from + SUBTASK_SEPARATOR;
  const out: DailyLog = {};
  for (const [date, keys] of Object.entries(log)) {
    const renamed = keys.map((k) => {
      if (k === from) return to;
      if (k.startsWith(prefix)) return to + SUBTASK_SEPARATOR + k.slice(prefix.length);
      return k;
    });
    out[date] = [...new Set(renamed)];
  }
  return out;
}

/** A copy of the log whose date holds `keys`; an empty set removes the date. */
export function setLogDay(log: DailyLog, date: LocalDate, keys: Iterable<string>): DailyLog {
  const out: DailyLog = { ...log };
  const list = [...new Set(keys)];
  if (list.length === 0) delete out[date];
  else out[date] = list;
  return out;
}

/** The id stem of a name: lower case, decomposed, runs of other characters as "-". */
export function spaceSlug(name: string): string {
  const slug = name
    .toLowerCase()
    .normalize('NFKD')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 30);
  return slug === '' ? 'space' : slug;
}

export interface NewSpaceOptions {
  /** The main list's log id: the store refuses a space that uses it. */
  mainLogId: string;
  /** The colour; the palette's next one when absent or null. */
  color?: string | null;
}

/** A new space with a free id and log id, one starter task and a palette colour. */
export function newSpace(file: SpacesFile, name: string, startDate: LocalDate, options: NewSpaceOptions): Space {
  const { mainLogId, color } = options;
  const trimmed = name.trim();
  const slug = spaceSlug(trimmed);
  const taken = new Set([MAIN_SPACE_ID, ...file.spaces.map((s) => s.id)]);
  let id = slug;
  for (let n = 2; taken.has(id); n += 1) id = `${slug}-${n}`;

  // The main log counts as taken too: a space on it could never be saved.
  const logIds = new Set([mainLogId, ...file.spaces.map((s) => s.habits.logId)]);
  const stem = 'Space_' + id.replace(/-/g, '_');
  let logId = stem;
  for (let n = 2; logIds.has(logId); n += 1) logId = `${stem}_${n}`;

  return {
    id,
    name: trimmed,
    color: color ?? SPACE_PALETTE[(file.spaces.length + 1) % SPACE_PALETTE.length]!,
    habits: {
      title: (trimmed + ' tasks').slice(0, 120),
      logId,
      startDate,
      endDate: '',
      tasks: ['First task'],
      archivedTasks: [],
      dayCompleteMin: 1,
    },
    subtasks: {},
    countdowns: [],
  };
}

/** Focus minutes per space ("main" included) for the dates from..to inclusive. */
export function focusMinutesBySpace(
  ledger: FocusData, file: SpacesFile, from: LocalDate, to: LocalDate,
): Record<string, number> {
  const out: Record<string, number> = { [MAIN_SPACE_ID]: 0 };
  for (const s of file.spaces) out[s.id] = 0;
  const inRange = (d: LocalDate) => d >= from && d <= to;
  if (ledger.sessions === undefined) {
    for (const [d, day] of Object.entries(ledger.days)) if (inRange(d)) out[MAIN_SPACE_ID]! += day.minutes;
    return out;
  }
  for (const [d, day] of Object.entries(ledger.baseline ?? {})) if (inRange(d)) out[MAIN_SPACE_ID]! += day.minutes;
  for (const [key, session] of Object.entries(ledger.sessions)) {
    if (session.type !== 'focus' || !inRange(session.date)) continue;
    const tagged = file.focus[key]?.space;
    const owner = tagged !== undefined && Object.prototype.hasOwnProperty.call(out, tagged) ? tagged : MAIN_SPACE_ID;
    out[owner]! += session.creditedMinutes;
  }
  return out;
}
