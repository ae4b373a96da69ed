// The shared settings form and the rest of the Settings page around it: the draft checked like
// the settings file, list fields typed as text, task renames and archiving, a new task, the
// start-fresh captions and the keyboard line. No Preact here.

import type { Issue, Operation, SaveSettings, Settings } from '../model';
import { check } from '../schema';
import { settingsSchema } from '../settings_records';

export const SETTINGS_TEXTS = {
  dayTitle: 'Make it your day',
  dayTag: 'SHARED SETTINGS · v1',
  dayIntro:
    'These settings are shared with the updated phone widgets. Changes are validated before saving. Layout follows the window, not a fixed widget width.',
  stale:
    'Settings changed outside this editor. Reload before editing or saving so another device’s changes are not overwritten.',
  reload: 'Reload settings',
  thresholdsTitle: 'Task focus thresholds',
  thresholdsCaption:
    'Tagged focus minutes automatically check a task at its threshold. Empty disables the link. Task names and history are managed below.',
  save: 'Save shared settings ↗',
  resetDraft: 'Reset draft',
  tasksTitle: 'Tasks, with their history',
  tasksTag: 'ARCHIVE, NEVER ERASE',
  tasksCaption:
    'Save or reset the settings draft before managing tasks. Renames carry past checks, timer tags, and thresholds. Archived tasks stay in the log but no longer count toward completion.',
  rename: 'Rename…',
  archive: 'Archive…',
  newTask: 'New task',
  addTask: 'Add task +',
  uniqueName: 'Choose a new, unique task name.',
  freshTitle: 'Start fresh',
  freshTag: 'SETUP',
  runSetup: 'Run setup again',
  removeSample: 'Remove sample data…',
  removeSampleQuestion:
    'Remove the sample data and start from a blank day? Tasks, history, focus, sleep and spaces in this private folder are moved aside into a sample-data folder.',
  keysTitle: 'Keyboard, not mouse',
  keysCaption:
    'Window shortcuts leave text fields alone. The configurable global shortcut is registered by the desktop app.',
} as const;

/** The longest task name the store keeps. */
export const TASK_NAME_MAX = 120;

/** "dayCompleteMin" → "Day Complete Min": a space before each capital, the first letter capital. */
export function labelOf(key: string): string {
  const spaced = key.replace(/[A-Z]/g, (capital) => ` ${capital}`);
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

export const FIELD_HINTS: Readonly<Record<string, string>> = {
  endDate: 'Required for Countdown; leave Habits empty for a rolling window.',
  logId: 'Stable identifier for the habit log file. Cannot be changed here.',
  dayCompleteMin: 'Tasks needed to complete a day.',
  blockMinutes: 'Partial sessions accumulate into whole blocks.',
  targetBed: 'Empty = target wake minus sleep hours.',
  averageDays: 'Circular average of the latest logged days.',
  rows: 'Legacy grids always have seven rows.',
  gap: 'Square spacing in pixels.',
  minDoneOpacity: 'Brightness at the low end of partial completion.',
};

export type SettingsSection = 'countdown' | 'habits' | 'focus' | 'sleep' | 'appearance';
export const SETTINGS_SECTIONS: readonly SettingsSection[] = ['countdown', 'habits', 'focus', 'sleep', 'appearance'];

/** Kept out of the generic fields: the task manager and the thresholds group edit them. */
const MANAGED_KEYS: readonly string[] = ['tasks', 'archivedTasks', 'focusThresholds'];

export type ListKey = 'focusOptions' | 'breakOptions' | 'longBreakOptions';

export type FieldKind = 'check' | 'list' | 'date' | 'time' | 'number' | 'text';

export interface FieldSpec {
  section: SettingsSection;
  key: string;
  label: string;
  kind: FieldKind;
  value: unknown;
  hint: string | null;
  readOnly: boolean;
}

export function fieldKind(key: string, value: unknown): FieldKind {
  if (typeof value === 'boolean') return 'check';
  if (Array.isArray(value)) return 'list';
  if (key.includes('Date')) return 'date';
  if (key === 'targetWake' || key === 'targetBed') return 'time';
  if (typeof value === 'number') return 'number';
  return 'text';
}

/** The fields of one section of the draft, in the record's key order. */
export function sectionFields(settings: Settings, section: SettingsSection): FieldSpec[] {
  const values = settings[section] as unknown as Record<string, unknown>;
  return Object.keys(values)
    .filter((key) => !MANAGED_KEYS.includes(key))
    .map((key) => ({
      section,
      key,
      label: labelOf(key),
      kind: fieldKind(key, values[key]),
      value: values[key],
      hint: FIELD_HINTS[key] ?? null,
      readOnly: key === 'rows' || key === 'logId',
    }));
}

/** A number field's text as the number the draft keeps; an empty field is 0. */
export function numberValue(text: string): number {
  return text.trim() === '' ? 0 : Number(text);
}

/** The draft with one field of one section replaced. */
export function withField(settings: Settings, section: SettingsSection, key: string, value: unknown): Settings {
  return { ...settings, [section]: { ...settings[section], [key]: value } };
}

/** A list field's text as typed, kept by key in the order the fields were first edited. */
export interface ListDraft {
  key: string;
  text: string;
}

export function withListDraft(drafts: readonly ListDraft[], key: string, text: string): ListDraft[] {
  return drafts.some((d) => d.key === key)
    ? drafts.map((d) => (d.key === key ? { key, text } : d))
    : [...drafts, { key, text }];
}

/** What a list field shows: its draft, or the list joined by ", ". */
export function listText(drafts: readonly ListDraft[], key: string, value: readonly unknown[]): string {
  return drafts.find((d) => d.key === key)?.text ?? value.join(', ');
}

/** The task's focus threshold set from its field; an empty field removes the entry. */
export function withThreshold(settings: Settings, task: string, text: string): Settings {
  const { [task]: _old, ...rest } = settings.habits.focusThresholds;
  const focusThresholds = text.trim() === '' ? rest : { ...rest, [task]: Number(text) };
  return { ...settings, habits: { ...settings.habits, focusThresholds } };
}

export function thresholdLabel(task: string): string {
  return `${task} · minutes / day`;
}

/** Every problem as "{path}: {message}", the path's keys joined by "." ("Settings" for none). */
export function problemsText(issues: readonly Issue[]): string {
  return issues
    .map((issue) => `${issue.path.length === 0 ? 'Settings' : issue.path.join('.')}: ${issue.message}`)
    .join(' · ');
}

export type SettingsPlan = { ok: true; settings: Settings } | { ok: false; text: string };

/** The draft with its list drafts read, checked like the settings file. */
export function planSave(draft: Settings, listDrafts: readonly ListDraft[]): SettingsPlan {
  const copy: Settings = structuredClone(draft);
  const focus = copy.focus as unknown as Record<string, unknown>;
  for (const { key, text } of listDrafts) {
    const pieces = text.split(',');
    if (text.trim() === '' || pieces.some((piece) => piece.trim() === '')) {
      return { ok: false, text: `${labelOf(key)}: enter comma-separated whole minutes.` };
    }
    // A piece that is not a number stays NaN here; the schema names it.
    focus[key] = pieces.map((piece) => Number(piece.trim()));
  }
  const result = check(settingsSchema, copy);
  return result.ok ? { ok: true, settings: result.value } : { ok: false, text: problemsText(result.issues) };
}

/** Keys in sorted order, so a store that writes them in another order still reads as the same. */
function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonical);
  if (typeof value !== 'object' || value === null) return value;
  const record = value as Record<string, unknown>;
  return Object.fromEntries(Object.keys(record).sort().map((key) => [key, canonical(record[key])]));
}

