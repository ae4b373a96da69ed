// The setup wizard's steps: their texts, the drafts each step loads from the snapshot, and the
// writes each step's action plans. Every plan is computed whole before anything is sent, from
// the stored records of the snapshot current when the action starts.

import { addDays, dateText } from '../calendar';
import type {
  Features, ModuleKey, Operation, Preferences, Settings, Snapshot, SpacesFile, UnixMs,
} from '../model';
import { speaksLikeWindows, type Platform } from '../platform';
import { settingsSchema } from '../records';
import { check } from '../schema';
import { newSpace } from '../spaces';

export const STEPS = ['Welcome', 'Tasks', 'Countdown', 'Spaces', 'Modules', 'Done'] as const;
export type Step = (typeof STEPS)[number];

export const HEADINGS: Readonly<Record<Step, string>> = {
  Welcome: 'Welcome to Orvane.',
  Tasks: 'Your daily tasks',
  Countdown: 'A countdown',
  Spaces: 'Spaces for each part of life',
  Modules: 'What to show',
  Done: 'You are set.',
};

export const LIMITS = {
  rows: 12,
  task: 100,
  listName: 120,
  countdownTitle: 120,
  mainSpace: 60,
  otherSpaces: 200,
  spaces: 12,
  minHours: 4,
  maxHours: 12,
  hoursStep: 0.5,
} as const;

export const TEXTS = {
  progress: 'Setup steps',
  skipSetup: 'Skip setup',
  back: '← Back',
  skipStep: 'Skip step',
  getStarted: 'Get started →',
  saveContinue: 'Save & continue →',
  finish: 'Start my day ↗',
  welcome:
    'Orvane shows your day in small squares: a short task list, a countdown to something that matters, focus time and a sleep rhythm. Setup takes about a minute, and you can change everything later in Settings.',
  startBlank: ' Start blank?',
  removeSample: 'Remove sample data…',
  tasksIntro: 'What do you want to do most days? Keep it short: three to five small things work well.',
  listName: 'List name',
  addTask: 'Add a task +',
  removeRow: '×',
  dayDone: 'A day counts as done after',
  dayDoneUnit: 'task(s)',
  subtaskHint: 'Tasks can have subtasks too: use the small + next to a task on Today.',
  noTasks: 'Add at least one task.',
  sameTasks: 'Each task needs a different name.',
  archivedName: 'One of those names belongs to an archived task. Pick another.',
  checkTasks: 'Check the tasks.',
  countdownIntro: 'Count down to something: a launch, a trip, the end of term. Each square is one day.',
  countdownTitle: 'What are you counting down to?',
  from: 'From',
  until: 'Until',
  quickLengths: 'Quick lengths',
  badCountdown: 'Give the countdown a title and an end date after its start.',
  spacesIntro:
    'Keep work and personal life apart: each space has its own tasks, countdowns and focus time, and the Overview page shows them side by side. You can add spaces later too.',
  firstSpace: 'Your first space is called',
  addSpaces: 'Add spaces',
  otherSpaces: 'Other spaces (comma separated)',
  otherPlaceholder: 'Freelance, Band',
  modulesIntro: 'Pick what you want to see. Switched-off modules keep their data and can come back any time.',
  wake: 'I want to wake at',
  hours: 'Hours of sleep',
  badSleep: 'Check the wake time and hours of sleep.',
  doneIntro: 'That is it. A few things you can turn on later:',
} as const;

export const PLACEHOLDER_TASK = 'First habit';
export const SUGGESTED_SPACES = ['Work', 'Study', 'Side project', 'Fitness'] as const;

export const QUICK_LENGTHS: readonly { label: string; days: number }[] = [
  { label: '30 days', days: 30 },
  { label: '100 days', days: 100 },
  { label: 'A year', days: 365 },
];

export const MODULE_SWITCHES: readonly { key: ModuleKey; label: string; description: string }[] = [
  { key: 'habits', label: 'Tasks', description: 'The daily checklist and its history.' },
  { key: 'countdown', label: 'Countdown', description: 'Days left until your date, one square each.' },
  { key: 'focus', label: 'Focus', description: 'A timer that counts whole minutes of focus.' },
  { key: 'sleep', label: 'Sleep', description: 'Wake and bed times, and how much day is left.' },
];

