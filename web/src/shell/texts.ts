// The shell's fixed texts and the small choices between them. No Preact here.

import type { Snapshot } from '../logic/model';
import { HOME_VIEW } from '../logic/registry';

export const SKIP_LINK = 'Skip to content';
export const WORKSPACE_ID = 'workspace';
export const EYEBROW = 'YOUR TIME, MADE VISIBLE';
export const HOME_HEADING = 'Here & now.';
export const WORDMARK = 'orvane';
export const WORDMARK_CAPTION = 'A DAY, WELL SPENT.';
export const EDITION = 'ORVANE / 01';
export const FOOTER_LEFT = 'SMALL SQUARES. BIG PICTURE.';
export const OPENING = 'Opening your day…';
export const UNAVAILABLE = 'Data unavailable. Choose refresh to retry.';
export const ERROR_HEADING = 'Could not complete that.';
export const ISSUE_CAPTION =
  'Writes are paused. Repair the source file or select another folder in Settings, then refresh.';
export const DEMO_TAG = '◎ BROWSER DEMO';
export const DEMO_TEXT =
  'Sample data lives in memory and resets on reload. Your files are untouched.';
export const DEMO_REMOVE = 'Remove demo data';
export const DEMO_REMOVE_QUESTION =
  'Clear the demo data and start from a blank day? It is only in this tab.';
export const NUDGE_HEADING = 'Your task list still has the placeholder “First habit”.';
export const NUDGE_TEXT = 'A one-minute setup sets your tasks, a countdown and your spaces.';
export const NUDGE_BUTTON = 'Set up Orvane →';
export const CONFIRM_TITLE = 'Please confirm';
export const CONFIRM_UNSUPPORTED =
  'This web view cannot show confirmation dialogs; the action was not performed.';
export const CONFIRM_FAILED = 'Could not confirm this action: ';

/** The connection line and note at the sidebar's bottom. */
export function connectionTexts(demo: boolean): { line: string; note: string } {
  return demo
    ? { line: 'IN-MEMORY DEMO', note: 'Try everything. Nothing leaves this tab.' }
    : { line: 'LOCAL FIRST', note: 'Shared files. No cloud account. No telemetry.' };
}

/** The footer's right-hand text; `machine` is "Mac" or "PC". */
export function footerStatus(
  writing: boolean,
  demo: boolean,
  snapshot: Snapshot | null,
  machine: string,
): string {
  if (writing) return 'Saving…';
  if (demo) return 'MEMORY ONLY / NO SYNC';
  if (snapshot?.preferences.realData === true) return 'REAL SHARED FOLDER';
  return `THIS ${machine.toUpperCase()} ONLY / NOT SYNCED`;
}

/** "/ " and the view's position as two digits. */
export function positionText(position: number): string {
  return `/ ${String(position).padStart(2, '0')}`;
}

export function headingOf(viewId: string, label: string): string {
  return viewId === HOME_VIEW ? HOME_HEADING : label;
}

/** The conflict notice's heading, worded for the platform ("Sync conflict · …"). */
export function conflictHeading(heading: string, file: string): string {
  return `${heading} · ${file}`;
}

export function conflictText(canonical: string): string {
  return `Canonical: ${canonical}. Review the files before choosing. Nothing is silently discarded.`;
}

/** On Today, while the wizard is not shown and the main list is only the placeholder. */
export function showsSetupNudge(viewId: string, wizardShown: boolean, snapshot: Snapshot | null): boolean {
  if (viewId !== HOME_VIEW || wizardShown || snapshot === null) return false;
  const tasks = snapshot.settings.habits.tasks;
  return tasks.length === 1 && tasks[0] === 'First habit';
}

/**
 * The wizard shows while a snapshot and the time are known, nothing is wrong with the data, and
 * either the user opened it or setup is not done and the user has not closed it.
 */
export function wizardWanted(
  snapshot: Snapshot | null,
  now: number | null,
  opened: boolean,
  dismissed: boolean,
): boolean {
  if (snapshot === null || now === null || snapshot.issues.length > 0) return false;
  return opened || (snapshot.preferences.setupDone === false && !dismissed);
}
