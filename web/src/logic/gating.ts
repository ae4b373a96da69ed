// Which features are switched on, and which are active (switched on, under an active parent).

import type { Features, ModuleKey } from './model';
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