/** Where the browser demo keeps its data; the wizard words its callout for it. */
const DEMO_FOLDER_PREFIX = 'Browser memory';

/** The next step; Done stays Done. */
export function nextStep(step: Step): Step {
  return STEPS[Math.min(STEPS.indexOf(step) + 1, STEPS.length - 1)]!;
}

export function previousStep(step: Step): Step {
  return STEPS[Math.max(STEPS.indexOf(step) - 1, 0)]!;
}

/** The main list is still only the placeholder task a new folder starts with. */
export function isPlaceholderList(tasks: readonly string[]): boolean {
  return tasks.length === 1 && tasks[0] === PLACEHOLDER_TASK;
}

/** The placeholder of task row `index` (from 0). */
export function taskPlaceholder(index: number): string {
  return ['Read 20 pages', 'Move for 30 minutes', 'Plan tomorrow'][index] ?? 'Another task';
}

// ---- Welcome ----

function inDemo(snapshot: Snapshot): boolean {
  return snapshot.preferences.dataFolder.startsWith(DEMO_FOLDER_PREFIX);
}

/**
 * The callout's first sentence while the folder already holds something and is not a real
 * shared folder; null otherwise.
 */
export function welcomeCallout(snapshot: Snapshot, platform: Platform): string | null {
  if (snapshot.preferences.realData) return null;
  const holdsData =
    !isPlaceholderList(snapshot.settings.habits.tasks) ||
    Object.keys(snapshot.dailyLog).length > 0 ||
    snapshot.spaces.spaces.length > 0;
  if (!holdsData) return null;
  if (inDemo(snapshot)) return 'This demo is filled with sample tasks and history.';
  const machine = speaksLikeWindows(platform) ? 'PC' : 'Mac';
  return `This ${machine} has tasks and history in it already, perhaps sample data from an earlier version.`;
}

export function resetQuestion(snapshot: Snapshot): string {
  return inDemo(snapshot)
    ? 'Clear the demo data and start from a blank day? It is only in this tab.'
    : 'Clear the sample data and start from a blank day? The old files are moved to a sample-data folder, not deleted.';
}

// ---- Tasks ----

export interface TasksDraft {
  rows: string[];
  title: string;
  /** The day minimum as typed. */
  minimum: string;
}

export function tasksDraft(settings: Settings): TasksDraft {
  const habits = settings.habits;
  return {
    rows: isPlaceholderList(habits.tasks) ? ['', '', ''] : [...habits.tasks],
    title: habits.title,
    minimum: String(habits.dayCompleteMin),
  };
}

/** The rows trimmed, empty ones dropped. */
export function filledRows(rows: readonly string[]): string[] {
  return rows.map((row) => row.trim()).filter((row) => row !== '');
}

/** The typed day minimum as a whole number; an empty, zero or unreadable entry is 1. */
export function typedMinimum(text: string): number {
  const n = Math.floor(Number(text));
  return Number.isFinite(n) && n >= 1 ? n : 1;
}

export type Plan = { error: string } | { operations: Operation[] };

/**
 * The Tasks step's writes: removed tasks renamed to added ones pairwise, those left over
 * archived, then the whole settings with the new list.
 */
