// The Overview's figures: one card per space (main first) with today's progress, streak, rate,
// focus time and nearest countdown, the totals over all cards, and the forms under them (a new
// space, the main space's name and colour).

import { addDays, dateText, dayDifference } from '../calendar';
import { isSwitchedOn } from '../gating';
import { habitStatistics } from '../habit_stats';
import type { DailyLog, LocalDate, Snapshot, SpacesFile, SubtaskMap, UnixMs } from '../model';
import { MAIN_SPACE_ID, SUBTASK_SEPARATOR } from '../model';
import { SPACE_VIEW_PREFIX } from '../registry';
import { focusMinutesBySpace, newSpace } from '../spaces';
import type { Platform } from '../platform';

export const OVERVIEW_TEXTS = {
  totalsLabel: 'All spaces today',
  tasksToday: 'Tasks today',
  focusToday: 'Focus today',
  focusWeek: 'Focus, 7 days',
  spaces: 'Spaces',
  focusing: 'FOCUSING',
  subtasks: 'Subtasks',
  streak: 'Streak',
  rate: 'Rate',
  focus: 'Focus',
  newTitle: 'New space',
  newTag: 'WORK · SIDE PROJECT · STUDY',
  newCaption: 'A space has its own task list, history, countdowns and focus time. Sleep stays shared.',
  nameLabel: 'Name',
  namePlaceholder: 'Work',
  create: 'Create space +',
  duplicate: 'A space with that name already exists.',
  mainTag: 'SHARED WITH PHONE',
  mainCaption:
    'Your first space uses the shared settings: its tasks are edited in Settings, and its countdown and focus are the ones the phone shows.',
  colourLabel: 'Colour',
  save: 'Save',
} as const;

/** At most 12 further spaces, 13 with the main one. */
export const MAX_SPACES = 12;
export const SPACE_NAME_MAX = 60;

/** "1h 05m" from an hour on, "45m" below; rounded, never below 0. */
export function clockDuration(minutes: number): string {
  const total = Number.isFinite(minutes) ? Math.max(0, Math.round(minutes)) : 0;
  if (total < 60) return `${total}m`;
  return `${Math.floor(total / 60)}h ${String(total % 60).padStart(2, '0')}m`;
}

