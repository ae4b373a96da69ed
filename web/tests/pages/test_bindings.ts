// The view bindings of the test page: the page's own, with Settings showing the features.

import type { ComponentType } from 'preact';

import type { SettingsContract } from '../../src/shell/contract';
import { FeaturesHarness } from './FeaturesHarness';

export { OVERLAYS, SETUP_WIZARD, VIEW_BODIES } from '../../src/shell/view_bindings';

export const SETTINGS_BODY: ComponentType<SettingsContract> | null = FeaturesHarness;
