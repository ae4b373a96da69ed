// The extra countdowns: the editor's draft (its check, new ids, moves) and the rows of their
// Today card.

import { dateText, shiftDate } from '../calendar';
import { extraCountdownsSchema } from '../feature_records';
import { countdownProgress } from '../grids';
import type { ExtraCountdown, Settings, UnixMs } from '../model';
import { speaksLikeWindows, type Platform } from '../platform';
import { check } from '../schema';

export const MAX_COUNTDOWNS = 12;
export const TITLE_MAX = 120;

export const EDITOR_TEXTS = {
  listLabel: 'Extra countdowns',
  title: 'Title',
  start: 'Start',
  end: 'End',
  up: '↑',
  down: '↓',
  remove: '×',
  add: 'Add countdown',
  save: 'Save countdowns',
  revert: 'Revert',
  saved: 'Saved.',
  unsaved: 'Unsaved changes.',
  newTitle: 'New countdown',
  noTitle: 'Give this countdown a title.',
  noStart: 'Pick a start date.',
  noEnd: 'Pick an end date.',
} as const;

/** The editor's help, one sentence a line; where the countdowns are kept depends on the system. */
export function editorHelp(platform: Platform): string[] {
  return [
    'Extra countdowns appear as a card on Today, under the main countdown, with the days left and how far along you are.',
    speaksLikeWindows(platform)
      ? 'They are kept on this PC only, not in the shared data folder.'
      : 'They live on this Mac only: your phone widgets keep showing just the main countdown.',
    `Up to ${MAX_COUNTDOWNS}.`,
  ];
}

export function countText(n: number): string {
  return `${n} / ${MAX_COUNTDOWNS}`;
}

// ---- Comparing lists ----

/** The list's JSON text, each countdown's keys in one order whatever order it arrived in. */
export function listText(items: readonly ExtraCountdown[]): string {
  return JSON.stringify(
    items.map(({ id, title, startDate, endDate }) => ({ id, title, startDate, endDate })),
  );
}

export function sameList(a: readonly ExtraCountdown[], b: readonly ExtraCountdown[]): boolean {
  return listText(a) === listText(b);
}

// ---- The check ----

export interface DraftCheck {
  /** Each row's message, or null. */
  rows: (string | null)[];
  /** Problems that belong to no one row. */
  general: string[];
  /** The items to save (titles trimmed), or null while the check fails. */
  items: ExtraCountdown[] | null;
}

/**
 * The draft checked as the feature's configuration with the stored `enabled`. A row's message,
 * first match wins: a blank title, no start, no end, else its first problem.
 */
export function checkDraft(draft: readonly ExtraCountdown[], enabled: boolean): DraftCheck {
  const result = check(extraCountdownsSchema, { enabled, items: draft });
  const issues = result.ok ? [] : result.issues;
  const rowIssue = (index: number) =>
    issues.find((issue) => issue.path[0] === 'items' && issue.path[1] === index)?.message ?? null;
  const rows = draft.map((row, index) => {
    if (row.title.trim() === '') return EDITOR_TEXTS.noTitle;
    if (row.startDate === '') return EDITOR_TEXTS.noStart;
    if (row.endDate === '') return EDITOR_TEXTS.noEnd;
    return rowIssue(index);
  });
  const general = issues
    .filter((issue) => !(issue.path[0] === 'items' && typeof issue.path[1] === 'number'))
    .map((issue) => issue.message);
  const ok = result.ok && rows.every((message) => message === null);
  return { rows, general, items: ok && result.ok ? result.value.items : null };
}

/** The name a row goes by in labels: its trimmed title, or "countdown {k}" by position. */
export function rowName(row: Pick<ExtraCountdown, 'title'>, index: number): string {
  const title = row.title.trim();
  return title !== '' ? title : `countdown ${index + 1}`;
}

export function rowLabels(name: string) {
  return {
    title: `Title of ${name}`,
    start: `Start date of ${name}`,
    end: `End date of ${name}`,
    actions: `Actions for ${name}`,
    up: `Move ${name} up`,
    down: `Move ${name} down`,
    remove: `Remove ${name}`,
  };
}

// ---- Changing the draft ----

/** Where new ids come from: the browser's UUIDs when it has them, else plain random numbers. */
export interface IdSource {
  randomUUID?: (() => string) | undefined;
  random: () => number;
}

