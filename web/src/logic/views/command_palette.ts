// The command palette's commands, built from the snapshot; their ranking against what the user
// types; the key that opens it; and the moves of its selection. No Preact and no DOM here: an
// action is a description the overlay carries out.

import { dateText } from '../calendar';
import { isSwitchedOn } from '../gating';
import type { Operation, Preferences, Snapshot, ThemeMode } from '../model';
import type { SidebarView } from '../registry';

export type CommandAction =
  | { kind: 'navigate'; view: string }
  | { kind: 'run'; operation: Operation }
  /** A focus start: the bedtime guard may ask first. */
  | { kind: 'startFocus'; operation: Operation }
  | { kind: 'preferences'; preferences: Preferences };

export interface CommandItem {
  /** Unique in one list. */
  id: string;
  title: string;
  group: string;
  hint?: string;
  /** One text of words. */
  keywords?: string;
  disabled?: boolean;
  action: CommandAction;
}

export const PALETTE_TEXTS = {
  dialog: 'Command palette',
  search: 'Search commands',
  placeholder: 'Type a command…',
  close: 'esc',
  closeLabel: 'Close command palette',
  list: 'Commands',
  empty: 'No matching commands.',
  footer: ['↑↓ choose', '↵ run', 'esc close'],
} as const;

export interface CommandSource {
  snapshot: Snapshot;
  now: number;
  busy: boolean;
  /** The sidebar's views, in order. */
  views: readonly SidebarView[];
  /** The appearance the theme button would switch to. */
  nextTheme: Exclude<ThemeMode, 'auto'>;
}

/** Every command the palette offers now, in the order they are listed. */
export function buildCommands({ snapshot, now, busy, views, nextTheme }: CommandSource): CommandItem[] {
  const features = snapshot.preferences.features;
  const commands: CommandItem[] = views.map((view) => ({
    id: `go:${view.id}`,
    title: `Go to ${view.label}`,
    group: 'Navigate',
    keywords: `open show view page ${view.description}`,
    action: { kind: 'navigate', view: view.id },
  }));
  const writes: CommandItem[] = [];

  if (isSwitchedOn(features, 'focus')) {
    const timer = snapshot.focus.state;
    if (timer !== null) {
      writes.push({
        id: 'focus:stop',
        title: 'Stop timer',
        group: 'Focus',
        hint: timer.type === 'focus' ? 'Counts whole minutes' : 'Break',
        keywords: 'end cancel finish pause break session',
        action: { kind: 'run', operation: { kind: 'stop_timer' } },
      });
    } else {
      for (const minutes of snapshot.settings.focus.focusOptions) {
        writes.push({
          id: `focus:start:${minutes}`,
          title: `Start focus · ${minutes} min`,
          group: 'Focus',
          keywords: 'begin timer session pomodoro',
          action: { kind: 'startFocus', operation: { kind: 'start_timer', timerType: 'focus', minutes } },
        });
      }
    }
  }

  if (isSwitchedOn(features, 'habits')) {
    const today = dateText(now);
    const done = new Set(snapshot.dailyLog[today] ?? []);
    for (const task of snapshot.settings.habits.tasks) {
      const isDone = done.has(task);
      writes.push({
        id: `habit:${task}`,
        title: `Toggle habit · ${task}`,
        group: 'Habits',
        hint: isDone ? 'Done today' : 'Not done today',
        keywords: 'task check tick complete undo',
        action: { kind: 'run', operation: { kind: 'set_task', date: today, task, done: !isDone } },
      });
    }
  }

  if (isSwitchedOn(features, 'sleep')) {
    // The store takes whole milliseconds.
    const timestamp = Math.round(now);
    writes.push(
      {
        id: 'sleep:wake',
        title: 'Log wake now',
        group: 'Sleep',
        keywords: 'woke up morning',
        action: { kind: 'run', operation: { kind: 'log_sleep', entry: 'wake', timestamp } },
      },
      {
        id: 'sleep:bed',
        title: 'Log bed now',
        group: 'Sleep',
        keywords: 'bedtime going to bed night',
        action: { kind: 'run', operation: { kind: 'log_sleep', entry: 'bed', timestamp } },
      },
    );
  }

  writes.push({
    id: 'theme:toggle',
    title: `Switch to ${nextTheme} appearance`,
    group: 'App',
    keywords: 'theme dark light mode toggle',
    action: { kind: 'preferences', preferences: { ...snapshot.preferences, themeMode: nextTheme } },
  });
  for (const command of writes) command.disabled = busy;

  commands.push(...writes, {
    id: 'app:updates',
    title: 'Check for updates',
    group: 'App',
    hint: 'Opens Settings',
    keywords: 'upgrade version release',
    action: { kind: 'navigate', view: 'Settings' },
  });
  return commands;
}

// ---- Ranking ----

const NO_MATCH = -1;

/**
 * The score of one lower-case word in one lower-case text: an occurrence scores 100 at the start
 * of a word, 60 after a letter or digit, less a tenth per character before it (at most 4); with
 * `fuzzy`, a word of two or more characters found as a subsequence scores 30 less the characters
 * skipped between its first and last letter (at least 1). No match is negative.
 */
