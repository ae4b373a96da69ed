// The slots later views plug into: which component renders which view. Today's feature cards
// are bound in views/today/today_cards.ts, apart from these, since Today itself is bound here.

import type { ComponentType } from 'preact';

import { Today } from '../views/today/Today';
import { CountdownView } from '../views/countdown/CountdownView';
import { HabitsView } from '../views/habits/HabitsView';
import { FocusView } from '../views/focus/FocusView';
import { SleepView } from '../views/sleep/SleepView';
import { Overview } from '../views/spaces/Overview';
import { SpacePage } from '../views/spaces/SpacePage';
import { SetupWizard } from '../views/setup/SetupWizard';
import { SPACE_VIEW_PREFIX } from '../logic/registry';
import { InsightsView } from '../views/insights/InsightsView';
import { RadarView } from '../views/radar/RadarView';
import { CommandPalette } from '../views/palette/CommandPalette';
import { SettingsPage } from '../views/settings/SettingsPage';
import type { OverlayContract, SettingsContract, SetupContract, ViewBodyContract, ViewContract } from './contract';

/**
 * The bodies of the views by view id ("Today", "Countdown", "space:" for every space, a
 * feature id, ...). A view without a body shows its head and notices over an empty slot.
 */
export const VIEW_BODIES: Readonly<Record<string, ComponentType<ViewBodyContract> | undefined>> = {
  Today,
  Countdown: CountdownView,
  Habits: HabitsView,
  Focus: FocusView,
  Sleep: SleepView,
  Overview,
  [SPACE_VIEW_PREFIX]: SpacePage,
  insights: InsightsView,
  radar: RadarView,
};

/** The Settings page. */
export const SETTINGS_BODY: ComponentType<SettingsContract> | null = SettingsPage;

/** The first-run wizard. */
export const SETUP_WIZARD: ComponentType<SetupContract> | null = SetupWizard;

/** Overlays of active features (the command palette), by feature id. */
export const OVERLAYS: Readonly<Record<string, ComponentType<OverlayContract> | undefined>> = {
  commandPalette: CommandPalette,
};
