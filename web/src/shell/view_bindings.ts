// The slots later views plug into: which component renders which view. Today's feature cards
// are bound in views/today/today_cards.ts, apart from these, since Today itself is bound here.

import type { ComponentType } from 'preact';

import { Today } from '../views/today/Today';
import { CountdownView } from '../views/countdown/CountdownView';
import { HabitsView } from '../views/habits/HabitsView';
import { FocusView } from '../views/focus/FocusView';
import { SleepView } from '../views/sleep/SleepView';
import type { SettingsContract, SetupContract, ViewContract } from './contract';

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
