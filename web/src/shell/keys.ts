// The shell's keyboard: which key presses it answers and what the focus key does. The window's
// listener hands the event's fields in; no Preact and no DOM reads here.

import type { Operation, Snapshot } from '../logic/model';
import { hasIssues } from '../logic/sequencer';
import { bedtimeGuard, dayState } from '../logic/sleep_math';

export interface KeyLike {
  key: string;
  altKey: boolean;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  repeat: boolean;
  isComposing: boolean;
  defaultPrevented: boolean;
}

/** What is known of the element the key was pressed in. */
export interface KeyTarget {
  /** Upper-case tag name, as the DOM gives it. */
  tagName: string;
  isContentEditable: boolean;
  /** True when it or an ancestor has role "textbox". */
  inTextBox: boolean;
}

const TYPING_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);

/**
 * Keys the shell leaves alone: already handled, held down, part of a composition, typed into a
 * field or editable text, or pressed while a dialog is open.
 */
export function ignoresKey(event: KeyLike, target: KeyTarget | null, dialogOpen: boolean): boolean {
  if (event.defaultPrevented || event.repeat || event.isComposing || dialogOpen) return true;
  if (target === null) return false;
  return TYPING_TAGS.has(target.tagName) || target.isContentEditable || target.inTextBox;
}

/** 1 to 9 for a digit pressed without Alt and Shift (Command or Control do not matter). */
export function digitOf(event: KeyLike): number | null {
  if (event.altKey || event.shiftKey) return null;
  if (!/^[1-9]$/.test(event.key)) return null;
  return Number(event.key);
}

/** Command or Control with Shift and Enter, without Alt. */
export function isFocusKey(event: KeyLike): boolean {
  return event.key === 'Enter' && event.shiftKey && !event.altKey && (event.ctrlKey || event.metaKey);
}

export type FocusKeyAction =
  | { kind: 'none' }
  | { kind: 'send'; operation: Operation }
  | { kind: 'confirm'; question: string; operation: Operation };

/**
 * The focus key: stops a running timer (focus or break) or starts a focus session of the first
 * focus option; nothing without a snapshot, during a write, with an open issue or with the
 * focus module off. `bedtimeQuestion` is the bedtime guard: the question to ask, or null.
 */
export function focusKeyAction(
  snapshot: Snapshot | null,
  now: number | null,
  writing: boolean,
  bedtimeQuestion: (snapshot: Snapshot, now: number) => string | null,
): FocusKeyAction {
  if (snapshot === null || writing || hasIssues(snapshot)) return { kind: 'none' };
  if (snapshot.preferences.features.focus !== true) return { kind: 'none' };
  if (snapshot.focus.state !== null) return { kind: 'send', operation: { kind: 'stop_timer' } };
  const minutes = snapshot.settings.focus.focusOptions[0];
  if (minutes === undefined) return { kind: 'none' };
  const operation: Operation = { kind: 'start_timer', timerType: 'focus', minutes };
  const question = now === null ? null : bedtimeQuestion(snapshot, now);
  return question === null ? { kind: 'send', operation } : { kind: 'confirm', question, operation };
}

/** The bedtime guard of a focus start on this snapshot at `now`: its question, or null. */
export function bedtimeQuestion(snapshot: Snapshot, now: number): string | null {
  try {
    const state = dayState(snapshot.sleep, now, snapshot.settings);
    return bedtimeGuard(state, snapshot.settings, snapshot.preferences.features);
  } catch {
    // Sleep data the arithmetic refuses asks nothing; the store judges the start itself.
    return null;
  }
}
