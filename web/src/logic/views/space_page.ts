// A further space's page: its focus starter (sessions tagged to the space), its countdowns, the
// editor's draft and checks, the task manager's rules and questions, and the removal.

import { addDays, dateText } from '../calendar';
import { countdownProgress } from '../grids';
import type {
  ArchiveTask, ExtraCountdown, Minutes, RenameTask, SaveSpaces, Settings, Snapshot, Space, SpacesFile, StartTimer,
  TimerState, UnixMs,
} from '../model';
import { check } from '../schema';
import { spacesFileSchema } from '../space_records';
import { clockDuration, countText, focusBySpace } from './overview';

export const SPACE_TEXTS = {
  gone: 'This space no longer exists.',
  inProgress: 'IN PROGRESS',
  timerBusy: 'TIMER BUSY',
  ready: 'READY',
  stop: 'Stop & count whole minutes',
  stopSymbol: '■',
  linkLabel: 'Link a task',
  noTask: 'No task tag',
  focusRow: 'Focus',
  breakRunning: 'A break is running. One timer runs at a time; stop it on the Focus page first.',
  countdowns: 'Countdowns',
  noCountdowns: 'No countdowns yet. Add a deadline below, under “Edit space”.',
  finished: 'Finished',
  editTag: 'ARCHIVE, NEVER ERASE',
  name: 'Name',
  colour: 'Colour',
  listTitle: 'List title',
  completes: 'Tasks that complete a day',
  started: 'Started',
  ends: 'Ends (optional)',
  countdownsHead: 'Countdowns',
  addCountdown: 'Add countdown',
  resetDraft: 'Reset draft',
  checkFields: 'Check the fields.',
  tasksHead: 'Tasks, with their history',
  tasksCaption: 'Renames carry past checks and subtasks. Archived tasks stay in the log but no longer count.',
  dirtyCaption: 'Save or reset the draft above before managing tasks.',
  rename: 'Rename…',
  archive: 'Archive…',
  newTask: 'New task',
  addTask: 'Add task +',
  uniqueTask: 'Choose a new, unique task name.',
  taskLimit: 'A space can have at most 50 tasks.',
  archived: 'Archived, history preserved: ',
  remove: 'Remove space…',
  newCountdownTitle: 'Deadline',
} as const;

export const MAX_COUNTDOWNS = 12;
export const MAX_TASKS = 50;
export const TEXT_MAX = 120;

/** The page's space in the snapshot, or null once it is gone. */
export function pageSpace(snapshot: Pick<Snapshot, 'spaces'>, id: string | undefined): Space | null {
  if (id === undefined) return null;
  return snapshot.spaces.spaces.find((s) => s.id === id) ?? null;
}

// ---- Focus ----

export type SpaceFocusState =
  | { kind: 'here'; timer: TimerState }
  | { kind: 'busy'; caption: string }
  | { kind: 'ready' };

/** The space recorded for the running timer's start, or null. */
function recordedSpace(snapshot: Pick<Snapshot, 'focus' | 'spaces'>): string | null {
  const timer = snapshot.focus.state;
  if (timer === null) return null;
  return snapshot.spaces.focus[String(timer.start)]?.space ?? null;
}

/** Whether the running timer is this space's, another's (with the caption saying whose), or none. */
export function spaceFocusState(snapshot: Pick<Snapshot, 'focus' | 'spaces'>, spaceId: string): SpaceFocusState {
  const timer = snapshot.focus.state;
  if (timer === null) return { kind: 'ready' };
  const recorded = recordedSpace(snapshot);
  if (recorded === spaceId) return { kind: 'here', timer };
  if (timer.type === 'break') return { kind: 'busy', caption: SPACE_TEXTS.breakRunning };
  const owner = snapshot.spaces.spaces.find((s) => s.id === recorded);
  const name = owner?.name ?? snapshot.spaces.main.name;
  return {
    kind: 'busy',
    caption: `A focus session is running in ${name}. One timer runs at a time; stop it on the Focus page first.`,
  };
}

export function focusTagOf(state: SpaceFocusState): string {
  if (state.kind === 'here') return SPACE_TEXTS.inProgress;
  return state.kind === 'busy' ? SPACE_TEXTS.timerBusy : SPACE_TEXTS.ready;
}

/** A focus start tagged to the space, with the linked task when one is chosen. */
export function spaceStartOperation(spaceId: string, minutes: Minutes, task: string | null): StartTimer {
  const operation: StartTimer = { kind: 'start_timer', timerType: 'focus', minutes, space: spaceId };
  if (task !== null && task !== '') operation.task = task;
  return operation;
}

/** "{m} min" for every focus option. */
export function focusButtons(settings: Settings): { minutes: Minutes; label: string }[] {
  return settings.focus.focusOptions.map((minutes) => ({ minutes, label: `${minutes} min` }));
}

/** "Today {duration}" and "Last 7 days {duration}" of the space's credited focus. */
export function spaceFocusCaption(snapshot: Pick<Snapshot, 'focus' | 'spaces'>, spaceId: string, now: UnixMs) {
  const focus = focusBySpace(snapshot, now);
  return {
    today: `Today ${clockDuration(focus.today[spaceId] ?? 0)}`,
    week: `Last 7 days ${clockDuration(focus.week[spaceId] ?? 0)}`,
  };
}

// ---- Countdowns ----

export interface CountdownItem {
  id: string;
  title: string;
  /** "Finished", "Starts in 3 days" or "12 days left". */
  status: string;
  percent: number;
  progressLabel: string;
  caption: string;
}

export function countdownsTag(space: Space): string {
  return `${space.countdowns.length} TRACKED`;
}