export function planTasks(settings: Settings, draft: TasksDraft): Plan {
  const tasks = filledRows(draft.rows);
  if (tasks.length === 0) return { error: TEXTS.noTasks };
  if (new Set(tasks).size !== tasks.length) return { error: TEXTS.sameTasks };
  const habits = settings.habits;
  if (tasks.some((task) => habits.archivedTasks.includes(task))) return { error: TEXTS.archivedName };

  const removed = habits.tasks.filter((task) => !tasks.includes(task));
  const added = tasks.filter((task) => !habits.tasks.includes(task));
  const renames = removed.slice(0, added.length).map((from, i) => ({ from, to: added[i]! }));
  const archived = removed.slice(added.length);

  const thresholds: Record<string, number> = {};
  for (const [task, minutes] of Object.entries(habits.focusThresholds)) {
    const key = renames.find((rename) => rename.from === task)?.to ?? task;
    if (tasks.includes(key)) thresholds[key] = minutes;
  }
  const title = draft.title.trim();
  const final: Settings = {
    ...settings,
    habits: {
      ...habits,
      title: title === '' ? habits.title : title,
      tasks,
      archivedTasks: [...habits.archivedTasks, ...archived.filter((task) => !habits.archivedTasks.includes(task))],
      dayCompleteMin: Math.min(typedMinimum(draft.minimum), tasks.length),
      focusThresholds: thresholds,
    },
  };
  const checked = check(settingsSchema, final);
  if (!checked.ok) return { error: checked.issues[0]?.message || TEXTS.checkTasks };

  return {
    operations: [
      ...renames.map(({ from, to }): Operation => ({ kind: 'rename_task', from, to })),
      ...archived.map((task): Operation => ({ kind: 'archive_task', task })),
      { kind: 'save_settings', settings: final },
    ],
  };
}

// ---- Countdown ----

export interface CountdownDraft {
  title: string;
  startDate: string;
  endDate: string;
}

export function countdownDraft(settings: Settings): CountdownDraft {
  const { title, startDate, endDate } = settings.countdown;
  return { title, startDate, endDate };
}

/** From today to today plus `days`. */
export function quickLength(now: UnixMs, days: number): Pick<CountdownDraft, 'startDate' | 'endDate'> {
  return { startDate: dateText(now), endDate: dateText(addDays(now, days)) };
}

export function planCountdown(settings: Settings, draft: CountdownDraft): Plan {
  const final: Settings = {
    ...settings,
    countdown: { startDate: draft.startDate, endDate: draft.endDate, title: draft.title.trim() },
  };
  if (!check(settingsSchema, final).ok) return { error: TEXTS.badCountdown };
  return { operations: [{ kind: 'save_settings', settings: final }] };
}

// ---- Spaces ----

export interface SpacesDraft {
  mainName: string;
  chosen: string[];
  others: string;
}

export function spacesDraft(file: SpacesFile): SpacesDraft {
  return { mainName: file.main.name, chosen: [], others: '' };
}

/** The suggestions no further space has as its exact name. */
export function offeredSuggestions(file: SpacesFile): string[] {
  return SUGGESTED_SPACES.filter((name) => !file.spaces.some((space) => space.name === name));
}

/** "Already set up: A, B." while further spaces exist; null otherwise. */
export function existingSpacesHint(file: SpacesFile): string | null {
  if (file.spaces.length === 0) return null;
  return `Already set up: ${file.spaces.map((space) => space.name).join(', ')}.`;
}

/**
 * The names of the spaces to add: the chosen suggestions (in the order offered) and the typed
 * ones, trimmed; repeats dropped ignoring letter case (the first kept), and so are names of
 * spaces that already exist. One space is never made twice under two spellings.
 */
export function newSpaceNames(file: SpacesFile, draft: Pick<SpacesDraft, 'chosen' | 'others'>): string[] {
  const chosen = SUGGESTED_SPACES.filter((name) => draft.chosen.includes(name));
  const typed = draft.others.split(',');
  const taken = new Set(file.spaces.map((space) => space.name.trim().toLowerCase()));
  const names: string[] = [];
  for (const raw of [...chosen, ...typed]) {
    const name = raw.trim();
    const folded = name.toLowerCase();
    if (name === '' || taken.has(folded)) continue;
    taken.add(folded);
    names.push(name);
  }
  return names;
}

/**
 * The Spaces step's one write: the main space renamed and a new space per name, up to the limit
 * of further spaces; no write at all when nothing changes.
 */