/** The page's own source: `crypto.randomUUID` only exists in a secure context. */
export function pageIdSource(): IdSource {
  const crypto = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  const uuid = crypto?.randomUUID;
  return {
    randomUUID: typeof uuid === 'function' ? () => uuid.call(crypto) : undefined,
    random: Math.random,
  };
}

function drawId(source: IdSource): string {
  if (source.randomUUID !== undefined) return `c${source.randomUUID().replaceAll('-', '').slice(0, 12)}`;
  return `c${source.random().toString(36).slice(2, 14).padEnd(8, '0')}`;
}

/** "c" and 12 hex digits of a UUID (or up to 12 base-36 characters), free in the draft. */
export function newCountdownId(draft: readonly Pick<ExtraCountdown, 'id'>[], source: IdSource): string {
  const taken = new Set(draft.map((row) => row.id));
  for (;;) {
    const id = drawId(source);
    if (!taken.has(id)) return id;
  }
}

/** The row "Add countdown" appends: today to 30 days on. */
export function newCountdown(draft: readonly ExtraCountdown[], now: UnixMs, source: IdSource): ExtraCountdown {
  const today = dateText(now);
  return { id: newCountdownId(draft, source), title: EDITOR_TEXTS.newTitle, startDate: today, endDate: shiftDate(today, 30) };
}

/** The draft with row `index` moved one place up (-1) or down (+1); unchanged at either end. */
export function moveRow<T>(draft: readonly T[], index: number, step: -1 | 1): T[] {
  const to = index + step;
  const out = [...draft];
  if (index < 0 || index >= out.length || to < 0 || to >= out.length) return out;
  [out[index], out[to]] = [out[to]!, out[index]!];
  return out;
}

export function removeRow<T>(draft: readonly T[], index: number): T[] {
  return draft.filter((_, i) => i !== index);
}

export function editRow(
  draft: readonly ExtraCountdown[], index: number, change: Partial<Omit<ExtraCountdown, 'id'>>,
): ExtraCountdown[] {
  return draft.map((row, i) => (i === index ? { ...row, ...change } : row));
}

/** The status text, else "Unsaved changes." while the draft differs from the stored list. */
export function statusLine(status: string, draft: readonly ExtraCountdown[], stored: readonly ExtraCountdown[]): string {
  if (status !== '') return status;
  return sameList(draft, stored) ? '' : EDITOR_TEXTS.unsaved;
}

// ---- The Today card ----

export const CARD_TEXTS = {
  title: 'More countdowns',
  empty: 'No extra countdowns yet. Add some in Settings → Features.',
  finished: 'Finished',
  notStarted: 'Not started',
  lastDay: 'Last day',
} as const;

export function trackedTag(n: number): string {
  return `${n} TRACKED`;
}

const days = (n: number) => (n === 1 ? 'day' : 'days');

export interface CardRow {
  id: string;
  title: string;
  /** "Finished", "Not started", "Last day" or "{n} day(s) left". */
  state: string;
  /** The large figure of the head: the state for the first three, else the days left. */
  figure: string;
  /** Beside the figure: "day left" or "days left", or null. */
  unit: string | null;
  percent: number;
  barLabel: string;
  elapsed: string;
  /** "starts in {n} day(s) · " before the start, then the dates. */
  dates: string;
}

export function cardRow(countdown: ExtraCountdown, settings: Settings, now: UnixMs): CardRow {
  const p = countdownProgress(countdown, settings, now);
  const named = p.finished
    ? CARD_TEXTS.finished
    : p.startsIn > 0
      ? CARD_TEXTS.notStarted
      : p.daysLeft === 0
        ? CARD_TEXTS.lastDay
        : null;
  const startsIn = p.startsIn > 0 && !p.finished ? `starts in ${p.startsIn} ${days(p.startsIn)} · ` : '';
  return {
    id: countdown.id,
    title: countdown.title,
    state: named ?? `${p.daysLeft} ${days(p.daysLeft)} left`,
    figure: named ?? String(p.daysLeft),
    unit: named === null ? `${days(p.daysLeft)} left` : null,
    percent: p.percent,
    barLabel: `${countdown.title}: ${p.percent}% elapsed`,
    elapsed: `${p.percent}% elapsed`,
    dates: `${startsIn}${countdown.startDate} → ${countdown.endDate}`,
  };
}

export function cardRows(items: readonly ExtraCountdown[], settings: Settings, now: UnixMs): CardRow[] {
  return items.map((countdown) => cardRow(countdown, settings, now));
}
