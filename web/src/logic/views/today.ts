// The Today dashboard's plan: which module cards and feature cards it shows, in which grid.
// The registry is an argument, so a later feature's card appears by its registry entry alone.

import { isActive, isSwitchedOn } from '../gating';
import type { FeatureKey, Features, ModuleKey } from '../model';
import type { FeatureEntry } from '../registry';

/** The cell class of each module card. */
export type TodayCell = 'today-progress' | 'today-focus' | 'today-habits' | 'today-countdown';

export interface ModuleCard {
  module: ModuleKey;
  cell: TodayCell;
}

/** The module cards in source order; the stylesheet may reorder them on narrow windows. */
export const MODULE_CARDS: readonly ModuleCard[] = [
  { module: 'sleep', cell: 'today-progress' },
  { module: 'focus', cell: 'today-focus' },
  { module: 'habits', cell: 'today-habits' },
  { module: 'countdown', cell: 'today-countdown' },
];

export const ALL_OFF_TEXT =
  'Every module is switched off. Turn some back on in Settings → Features; your data is kept.';

/** The part of a registry entry the dashboard reads. */
export type TodayCardSource = Pick<FeatureEntry, 'id' | 'requires' | 'builtIn' | 'cardWhen' | 'pieces'>;

/**
 * Active by the registry's rule: built-in entries ignore their stored switch, and an entry with
 * a parent needs the parent active too (the parent's own entry when the registry lists it).
 */
function activeIn(
  registry: readonly TodayCardSource[],
  features: Features,
  id: FeatureKey,
  seen: readonly FeatureKey[] = [],
): boolean {
  // A parent chain that loops back makes nothing active.
  if (seen.includes(id)) return false;
  const entry = registry.find((candidate) => candidate.id === id);
  if (entry === undefined) return isActive(features, id);
  const on = entry.builtIn || isSwitchedOn(features, id);
  if (!on) return false;
  return entry.requires === null || activeIn(registry, features, entry.requires, [...seen, id]);
}

/**
 * The feature cards to show, in registry order: entries that contribute a Today card whose
 * component is bound (`hasCard`), active, and whose `cardWhen` holds when they have one.
 */
export function todayFeatureCards<T extends TodayCardSource>(
  registry: readonly T[],
  features: Features,
  hasCard: (id: FeatureKey) => boolean,
): T[] {
  return registry.filter(
    (entry) =>
      entry.pieces.includes('TodayCard') &&
      hasCard(entry.id) &&
      activeIn(registry, features, entry.id) &&
      (entry.cardWhen === null || entry.cardWhen(features)),
  );
}

export interface TodayLayout<T> {
  /** The module cards that are on, in source order. */
  modules: ModuleCard[];
  /** Every module on: the fixed places; else every child flows. */
  allOn: boolean;
  /** Classes of the first grid. */
  gridClass: string;
  /** Feature cards that follow the modules in the first grid. */
  inGrid: T[];
  /** Feature cards of the second grid (every module on); empty means no second grid. */
  extras: T[];
  /** Nothing at all to show: the all-off line. */
  empty: boolean;
}

export const EXTRAS_CLASS = 'dashboard-grid flow today-extras';

/** Where each card goes, from the module switches and the feature cards already chosen. */
export function todayLayout<T>(features: Features, cards: readonly T[]): TodayLayout<T> {
  const modules = MODULE_CARDS.filter((card) => isSwitchedOn(features, card.module));
  const allOn = modules.length === MODULE_CARDS.length;
  return {
    modules,
    allOn,
    gridClass: allOn ? 'dashboard-grid' : 'dashboard-grid flow',
    inGrid: allOn ? [] : [...cards],
    extras: allOn ? [...cards] : [],
    empty: modules.length === 0 && cards.length === 0,
  };
}
