// The Updates panel's state: one store per updater, kept for the page's life so that closing
// and reopening the panel (or leaving Settings) during a download still shows it. Nothing here
// checks by itself; every step starts from the user's click.

import { wordingFor, type Platform } from '../platform';

export interface UpdateInfo {
  version: string;
  /** Release notes; empty when there are none. */
  notes: string;
  date: string | null;
}

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}

/** What the store needs of the page's updater. */
export interface UpdateSource {
  check(): Promise<UpdateInfo | null>;
  downloadAndInstall(onProgress: (progress: UpdateProgress) => void): Promise<void>;
  restart(): Promise<void>;
}

export type UpdateStatus =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'current' }
  | { kind: 'downloading'; info: UpdateInfo; progress: UpdateProgress | null }
  | { kind: 'ready'; info: UpdateInfo }
  | { kind: 'restarting'; info: UpdateInfo }
  | { kind: 'error'; message: string; retry: 'check' | 'restart'; info: UpdateInfo | null };

export function isRunning(state: UpdateStatus): boolean {
  return state.kind === 'checking' || state.kind === 'downloading' || state.kind === 'restarting';
}

export function canRestart(state: UpdateStatus): boolean {
  return state.kind === 'ready' || (state.kind === 'error' && state.retry === 'restart');
}

/** The update a state carries, if any. */
export function updateOf(state: UpdateStatus): UpdateInfo | null {
  return 'info' in state ? state.info : null;
}

/** The lower-cased text of whatever was thrown. */
function errorText(error: unknown): string {
  if (typeof error === 'string') return error.toLowerCase();
  if (error instanceof Error) return error.message.toLowerCase();
  return String(error).toLowerCase();
}

const matches = (text: string, words: readonly string[]) => words.some((word) => text.includes(word));

/** The sentence shown for a failed check; the raw error goes only to the console. */
export function checkFailureMessage(error: unknown, platform: Platform): string {
  const text = errorText(error);
  if (matches(text, ['valid release json', 'releasenotfound', 'release not found'])) {
    return 'No published update was found.';
  }
  if (matches(text, [
    'none of the fallback platforms', 'targetsnotfound', 'targetnotfound',
    'was not found in the response `platforms`',
  ])) {
    return `There’s no update published for this ${wordingFor(platform).machine}.`;
  }
  if (matches(text, [
    'error sending request', 'failed to fetch', 'network', 'offline', 'dns', 'connect', 'timed out', 'timeout',
  ])) {
    return 'Could not check for updates. Make sure you are online, then try again.';
  }
  return 'Could not check for updates. Try again in a moment.';
}

export interface UpdateState {
  /** Calls `listener` on every change; answers the function that stops that. */
  subscribe(listener: () => void): () => void;
  getState(): UpdateStatus;
  /** Checks, and downloads and installs what it finds; ignored while anything runs. */
  check(): Promise<void>;
  /** Restarts into the installed update; only once one is ready (or its restart failed). */
  restart(): Promise<void>;
}

export function createUpdateState(
  source: UpdateSource,
  platform: Platform,
  warn: (...data: unknown[]) => void = (...data) => console.warn(...data),
): UpdateState {
  let state: UpdateStatus = { kind: 'idle' };
  const listeners = new Set<() => void>();
  const set = (next: UpdateStatus) => {
    state = next;
    for (const listener of [...listeners]) listener();
  };

  const check = async (): Promise<void> => {
    if (isRunning(state)) return;
    set({ kind: 'checking' });
    let info: UpdateInfo | null;
    try {
      info = await source.check();
    } catch (error) {
      warn('Update check failed', error);
      set({ kind: 'error', message: checkFailureMessage(error, platform), retry: 'check', info: null });
      return;
    }
    if (info === null) {
      set({ kind: 'current' });
      return;
    }
    const found = info;
    set({ kind: 'downloading', info: found, progress: null });
    try {
      await source.downloadAndInstall((progress) => {
        if (state.kind === 'downloading' && state.info === found) {
          set({ kind: 'downloading', info: found, progress: { ...progress } });
        }
      });
    } catch (error) {
      warn('Update download or install failed', error);
      set({
        kind: 'error',
        message: `Could not download or install Orvane ${found.version}. Nothing was changed; try again in a moment.`,
        retry: 'check',
        info: found,
      });
      return;
    }
    set({ kind: 'ready', info: found });
  };

  const restart = async (): Promise<void> => {
    const info = updateOf(state);
    if (info === null || !canRestart(state)) return;
    set({ kind: 'restarting', info });
    try {
      await source.restart();
    } catch (error) {
      warn('Restart failed', error);
      set({
        kind: 'error',
        message: `Orvane ${info.version} is installed, but it could not restart itself. Try Restart now again, or quit and reopen Orvane to finish updating.`,
        retry: 'restart',
        info,
      });
    }
  };

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getState: () => state,
    check,
    restart,
  };
}

// One store per updater for the page's life; the updater is the page's own constant.
const stores = new WeakMap<UpdateSource, UpdateState>();

/** The store of `source`, made on first use. */
export function updateStateFor(source: UpdateSource, platform: Platform): UpdateState {
  let store = stores.get(source);
  if (store === undefined) {
    store = createUpdateState(source, platform);
    stores.set(source, store);
  }
  return store;
}

// ---- The panel's texts ----

/** "Version {version}" once the version is known. */
export function versionLine(version: string | null): string {
  return version === null ? 'Version unknown' : `Version ${version}`;
}

/** The status line; empty when there is nothing to say. */
export function statusLine(state: UpdateStatus, runningVersion: string | null): string {
  switch (state.kind) {
    case 'checking':
      return 'Checking for updates…';
    case 'current':
      return runningVersion === null ? 'You’re up to date.' : `You’re up to date (v${runningVersion}).`;
    case 'downloading':
      return `Downloading Orvane ${state.info.version}…`;
    case 'ready':
      return `Orvane ${state.info.version} is ready. Restart to finish updating.`;
    case 'restarting':
      return 'Restarting…';
    default:
      return '';
  }
}

const MEBIBYTE = 1_048_576;

/** The download's share, 0 to 1, when its total is known. */
export function downloadShare(progress: UpdateProgress | null): number | null {
  if (progress === null || progress.total === null || progress.total <= 0) return null;
  return Math.min(1, Math.max(0, progress.downloaded / progress.total));
}

/** The text beside or in place of the bar. */
export function progressText(progress: UpdateProgress | null): string {
  const share = downloadShare(progress);
  if (share !== null) return `${Math.round(share * 100)}%`;
  if (progress === null) return 'Starting download…';
  return `${(progress.downloaded / MEBIBYTE).toFixed(1)} MB downloaded…`;
}

/** The release date in the local medium style, or null when it does not read as a date. */
export function releaseDate(date: string | null, locale?: string): string | null {
  if (date === null || date.trim() === '') return null;
  const time = Date.parse(date);
  if (Number.isNaN(time)) return null;
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }).format(time);
}

export const UNSAVED_RESTART_QUESTION =
  'You have unsaved changes in Settings. Restarting will discard them. Restart now?';

export const RESTART_CAPTION =
  'Your data is saved on disk, and a running focus timer keeps its time through the restart.';

export const BROWSER_CAPTION =
  'Updates are available in the desktop app. This browser demo never checks for them.';
