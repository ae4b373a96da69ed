// Which features are switched on, and which are active (switched on, under an active parent);
// and the one rule by which a switch is written.

import type { ConfigKey, FeatureKey, Features, ModuleKey, Preferences } from './model';
import { MODULE_KEYS } from './model';

/** Features on whatever their stored switch says. */
export const ALWAYS_ON: readonly string[] = [
  'roomBeforeEvent', 'focusShortcuts', 'exportHistory', 'commandPalette', 'extraCountdowns',
];

/** A feature's parent, which must be active for it to be. */
export const FEATURE_PARENT: Readonly<Record<string, string>> = {
  roomBeforeEvent: 'radar',
  autoCycle: 'focus',
  focusShortcuts: 'focus',
  awayDetection: 'focus',
};

export function isSwitchedOn(features: Features, key: string): boolean {
  if (ALWAYS_ON.includes(key)) return true;
  if (!Object.prototype.hasOwnProperty.call(features, key)) return false;
  const value = (features as unknown as Record<string, unknown>)[key];
  if ((MODULE_KEYS as readonly string[]).includes(key)) return value === true;
  return typeof value === 'object' && value !== null && (value as { enabled?: unknown }).enabled === true;
}

export function isActive(features: Features, key: string): boolean {
  if (!isSwitchedOn(features, key)) return false;
  const parent = FEATURE_PARENT[key];
  return parent === undefined || isActive(features, parent);
}

export function isModule(key: string): key is ModuleKey {
  return (MODULE_KEYS as readonly string[]).includes(key);
}

/** The preferences with one feature's value replaced; nothing else changes. */
export function withFeature<K extends FeatureKey>(
  preferences: Preferences, key: K, value: Features[K],
): Preferences {
  return { ...preferences, features: { ...preferences.features, [key]: value } };
}

/**
 * The preferences to write when the user switches `key` on or off, or null when that switch is
 * refused: built-in features have no switch, and a feature under an inactive parent cannot be
 * switched on (switching it off stays allowed). A module's value becomes the switch itself; any
 * other feature keeps its configuration with `enabled` set.
 */
export function switchFeature(preferences: Preferences, key: FeatureKey, on: boolean): Preferences | null {
  if (ALWAYS_ON.includes(key)) return null;
  const parent = FEATURE_PARENT[key];
  const features = preferences.features;
  if (on && parent !== undefined && !isActive(features, parent)) return null;
  if (isModule(key)) return withFeature(preferences, key, on);
  const config = features[key as ConfigKey];
  return withFeature(preferences, key as ConfigKey, { ...config, enabled: on });
}

/** Whether Settings shows the feature's panel: switched on under an active parent, never a module. */
export function showsPanel(features: Features, key: FeatureKey): boolean {
  return !isModule(key) && isActive(features, key);
}
