// What the shell hands every view, and the slots later views plug into.

import type { ComponentType } from 'preact';

import type { Updater } from '../backend/updater';
import type { Operation, Preferences, Snapshot } from '../logic/model';
import { Today } from '../views/today/Today';
import { CountdownView } from '../views/countdown/CountdownView';
import { HabitsView } from '../views/habits/HabitsView';
import { FocusView } from '../views/focus/FocusView';
import { SleepView } from '../views/sleep/SleepView';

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

/** The Settings page: the stored snapshot, busy only during a write, the updater, the wizard. */
export interface SettingsContract extends ViewContract {
  updater: Updater;
  openSetup: () => void;
}

/** The setup wizard: the stored snapshot, and a way to close itself. */
export interface SetupContract extends ViewContract {
  close: () => void;
}

/**
 * The bodies of the views by view id ("Today", "Countdown", "space:" for every space, a
 * feature id, ...). A view without a body shows its head and notices over an empty slot.
 */
export const VIEW_BODIES: Readonly<Record<string, ComponentType<ViewContract> | undefined>> = {
  Today,
  Countdown: CountdownView,
  Habits: HabitsView,
  Focus: FocusView,
  Sleep: SleepView,
};

export const SETTINGS_BODY = null as ComponentType<SettingsContract> | null;

/** The first-run wizard; while it has no body, opening it shows nothing. */
export const SETUP_WIZARD = null as ComponentType<SetupContract> | null;

/** Overlays of active features (the command palette), by feature id. */
export const OVERLAYS: Readonly<Record<string, ComponentType<ViewContract> | undefined>> = {};

/**
 * The Today cards of features, by feature id; an entry of the registry that lists a Today card
 * shows it once its component is bound here.
 */
export const TODAY_CARDS: Readonly<Record<string, ComponentType<ViewContract> | undefined>> = {};
