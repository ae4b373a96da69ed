// Settings → Features as data: every listed feature by group with its counts, notes, switch
// state and whether its options show. The component only draws this.

import { isActive, isSwitchedOn, showsPanel, switchFeature } from '../gating';
import type { FeatureKey, Features, Preferences } from '../model';
import { FEATURE_GROUPS, featureEntry, featuresInGroup, type FeatureEntry, type FeatureGroup } from '../registry';
import { speaksLikeWindows, wordingFor, type Platform } from '../platform';

/** The section's tag beside its title. */
export function featuresAside(platform: Platform): string {
  return `APP-LOCAL · THIS ${wordingFor(platform).machine.toUpperCase()} ONLY`;
}

/** The muted line under the section's title. */
export function featuresIntro(platform: Platform): string {
  return speaksLikeWindows(platform)
    ? 'Most features start on. Open a section to change them. These choices live on this PC only and never change the settings in your shared data folder.'
    : 'Most features start on. Open a section to change them. These choices live on this Mac only and never change the settings your phone widgets share.';
}

/** The note of a module; Linux names its tray, the other platforms keep the one wording. */
export function moduleNote(platform: Platform): string {
  const where = platform === 'linux' ? 'the tray' : 'the menu bar';
  return ` Off hides it from the sidebar, Today, ${where} and alerts. Your data is kept.`;
}

export interface FeatureRow {
  entry: FeatureEntry;
  /** On by its own switch (always for a built-in feature). */
  on: boolean;
  /** Its parent is not active. */
  blocked: boolean;
  /** The notes after the description, each starting with a space. */
  notes: string[];
  /** Its options panel shows, given that one is bound. */
  showsOptions: boolean;
}

export interface FeatureGroupRows {
  group: FeatureGroup;
  hint: string;
  /** "{k} of {n} on" over the switchable features; null when all are built in. */
  count: string | null;
  rows: FeatureRow[];
}

function parentLabel(platform: Platform, parent: FeatureKey): string {
  return featureEntry(platform, parent)?.label ?? featureEntry('mac', parent)?.label ?? parent;
}

/** The notes after a feature's description, in the order they are shown. */
export function featureNotes(platform: Platform, features: Features, entry: FeatureEntry): string[] {
  const notes: string[] = [];
  if (entry.isModule) notes.push(moduleNote(platform));
  if (entry.permission !== null) notes.push(` Asks for ${entry.permission} access.`);
  if (entry.requires !== null) {
    const label = parentLabel(platform, entry.requires);
    const blocked = !isActive(features, entry.requires);
    if (entry.builtIn) notes.push(blocked ? ` Comes with ${label}, which is off.` : ` Comes with ${label}.`);
    else notes.push(blocked ? ` Turn on ${label} first.` : ` Works together with ${label}.`);
  }
  return notes;
}

export function featureRow(platform: Platform, features: Features, entry: FeatureEntry): FeatureRow {
  const blocked = entry.requires !== null && !isActive(features, entry.requires);
  return {
    entry,
    on: isSwitchedOn(features, entry.id),
    blocked,
    notes: featureNotes(platform, features, entry),
    showsOptions: entry.pieces.includes('Config') && showsPanel(features, entry.id),
  };
}

/** The groups in order, each with its listed features; an empty group is left out. */
export function featureGroups(platform: Platform, features: Features): FeatureGroupRows[] {
  const groups: FeatureGroupRows[] = [];
  for (const { group, hint } of FEATURE_GROUPS) {
    const rows = featuresInGroup(platform, group).map((entry) => featureRow(platform, features, entry));
    if (rows.length === 0) continue;
    const switchable = rows.filter((row) => !row.entry.builtIn);
    const on = switchable.filter((row) => row.on).length;
    groups.push({
      group,
      hint,
      count: switchable.length === 0 ? null : `${on} of ${switchable.length} on`,
      rows,
    });
  }
  return groups;
}

/** A switch is disabled while a write runs, and while its feature is blocked and off. */
export function switchDisabled(row: FeatureRow, busy: boolean): boolean {
  return busy || (row.blocked && !row.on);
}

/**
 * The preferences to write when the user turns `row`'s switch to `on`, or null when nothing is
 * written (a built-in feature, or a blocked one being turned on).
 */
export function switchedPreferences(preferences: Preferences, row: FeatureRow, on: boolean): Preferences | null {
  if (row.entry.builtIn) return null;
  return switchFeature(preferences, row.entry.id, on);
}
