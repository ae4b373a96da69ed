// Commands a view makes directly, each only inside the desktop application.

import { pageBridge, type Bridge, type Unlisten } from './bridge';
import { asError, call } from './failure';
import { pagePlatform } from './platform';
import type { Platform } from '../logic/platform';
import type { UnixMs } from '../logic/model';
import type { AwayStatus } from '../logic/views/away_banner';

export type { AwayStatus } from '../logic/views/away_banner';

/** Event carrying each change of the away status. */
export const AWAY_EVENT = 'orvane://away';

export type ExportFormat = 'csv' | 'json';

/** Shortcuts run through the desktop application; the text names the system it runs on. */
export function shortcutRefusal(platform: Platform): string {
  const app = platform === 'mac' ? 'Mac' : platform === 'windows' ? 'Windows' : 'Linux';
  return `Shortcuts only run in the Orvane ${app} app.`;
}

/** Said by the commands that have no browser form when a view calls them anyway. */
export const EXPORT_REFUSAL = 'Exporting to a file requires the desktop app.';
export const DRIVE_REFUSAL = 'Finding the Google Drive folder requires the desktop app.';

export interface DirectCommands {
  /** Null outside the desktop, where nothing is sent. */
  awayStatus(): Promise<AwayStatus | null>;
  /** Null outside the desktop, where nothing is sent. */
  awayDismiss(session: UnixMs): Promise<AwayStatus | null>;
  /** Follows "orvane://away"; outside the desktop nothing ever arrives. */
  subscribeAway(handler: (status: AwayStatus) => void): Promise<Unlisten>;
  /** Sends the trimmed name; refused outside the desktop without sending. */
  runFocusShortcut(name: string): Promise<void>;
  /** The path of what was written. */
  exportHistory(format: ExportFormat): Promise<string>;
  /** The data folder inside Google Drive. */
  googleDriveFolder(): Promise<string>;
}

/** The direct commands over `bridge`, or their refusals when there is none. */
export function directCommands(bridge: Bridge | null, platform: Platform): DirectCommands {
  if (bridge === null) {
    const refuse = (text: string) => Promise.reject(new Error(text));
    return {
      awayStatus: () => Promise.resolve(null),
      awayDismiss: () => Promise.resolve(null),
      subscribeAway: () => Promise.resolve(() => {}),
      runFocusShortcut: () => refuse(shortcutRefusal(platform)),
      exportHistory: () => refuse(EXPORT_REFUSAL),
      googleDriveFolder: () => refuse(DRIVE_REFUSAL),
    };
  }
  return {
    awayStatus: () => call<AwayStatus>(bridge, 'away_status', {}),
    awayDismiss: (session) => call<AwayStatus>(bridge, 'away_dismiss', { session }),
    subscribeAway: async (handler) => {
      try {
        return await bridge.listen(AWAY_EVENT, ({ payload }) => handler(payload as AwayStatus));
      } catch (reason) {
        throw asError(reason);
      }
    },
    runFocusShortcut: async (name) => {
      await call<unknown>(bridge, 'run_focus_shortcut', { name: name.trim() });
    },
    exportHistory: (format) => call<string>(bridge, 'export_history', { format }),
    googleDriveFolder: () => call<string>(bridge, 'google_drive_folder', {}),
  };
}

let pageCommandsAnswer: DirectCommands | undefined;

/** The direct commands of this page (its bridge and platform never change while it lives). */
export function pageCommands(): DirectCommands {
  pageCommandsAnswer ??= directCommands(pageBridge(), pagePlatform());
  return pageCommandsAnswer;
}