export function planSpaces(snapshot: Pick<Snapshot, 'settings' | 'spaces'>, draft: SpacesDraft, now: UnixMs): Plan {
  const file = snapshot.spaces;
  const mainLogId = snapshot.settings.habits.logId;
  const typedMain = draft.mainName.trim();
  const mainName = typedMain === '' ? file.main.name : typedMain;
  let next: SpacesFile = { ...file, main: { ...file.main, name: mainName }, spaces: [...file.spaces] };
  const today = dateText(now);
  for (const name of newSpaceNames(file, draft)) {
    if (next.spaces.length >= LIMITS.spaces) break;
    next = { ...next, spaces: [...next.spaces, newSpace(next, name, today, { mainLogId })] };
  }
  if (mainName === file.main.name && next.spaces.length === file.spaces.length) return { operations: [] };
  return { operations: [{ kind: 'save_spaces', spaces: next }] };
}

// ---- Modules ----

export interface ModulesDraft {
  switches: Record<ModuleKey, boolean>;
  wake: string;
  /** Hours of sleep as typed. */
  hours: string;
}

export function modulesDraft(snapshot: Snapshot): ModulesDraft {
  const features = snapshot.preferences.features;
  const sleep = snapshot.settings.sleep;
  return {
    switches: { habits: features.habits, countdown: features.countdown, focus: features.focus, sleep: features.sleep },
    wake: sleep.targetWake,
    hours: String(sleep.sleepHours),
  };
}

/** Hours of sleep as typed: empty or zero is 8; kept to 4..12 in half hours. */
export function typedHours(text: string): number {
  const n = Number(text);
  if (text.trim() === '' || !Number.isFinite(n) || n === 0) return 8;
  const halves = Math.round(n / LIMITS.hoursStep) * LIMITS.hoursStep;
  return Math.min(LIMITS.maxHours, Math.max(LIMITS.minHours, halves));
}

export interface ModulesPlan {
  preferences: Preferences;
  /** After the preferences: the settings to send, none, or the message that stops the step. */
  settings: Settings | null | { error: string };
}

export function planModules(snapshot: Snapshot, draft: ModulesDraft): ModulesPlan {
  const stored = snapshot.preferences;
  const features: Features = { ...stored.features, ...draft.switches };
  const preferences: Preferences = { ...stored, features };
  if (!draft.switches.sleep) return { preferences, settings: null };
  const sleep = snapshot.settings.sleep;
  const hours = typedHours(draft.hours);
  if (draft.wake === sleep.targetWake && hours === sleep.sleepHours) return { preferences, settings: null };
  const settings: Settings = { ...snapshot.settings, sleep: { ...sleep, targetWake: draft.wake, sleepHours: hours } };
  if (!check(settingsSchema, settings).ok) return { preferences, settings: { error: TEXTS.badSleep } };
  return { preferences, settings };
}

// ---- Done ----

export interface Tip {
  lead: string;
  text: string;
}

/** The Done step's tips; Linux reads the Windows ones. */
export function doneTips(platform: Platform): Tip[] {
  const own: Tip[] = speaksLikeWindows(platform)
    ? [
        {
          lead: 'Google Drive.',
          text: ' Settings → On this PC → “Use a Google Drive folder” keeps your data in Google Drive, so your other computers can share it.',
        },
        {
          lead: 'Google Calendar and Tasks.',
          text: ' Settings → Features → Deadline Radar shows upcoming events and tasks with a due date once you sign in with Google.',
        },
      ]
    : [
        {
          lead: 'Your iPhone.',
          text: ' Settings → On this Mac → “Use my iPhone’s Scriptable folder” shares tasks with the phone widgets.',
        },
        {
          lead: 'Calendars.',
          text: ' Settings → Features → Deadline Radar shows upcoming events from the calendars on this Mac (iCloud and any account added there) and, if you sign in, Google Calendar and Google Tasks.',
        },
      ];
  return [...own, { lead: 'Spaces.', text: ' The Overview page shows every space and lets you add more.' }];
}

/** Finishing: the stored preferences with setup marked done. */
export function finishedPreferences(snapshot: Snapshot): Preferences {
  return { ...snapshot.preferences, setupDone: true };
}

/**
 * Sends each write after the previous one answered; stops at the first that fails. True when
 * every one succeeded.
 */
export async function sendInOrder(sends: readonly (() => Promise<boolean>)[]): Promise<boolean> {
  for (const send of sends) {
    if (!(await send())) return false;
  }
  return true;
}
