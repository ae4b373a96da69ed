// The settings panels of the focus extras: away detection, auto-cycle and the focus Shortcuts.

import type { Platform } from '../platform';
import { wholeIn } from './panel_form';

// ---- Away detection ----

export const AWAY_DETECTION = {
  name: 'Away detection settings',
  label: 'Away after (minutes)',
  min: 1,
  max: 60,
  help:
    'While a focus session runs, Orvane checks every half minute how long the keyboard and mouse ' +
    'have been untouched. Once that reaches this many minutes you get one notification and a ' +
    'banner on the Focus view, where you can keep going or stop the timer. Nothing is checked ' +
    'when no focus session is running.',
  message: 'Enter a whole number of minutes from 1 to 60.',
} as const;

// ---- Auto-cycle ----

export const AUTO_CYCLE = {
  name: 'Auto-cycle settings',
  label: 'Long break every (sessions)',
  min: 2,
  max: 12,
  message: 'Enter a whole number from 2 to 12.',
} as const;

/** 1st, 2nd, 3rd, 4th … 11th, 12th, 13th … 21st, 22nd, 101st, 111th. */
export function ordinal(n: number): string {
  const lastTwo = n % 100;
  if (lastTwo >= 11 && lastTwo <= 13) return `${n}th`;
  switch (n % 10) {
    case 1:
      return `${n}st`;
    case 2:
      return `${n}nd`;
    case 3:
      return `${n}rd`;
    default:
      return `${n}th`;
  }
}

/** The help with the typed number as an ordinal, "Nth" while it is not valid. */
export function autoCycleHelp(typed: string): string {
  const every = wholeIn(typed, AUTO_CYCLE.min, AUTO_CYCLE.max);
  const nth = every === null ? 'Nth' : ordinal(every);
  return (
    'When a focus session runs to its end, a break starts by itself: the first long-break length ' +
    `from Settings → Focus on every ${nth} completed session today, otherwise the first break ` +
    'length. A session you stop early starts no break, and a finished break never starts focus.'
  );
}

// ---- Focus Shortcuts ----

export type ShortcutKey = 'onStart' | 'onEnd';

export const FOCUS_SHORTCUTS = {
  name: 'Focus shortcut settings',
  maxLength: 120,
  placeholder: 'Shortcut name (optional)',
  test: 'Test',
  running: 'Running…',
  rows: [
    { key: 'onStart', label: 'Run when a focus session starts', testName: 'Test start Shortcut' },
    { key: 'onEnd', label: 'Run when a focus session ends', testName: 'Test end Shortcut' },
  ],
} as const;

/** Where a Shortcut comes from, in the words of the platform (Windows lists no Shortcuts). */
export function shortcutsHelp(platform: Platform): string {
  return platform === 'mac'
    ? 'Create a Shortcut in the Shortcuts app, e.g. one that turns on Do Not Disturb, then type its exact name here.'
    : 'Put an executable file in ~/.config/orvane/shortcuts, e.g. a script that turns on Do Not Disturb, then type its exact file name here.';
}

export function ranText(name: string): string {
  return `Ran “${name}”.`;
}

/** Both rows' names as they are saved: trimmed. */
export function trimmedNames(names: Record<ShortcutKey, string>): Record<ShortcutKey, string> {
  return { onStart: names.onStart.trim(), onEnd: names.onEnd.trim() };
}

/** Saving is offered while either trimmed name differs from the stored one. */
export function shortcutsChanged(stored: Record<ShortcutKey, string>, typed: Record<ShortcutKey, string>): boolean {
  const names = trimmedNames(typed);
  return names.onStart !== stored.onStart || names.onEnd !== stored.onEnd;
}
