// The page's data client: the four data commands and the change event.

import type { Bridge } from './bridge';
import { call, listenFor } from './failure';
import type { BackendClient } from '../logic/backend_client';
import type { MutationResult, Preferences, Snapshot } from '../logic/model';

/** Event the native side emits after every change of the data. */
export const CHANGED_EVENT = 'orvane://changed';

/**
 * The whole record with exactly its ten keys, in writing order: the native reader refuses keys
 * it does not know, and a view may hold a record carrying extra ones.
 */
export function preferencesRecord(preferences: Preferences): Preferences {
  return {
    dataFolder: preferences.dataFolder,
    realData: preferences.realData,
    launchAtLogin: preferences.launchAtLogin,
    hideDock: preferences.hideDock,
    globalShortcut: preferences.globalShortcut,
    themeMode: preferences.themeMode,
    trayDisplay: preferences.trayDisplay,
    features: preferences.features,
    featuresVersion: preferences.featuresVersion,
    setupDone: preferences.setupDone,
  };
}

/** `BackendClient` over the shell's bridge. */
export function bridgeBackendClient(bridge: Bridge): BackendClient {
  return {
    snapshot: () => call<Snapshot>(bridge, 'get_snapshot', {}),
    mutate: (operation) => call<MutationResult>(bridge, 'mutate', { operation }),
    setPreferences: (preferences) =>
      call<Snapshot>(bridge, 'set_preferences', { preferences: preferencesRecord(preferences) }),
    resolveConflict: (file, action) =>
      call<Snapshot>(bridge, 'resolve_conflict', { file, action }),
    subscribe: (handler) => listenFor(bridge, CHANGED_EVENT, handler),
  };
}
