// What the shell hands every view. The components bound to views live in view_bindings.ts
// (Today's feature cards in views/today/today_cards.ts, the feature panels in
// views/features/config_panels.ts), so views can import this freely.

import type { Updater } from '../backend/updater';
import type { ConfigKey, Features, Operation, Preferences, Snapshot } from '../logic/model';

/** The small contract every view gets. */
export interface ViewContract {
  /** With the day palette in its settings in day appearance. */
  snapshot: Snapshot;
  now: number;
  /** True while a write runs or while the snapshot lists any issue. */
  busy: boolean;
  /** Sends one operation through the shell's write; true on success. */
  run: (operation: Operation) => Promise<boolean>;
  confirm: (question: string) => Promise<boolean>;
  navigate: (viewId: string) => void;
  /** Saves a whole preferences record, with the "{Mac|PC} preferences saved." text. */
  savePreferences: (preferences: Preferences) => Promise<boolean>;
}

/** What the shell hands a view's body; a space's page ("space:" + id) also gets the space's id. */
export interface ViewBodyContract extends ViewContract {
  spaceId?: string;
}

/** An overlay (the command palette): the view contract and the system's appearance. */
export interface OverlayContract extends ViewContract {
  /** The system asks for a dark appearance (the theme button's next look depends on it). */
  systemDark: boolean;
}

/** The Settings page: the stored snapshot, busy only during a write, the updater, the wizard. */
export interface SettingsContract extends ViewContract {
  updater: Updater;
  openSetup: () => void;
}

/** The setup wizard: the stored snapshot, and a way to close itself. */
export interface SetupContract extends ViewContract {
  close: () => void;
}

/** What Settings → Features gives a feature's settings panel (its `Config`). */
export interface ConfigContract<K extends ConfigKey = ConfigKey> {
  id: K;
  /** The feature's stored configuration. */
  value: Features[K];
  /** Every feature's value, as stored. */
  features: Features;
  snapshot: Snapshot;
  busy: boolean;
  /** Writes the whole preferences with this configuration in place; true on success. */
  save: (value: Features[K]) => Promise<boolean>;
}