export function countdownItem(countdown: ExtraCountdown, settings: Settings, now: UnixMs): CountdownItem {
  const progress = countdownProgress(countdown, settings, now);
  let status: string;
  if (progress.finished) status = SPACE_TEXTS.finished;
  else if (progress.startsIn > 0) status = `Starts in ${countText(progress.startsIn, 'day')}`;
  else status = `${countText(progress.daysLeft, 'day')} left`;
  return {
    id: countdown.id,
    title: countdown.title,
    status,
    percent: progress.percent,
    progressLabel: `${countdown.title}: ${progress.percent}% elapsed`,
    caption: `${countdown.startDate} → ${countdown.endDate} · ${progress.percent}%`,
  };
}

// ---- Editor ----

/** The spaces file with `space` in the place of the stored space of the same id. */
export function withSpace(file: SpacesFile, space: Space): SpacesFile {
  return { ...file, spaces: file.spaces.map((s) => (s.id === space.id ? space : s)) };
}

export const isDirty = (draft: Space, stored: Space) => JSON.stringify(draft) !== JSON.stringify(stored);

export type DraftCheck = { ok: true; spaces: SpacesFile } | { ok: false; text: string };

/** The spaces file holding the draft, as its checks give it back, or the first problem's text. */
export function checkDraft(file: SpacesFile, draft: Space): DraftCheck {
  const result = check(spacesFileSchema, withSpace(file, draft));
  if (result.ok) return { ok: true, spaces: result.value };
  return { ok: false, text: result.issues[0]?.message || SPACE_TEXTS.checkFields };
}

/** "Tasks that complete a day": an empty or zero entry counts as 1. */
export function completesValue(text: string): number {
  const trimmed = text.trim();
  if (trimmed === '') return 1;
  const n = Number(trimmed);
  if (!Number.isFinite(n)) return 1;
  return n === 0 ? 1 : n;
}

/** The name a countdown row's fields go by: its title, or "countdown {i}" while it has none. */
export function countdownName(countdown: ExtraCountdown, index: number): string {
  const title = countdown.title.trim();
  return title === '' ? `countdown ${index + 1}` : title;
}

export function countdownFieldNames(countdown: ExtraCountdown, index: number) {
  const name = countdownName(countdown, index);
  return {
    title: `Title of countdown ${index + 1}`,
    start: `Start of ${name}`,
    end: `End of ${name}`,
    remove: `Remove ${name}`,
  };
}

/** "c" and the lowest number from count + 1 on that no countdown of the space uses. */
export function nextCountdownId(countdowns: readonly ExtraCountdown[]): string {
  const used = new Set(countdowns.map((c) => c.id));
  let n = countdowns.length + 1;
  while (used.has(`c${n}`)) n += 1;
  return `c${n}`;
}

/** The countdown "Add countdown" appends: "Deadline", from today for 30 days. */
export function newCountdown(countdowns: readonly ExtraCountdown[], now: UnixMs): ExtraCountdown {
  return {
    id: nextCountdownId(countdowns),
    title: SPACE_TEXTS.newCountdownTitle,
    startDate: dateText(now),
    endDate: dateText(addDays(now, 30)),
  };
}

export function saveLabel(space: Space): string {
  return `Save ${space.name} ↗`;
}

export function editTitle(space: Space): string {
  return `Edit ${space.name}`;
}

export function focusTitle(space: Space): string {
  return `${space.name} focus`;
}

// ---- Task manager ----

export function renameQuestion(task: string, to: string, space: Space): string {
  return `Rename “${task}” to “${to.trim()}” across all of ${space.name}'s history?`;
}

export function archiveQuestion(task: string, space: Space): string {
  return `Archive “${task}”? History is kept, but it will no longer count toward ${space.name}'s days.`;
}

export function renameOperation(from: string, to: string, space: Space): RenameTask {
  return { kind: 'rename_task', from, to: to.trim(), space: space.id };
}

export function archiveOperation(task: string, space: Space): ArchiveTask {
  return { kind: 'archive_task', task, space: space.id };
}

/** Whether "Rename…" may ask: a new name that is not blank and not the task's own. */
export function canRename(task: string, to: string): boolean {
  const trimmed = to.trim();
  return trimmed !== '' && trimmed !== task;
}

export type NewTaskPlan = { ok: true; operation: SaveSpaces } | { ok: false; text: string };

/** "Add task +": the stored space (never the draft) with the name appended, or why not. */
export function planNewTask(file: SpacesFile, space: Space, name: string): NewTaskPlan {
  const trimmed = name.trim();
  const { tasks, archivedTasks } = space.habits;
  if (trimmed === '' || tasks.includes(trimmed) || archivedTasks.includes(trimmed)) {
    return { ok: false, text: SPACE_TEXTS.uniqueTask };
  }
  if (tasks.length >= MAX_TASKS) return { ok: false, text: SPACE_TEXTS.taskLimit };
  const grown: Space = { ...space, habits: { ...space.habits, tasks: [...tasks, trimmed] } };
  return { ok: true, operation: { kind: 'save_spaces', spaces: withSpace(file, grown) } };
}

export function archivedText(space: Space): string | null {
  const archived = space.habits.archivedTasks;
  return archived.length === 0 ? null : SPACE_TEXTS.archived + archived.join(', ');
}

// ---- Removal ----

export function removeQuestion(space: Space): string {
  return (
    `Remove the ${space.name} space? Its history file (daily-log-${space.habits.logId}.json) stays in your folder, ` +
    'and creating a space with the same name brings it back.'
  );
}

/** The stored file without the space. */
export function removeOperation(file: SpacesFile, space: Space): SaveSpaces {
  return { kind: 'save_spaces', spaces: { ...file, spaces: file.spaces.filter((s) => s.id !== space.id) } };
}