/** The settings' JSON text, as the draft's base and for comparing. */
export function settingsText(settings: Settings): string {
  return JSON.stringify(canonical(settings));
}

/** The draft was taken from other settings than the ones stored now. */
export function isStale(baseText: string, stored: Settings): boolean {
  return baseText !== settingsText(stored);
}

/** Unsaved edits: the draft moved from its base, or a list field holds typed text. */
export function hasUnsavedSettings(draft: Settings, baseText: string, listDrafts: readonly ListDraft[]): boolean {
  return listDrafts.length > 0 || settingsText(draft) !== baseText;
}

// ---- Tasks ----

export function canRename(task: string, typed: string): boolean {
  const to = typed.trim();
  return to !== '' && to !== task;
}

export function renameQuestion(task: string, typed: string): string {
  return `Rename “${task}” to “${typed.trim()}” across ALL history and focus tags?`;
}

export function renameOperation(task: string, typed: string): Operation {
  return { kind: 'rename_task', from: task, to: typed.trim() };
}

export function canArchive(tasks: readonly string[]): boolean {
  return tasks.length > 1;
}

export function archiveQuestion(task: string): string {
  return `Archive “${task}”? History is kept, but this task will no longer count toward daily completion.`;
}

export function renameLabel(task: string): string {
  return `New name for ${task}`;
}

export type NewTaskPlan = { ok: true; operation: SaveSettings } | { ok: false; text: string };

/** The stored settings (not the draft) with the new name appended, when it is new. */
export function planNewTask(stored: Settings, typed: string): NewTaskPlan {
  const name = typed.trim();
  const { tasks, archivedTasks } = stored.habits;
  if (name === '' || tasks.includes(name) || archivedTasks.includes(name)) {
    return { ok: false, text: SETTINGS_TEXTS.uniqueName };
  }
  const settings: Settings = structuredClone(stored);
  settings.habits.tasks = [...tasks, name];
  return { ok: true, operation: { kind: 'save_settings', settings } };
}

export function archivedCaption(stored: Settings): string | null {
  const archived = stored.habits.archivedTasks;
  return archived.length === 0 ? null : `Archived: ${archived.join(' · ')}`;
}

// ---- Start fresh ----

export function startFreshCaption(realData: boolean): string {
  const start = 'Walk through tasks, a countdown, spaces and modules again';
  return realData
    ? `${start}. Your connected folder is never cleared from here.`
    : `${start}, or clear the sample data first. Clearing moves the old files into a sample-data folder; nothing is deleted.`;
}

// ---- Keyboard ----

export interface KeyLine {
  keys: string[];
  text: string;
}

/** The keyboard lines for the sidebar's view labels; digits reach the first nine. */
export function keyboardLines(viewLabels: readonly string[]): KeyLine[] {
  const n = Math.min(viewLabels.length, 9);
  const digits = `1–${n}`;
  return [
    { keys: [digits], text: viewLabels.slice(0, n).join(' / ') },
    { keys: ['⌘ / Ctrl', digits], text: 'Same module shortcuts when using a modifier' },
    { keys: ['⌘ / Ctrl', 'Shift', 'Enter'], text: 'Start default focus / stop timer' },
  ];
}

/** Keys shown joined by " + ". */
export function keysText(keys: readonly string[]): string {
  return keys.join(' + ');
}
