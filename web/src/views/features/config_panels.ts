// The settings panels of features, bound by feature id. Kept apart from shell/contract.ts (which
// holds only types, so every view may import it) like Today's cards in views/today/today_cards.ts;
// Settings → Features shows a feature's panel once its component is bound here.

import type { ComponentType } from 'preact';

import type { ConfigKey } from '../../logic/model';
import type { ConfigContract } from '../../shell/contract';
import { CommandPaletteNote } from '../palette/CommandPalette';
import { RadarConfig } from '../radar/RadarConfig';
import { ExportPanel } from './ExportPanel';
import { ExtraCountdownsPanel } from './ExtraCountdownsPanel';
import { AutoCyclePanel, AwayDetectionPanel, FocusShortcutsPanel } from './FocusPanels';
import { CheckInsPanel, HourlyChimePanel, MovementNudgesPanel, StreakSaverPanel } from './ReminderPanels';

export type ConfigPanels = { readonly [K in ConfigKey]?: ComponentType<ConfigContract<K>> };

export const CONFIG_PANELS: ConfigPanels = {
  radar: RadarConfig,
  checkIns: CheckInsPanel,
  streakSaver: StreakSaverPanel,
  hourlyChime: HourlyChimePanel,
  movementNudges: MovementNudgesPanel,
  awayDetection: AwayDetectionPanel,
  autoCycle: AutoCyclePanel,
  focusShortcuts: FocusShortcutsPanel,
  exportHistory: ExportPanel,
  extraCountdowns: ExtraCountdownsPanel,
  commandPalette: CommandPaletteNote,
};