export function wordScore(word: string, text: string, fuzzy: boolean): number {
  const at = text.indexOf(word);
  if (at >= 0) {
    const inWord = at !== 0 && /[a-z0-9]/.test(text[at - 1]!);
    return (inWord ? 60 : 100) - 0.1 * Math.min(at, 40);
  }
  if (!fuzzy || word.length < 2) return NO_MATCH;
  let from = 0;
  let first = -1;
  let last = -1;
  for (const letter of word) {
    const found = text.indexOf(letter, from);
    if (found < 0) return NO_MATCH;
    if (first < 0) first = found;
    last = found;
    from = found + letter.length;
  }
  const skipped = last - first + 1 - word.length;
  return Math.max(1, 30 - skipped);
}

/** The command's score for the query's words; negative when a word matches nowhere. */
export function commandScore(command: CommandItem, words: readonly string[]): number {
  const title = command.title.toLowerCase();
  const rest = `${command.group} ${command.hint ?? ''} ${command.keywords ?? ''}`.toLowerCase();
  let total = 0;
  for (const word of words) {
    const score = Math.max(wordScore(word, title, true), wordScore(word, rest, false) / 2);
    if (score < 0) return NO_MATCH;
    total += score;
  }
  return total;
}

/** The query's words: lower case, split at white space, empty ones dropped. */
export function queryWords(query: string): string[] {
  return query.toLowerCase().split(/\s+/).filter((word) => word !== '');
}

/**
 * The commands that match every word of the query, best first; equal scores keep the built
 * order. A blank query gives every command as built.
 */
export function filterCommands(commands: readonly CommandItem[], query: string): CommandItem[] {
  const words = queryWords(query);
  if (words.length === 0) return [...commands];
  return commands
    .map((command, order) => ({ command, order, score: commandScore(command, words) }))
    .filter((entry) => entry.score >= 0)
    .sort((a, b) => b.score - a.score || a.order - b.order)
    .map((entry) => entry.command);
}

// ---- The palette key ----

/** The navigator fields the Mac-like test reads. */
export interface NavigatorLike {
  platform?: string;
  userAgent?: string;
}

/**
 * Mac-like: the platform text (or, when it is empty, the user-agent text) names a Mac, an
 * iPhone or an iPad. Apart from the Mac and Windows wording of the page's texts.
 */
export function isMacLike(navigator: NavigatorLike | null | undefined): boolean {
  if (navigator === null || navigator === undefined) return false;
  const platform = typeof navigator.platform === 'string' ? navigator.platform : '';
  const text = platform !== '' ? platform : typeof navigator.userAgent === 'string' ? navigator.userAgent : '';
  return text.includes('Mac') || text.includes('iPhone') || text.includes('iPad');
}

export interface PaletteKeyEvent {
  key: string;
  /** The physical key ("KeyK"). */
  code: string;
  altKey: boolean;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  repeat: boolean;
  isComposing: boolean;
}

/**
 * K with Command (Super on Linux and Windows), or with Control where the platform is not
 * Mac-like; never with Alt or Shift, nor inside a composition. Where K types a letter of another
 * script, the physical key counts.
 */
export function isPaletteKey(event: PaletteKeyEvent, macLike: boolean): boolean {
  if (event.altKey || event.shiftKey || event.isComposing) return false;
  if (!(event.metaKey || (event.ctrlKey && !macLike))) return false;
  if (event.key === 'k' || event.key === 'K') return true;
  // A Latin letter other than K is K's place on another layout (Dvorak's T): not ours.
  return event.code === 'KeyK' && !/^[a-z]$/i.test(event.key);
}

/**
 * What a key press does: `ignore` it (not the palette key, or another dialog is open), `swallow`
 * it (the palette key held down: its default is prevented, nothing changes) or `toggle`.
 */
export function paletteKeyAction(
  event: PaletteKeyEvent, macLike: boolean, otherDialogOpen: () => boolean,
): 'ignore' | 'swallow' | 'toggle' {
  // The page is asked about dialogs only for the palette key, not for every key typed.
  if (!isPaletteKey(event, macLike) || otherDialogOpen()) return 'ignore';
  return event.repeat ? 'swallow' : 'toggle';
}

// ---- The list ----

/** One step up or down, wrapping round; -1 for an empty list. */
export function stepSelection(index: number, delta: number, count: number): number {
  if (count === 0) return -1;
  return (((index + delta) % count) + count) % count;
}

/** Where the selected id now stands in `items`, else the first entry (-1 for none). */
export function selectionIndex(items: readonly CommandItem[], selectedId: string | null): number {
  if (items.length === 0) return -1;
  const at = selectedId === null ? -1 : items.findIndex((item) => item.id === selectedId);
  return at >= 0 ? at : 0;
}

/** The screen reader's count: "1 command", "{n} commands". */
export function countText(n: number): string {
  return n === 1 ? '1 command' : `${n} commands`;
}

/** The option's accessible name: its title, hint and group. */
export function optionName(command: CommandItem): string {
  return [command.title, command.hint, command.group].filter((part) => part !== undefined && part !== '').join(', ');
}

/** The search glyph: "⌘" where Mac-like, else "›". */
export function paletteGlyph(macLike: boolean): string {
  return macLike ? '⌘' : '›';
}

/** The settings note, around its two key caps. */
export function paletteNote(macLike: boolean): { modifier: string; key: string; text: string } {
  return {
    modifier: macLike ? '⌘' : 'Ctrl',
    key: 'K',
    text: ' anywhere to jump to a view, start a focus session, tick a habit, log sleep or change the appearance.',
  };
}