/** "1 day", "3 days". */
export function countText(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

export interface Dated {
  title: string;
  startDate: LocalDate;
  endDate: LocalDate;
}

export interface NearestCountdown {
  title: string;
  daysLeft: number;
}

/** The countdown ending first among those ending today or later; none when all have ended. */
export function nearestCountdown(countdowns: readonly Dated[], now: UnixMs): NearestCountdown | null {
  const today = dateText(now);
  let best: Dated | null = null;
  for (const c of countdowns) {
    if (c.endDate < today) continue;
    if (best === null || c.endDate < best.endDate) best = c;
  }
  return best === null ? null : { title: best.title, daysLeft: Math.max(0, dayDifference(best.endDate, now)) };
}

/**
 * The space of the running focus session: the one recorded for its start while it exists, else
 * main; null without a focus session (a break belongs to no space).
 */
export function runningSpace(snapshot: Pick<Snapshot, 'focus' | 'spaces'>): string | null {
  const timer = snapshot.focus.state;
  if (timer === null || timer.type !== 'focus') return null;
  const tagged = snapshot.spaces.focus[String(timer.start)]?.space;
  return tagged !== undefined && snapshot.spaces.spaces.some((s) => s.id === tagged) ? tagged : MAIN_SPACE_ID;
}

export interface SpaceCard {
  id: string;
  name: string;
  color: string;
  title: string;
  tasks: number;
  todayDone: number;
  subtasksTotal: number;
  subtasksDone: number;
  currentStreak: number;
  percent: number;
  focusToday: number;
  focusWeek: number;
  countdown: NearestCountdown | null;
  running: boolean;
}

/** A card, or the sentence of the computation that refused its space's data. */
export type CardResult =
  | { ok: true; card: SpaceCard }
  | { ok: false; id: string; name: string; color: string; text: string };

function subtaskCounts(tasks: readonly string[], subtasks: SubtaskMap, log: DailyLog, today: LocalDate) {
  const done = new Set(log[today] ?? []);
  let total = 0;
  let ticked = 0;
  for (const task of tasks) {
    for (const sub of subtasks[task] ?? []) {
      total += 1;
      if (done.has(task + SUBTASK_SEPARATOR + sub)) ticked += 1;
    }
  }
  return { total, ticked };
}

interface Source {
  id: string;
  name: string;
  color: string;
  title: string;
  list: { startDate: LocalDate; endDate: LocalDate | ''; tasks: string[]; dayCompleteMin: number };
  subtasks: SubtaskMap;
  log: DailyLog;
  countdowns: Dated[];
}

function sources(snapshot: Snapshot): Source[] {
  const { settings, spaces, preferences } = snapshot;
  const features = preferences.features;
  const mainCountdowns: Dated[] = [
    ...(isSwitchedOn(features, 'countdown') ? [settings.countdown] : []),
    ...features.extraCountdowns.items,
  ];
  return [
    {
      id: MAIN_SPACE_ID,
      name: spaces.main.name,
      color: spaces.main.color,
      title: settings.habits.title,
      list: settings.habits,
      subtasks: spaces.main.subtasks,
      log: snapshot.dailyLog,
      countdowns: mainCountdowns,
    },
    ...spaces.spaces.map((space) => ({
      id: space.id,
      name: space.name,
      color: space.color,
      title: space.habits.title,
      list: space.habits,
      subtasks: space.subtasks,
      log: snapshot.spaceLogs[space.id] ?? {},
      countdowns: space.countdowns,
    })),
  ];
}

/** The focus minutes of every space today and over the seven days ending today. */
export function focusBySpace(snapshot: Pick<Snapshot, 'focus' | 'spaces'>, now: UnixMs) {
  const today = dateText(now);
  const weekStart = dateText(addDays(now, -6));
  return {
    today: focusMinutesBySpace(snapshot.focus, snapshot.spaces, today, today),
    week: focusMinutesBySpace(snapshot.focus, snapshot.spaces, weekStart, today),
  };
}

function computeCards(snapshot: Snapshot, now: UnixMs): CardResult[] {
  const today = dateText(now);
  let focus: ReturnType<typeof focusBySpace> | null = null;
  let focusProblem: string | null = null;
  try {
    focus = focusBySpace(snapshot, now);
  } catch (error) {
    focusProblem = failure(error);
  }
  const running = runningSpace(snapshot);
  return sources(snapshot).map((source): CardResult => {
    const { id, name, color } = source;
    try {
      if (focus === null) throw new Error(focusProblem ?? '');
      const stats = habitStatistics(source.log, source.list, now);
      const subtasks = subtaskCounts(source.list.tasks, source.subtasks, source.log, today);
      return {
        ok: true,
        card: {
          id,
          name,
          color,
          title: source.title,
          tasks: source.list.tasks.length,
          todayDone: stats.todayDone,
          subtasksTotal: subtasks.total,
          subtasksDone: subtasks.ticked,
          currentStreak: stats.currentStreak,
          percent: stats.percent,
          focusToday: focus.today[id] ?? 0,
          focusWeek: focus.week[id] ?? 0,
          countdown: nearestCountdown(source.countdowns, now),
          running: running === id,
        },
      };
    } catch (error) {
      return { ok: false, id, name, color, text: failure(error) };
    }
  });
}

function failure(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// The cards change only with the data they read and the date, so a tick (and a return to the
// view the same day) reuses the last ones.
let memo: { parts: readonly unknown[]; date: LocalDate; cards: CardResult[] } | null = null;

/** Every space's card, main first, then the spaces in file order. */
export function overviewCards(snapshot: Snapshot, now: UnixMs): CardResult[] {
  const date = dateText(now);
  const parts = [
    snapshot.settings.habits, snapshot.settings.countdown, snapshot.dailyLog, snapshot.focus,
    snapshot.spaces, snapshot.spaceLogs, snapshot.preferences.features,
  ];
  if (memo !== null && memo.date === date && parts.every((part, i) => part === memo!.parts[i])) {
    return memo.cards;
  }
  const cards = computeCards(snapshot, now);
  memo = { parts, date, cards };
  return cards;
}

export interface Totals {
  done: number;
  tasks: number;
  focusToday: number;
  focusWeek: number;
  spaces: number;
}

/** The sums over the cards that could be computed, and the number of all cards. */
export function overviewTotals(cards: readonly CardResult[]): Totals {
  const totals: Totals = { done: 0, tasks: 0, focusToday: 0, focusWeek: 0, spaces: cards.length };
  for (const result of cards) {
    if (!result.ok) continue;
    totals.done += result.card.todayDone;
    totals.tasks += result.card.tasks;
    totals.focusToday += result.card.focusToday;
    totals.focusWeek += result.card.focusWeek;
  }
  return totals;
}

export interface CardTexts {
  /** todayDone / tasks, 0 without tasks. */
  fraction: number;
  /** Rounded per cent of tasks done today. */
  percent: number;
  percentText: string;
  ofToday: string;
  progressLabel: string;
  facts: { term: string; value: string }[];
  countdown: { title: string; left: string } | null;
  openLabel: string;
}

export function cardTexts(card: SpaceCard): CardTexts {
  const fraction = card.tasks > 0 ? Math.min(1, card.todayDone / card.tasks) : 0;
  const percent = card.tasks > 0 ? Math.round((card.todayDone / card.tasks) * 100) : 0;
  const facts: { term: string; value: string }[] = [];
  if (card.subtasksTotal > 0) {
    facts.push({ term: OVERVIEW_TEXTS.subtasks, value: `${card.subtasksDone} / ${card.subtasksTotal}` });
  }
  facts.push(
    { term: OVERVIEW_TEXTS.streak, value: `${card.currentStreak}d` },
    { term: OVERVIEW_TEXTS.rate, value: `${card.percent}%` },
    { term: OVERVIEW_TEXTS.focus, value: `${clockDuration(card.focusToday)} · ${clockDuration(card.focusWeek)}/wk` },
  );
  return {
    fraction,
    percent,
    percentText: `${percent}%`,
    ofToday: ` / ${card.tasks} today`,
    progressLabel: `${card.name}: ${card.todayDone} of ${card.tasks} tasks done today`,
    facts,
    countdown:
      card.countdown === null ? null : { title: card.countdown.title, left: `${countText(card.countdown.daysLeft, 'day')} left` },
    openLabel: `Open ${card.name} →`,
  };
}

/** Where a card's button leads: Habits (or Today with the module off) for main, else the space. */
export function openTarget(id: string, snapshot: Pick<Snapshot, 'preferences'>): string {
  if (id !== MAIN_SPACE_ID) return SPACE_VIEW_PREFIX + id;
  return isSwitchedOn(snapshot.preferences.features, 'habits') ? 'Habits' : 'Today';
}

/** "{further spaces + 1} / 13". */
export function spaceCount(file: SpacesFile): string {
  return `${file.spaces.length + 1} / ${MAX_SPACES + 1}`;
}

/** The caption's second sentence, worded for the platform. */
export function newSpaceNote(platform: Platform, mainName: string): string {
  return platform === 'mac'
    ? `Spaces live on this Mac and in your shared folder; the phone widgets keep showing your ${mainName} space.`
    : 'Spaces live in your data folder, so a computer that shares it sees them too.';
}

export type NewSpacePlan =
  | { kind: 'nothing' }
  | { kind: 'problem'; text: string }
  | { kind: 'create'; id: string; spaces: SpacesFile };

/**
 * What "Create space +" does with `name`: nothing for a blank name or a full file, the message
 * for a further space of that name in any letter case, else the stored file with the new space
 * (id and log id free, the main list's log id included) at its end.
 */
export function planNewSpace(snapshot: Pick<Snapshot, 'spaces' | 'settings'>, name: string, now: UnixMs): NewSpacePlan {
  const trimmed = name.trim();
  const file = snapshot.spaces;
  if (trimmed === '' || file.spaces.length >= MAX_SPACES) return { kind: 'nothing' };
  const folded = trimmed.toLowerCase();
  if (file.spaces.some((s) => s.name.trim().toLowerCase() === folded)) {
    return { kind: 'problem', text: OVERVIEW_TEXTS.duplicate };
  }
  const space = newSpace(file, trimmed, dateText(now), { mainLogId: snapshot.settings.habits.logId });
  return { kind: 'create', id: space.id, spaces: { ...file, spaces: [...file.spaces, space] } };
}

/** Whether the main space form has something to save. */
export function mainSpaceChanged(file: SpacesFile, name: string, color: string): boolean {
  const trimmed = name.trim();
  if (trimmed === '') return false;
  return trimmed !== file.main.name || color.toLowerCase() !== file.main.color.toLowerCase();
}

/** The stored file with the main space's name and colour replaced. */
export function mainSpaceSaved(file: SpacesFile, name: string, color: string): SpacesFile {
  return { ...file, main: { ...file.main, name: name.trim(), color } };
}
