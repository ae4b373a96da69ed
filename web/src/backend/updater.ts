// The update adapter of the Updates panel: the shell's self-update service in the desktop
// application, polite refusals in a browser.

import type { Bridge, BridgeEvent, Unlisten } from './bridge';
import { call } from './failure';
import type { UpdateInfo, UpdateProgress } from '../logic/views/update_state';

/** The version this page was built with; the browser form reports it. */
export const PAGE_VERSION = __ORVANE_VERSION__;

export const BROWSER_REFUSAL = 'Updates are only available in the desktop app.';
export const BUSY_REFUSAL = 'An update is already in progress.';
export const UNCHECKED_REFUSAL = 'No update has been checked yet.';

/** Event on which the shell reports the download of an update. */
export const UPDATE_PROGRESS_EVENT = 'shell://update-progress';

export type { UpdateInfo, UpdateProgress };

export interface Updater {
  readonly supported: boolean;
  version(): Promise<string>;
  /** The update found, or null when the application is current. */
  check(): Promise<UpdateInfo | null>;
  /** Downloads and installs what the last `check` found. */
  downloadAndInstall(onProgress: (progress: UpdateProgress) => void): Promise<void>;
  restart(): Promise<void>;
}

/** The browser form: the page's own version, every action refused. */
export function browserUpdater(): Updater {
  const refuse = () => Promise.reject(new Error(BROWSER_REFUSAL));
  return {
    supported: false,
    version: () => Promise.resolve(PAGE_VERSION),
    check: refuse,
    downloadAndInstall: refuse,
    restart: refuse,
  };
}

/** What "shell:update_check" answers for a found update. */
interface FoundUpdate {
  version?: unknown;
  notes?: unknown;
  date?: unknown;
}

/**
 * One report on the progress event: the bytes of `version` downloaded so far and the announced
 * length (null when unknown). Counts, not chunks, so a report missed while the event stream was
 * dropped and reopened costs nothing: the next one carries the whole count again.
 */
interface ProgressReport {
  version?: unknown;
  downloaded?: unknown;
  total?: unknown;
}

/** The progress a report carries for `version`, or null when it is about something else. */
export function progressOf(payload: unknown, version: string): UpdateProgress | null {
  if (payload === null || typeof payload !== 'object') return null;
  const report = payload as ProgressReport;
  if (report.version !== version) return null;
  const { downloaded, total } = report;
  if (typeof downloaded !== 'number' || !Number.isFinite(downloaded) || downloaded < 0) return null;
  const known = typeof total === 'number' && Number.isFinite(total) && total > 0;
  return { downloaded, total: known ? total : null };
}

function updateInfo(found: FoundUpdate): UpdateInfo {
  return {
    version: typeof found.version === 'string' ? found.version : String(found.version),
    notes: typeof found.notes === 'string' ? found.notes : '',
    date: typeof found.date === 'string' ? found.date : null,
  };
}

/** The desktop form over the shell's `shell:` commands. */
export function desktopUpdater(bridge: Bridge): Updater {
  let running = false;
  // The update the last check found; the shell installs it by its version.
  let kept: UpdateInfo | null = null;

  // One check or install at a time; the guard is released however the call ends.
  const guarded = <T>(work: () => Promise<T>): Promise<T> => {
    if (running) return Promise.reject(new Error(BUSY_REFUSAL));
    running = true;
    let pending: Promise<T>;
    try {
      pending = work();
    } catch (reason) {
      pending = Promise.reject(reason);
    }
    return pending.finally(() => {
      running = false;
    });
  };

  const check = (): Promise<UpdateInfo | null> =>
    guarded(async () => {
      // A new check forgets what an earlier one found, whatever this one answers.
      kept = null;
      const found = await call<FoundUpdate | null>(bridge, 'shell:update_check', {});
      if (found === null || found === undefined) return null;
      kept = updateInfo(found);
      return { ...kept };
    });

  const downloadAndInstall = (onProgress: (progress: UpdateProgress) => void): Promise<void> =>
    guarded(async () => {
      const update = kept;
      if (update === null) throw new Error(UNCHECKED_REFUSAL);
      let last: UpdateProgress | null = null;
      const report = ({ payload }: BridgeEvent): void => {
        const progress = progressOf(payload, update.version);
        if (progress === null) return;
        // A report that arrives late says less than one already shown.
        if (last !== null && progress.downloaded < last.downloaded) return;
        last = progress;
        onProgress({ ...progress });
      };
      let unlisten: Unlisten | null = null;
      try {
        unlisten = await bridge.listen(UPDATE_PROGRESS_EVENT, report);
      } catch {
        // Progress is only shown; the install itself goes on without it.
      }
      try {
        await call<unknown>(bridge, 'shell:update_install', { version: update.version });
      } finally {
        try {
          unlisten?.();
        } catch {
          // Nothing more will be reported either way.
        }
      }
    });

  return {
    supported: true,
    version: () => call<string>(bridge, 'shell:app_version', {}),
    check,
    downloadAndInstall,
    restart: async () => {
      await call<unknown>(bridge, 'shell:restart', {});
    },
  };
}

/** The desktop form when there is a bridge, else the browser form. */
export function updaterFor(bridge: Bridge | null): Updater {
  return bridge === null ? browserUpdater() : desktopUpdater(bridge);
}
