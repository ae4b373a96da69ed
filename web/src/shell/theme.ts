// The colour theme: which appearance shows, the custom properties the shell root carries and
// the day palette the views receive. No Preact here.

import type { Appearance, Snapshot, ThemeMode } from '../logic/model';

export type Look = 'night' | 'day';

/** Night when the mode says so, or "auto" while the system asks for dark; else day. */
export function lookFor(mode: ThemeMode, systemDark: boolean): Look {
  if (mode === 'night') return 'night';
  if (mode === 'auto' && systemDark) return 'night';
  return 'day';
}

const PIXEL_KEYS = ['gap', 'radius', 'cellSize'] as const;

/**
 * The root's custom properties: in night appearance every appearance setting as stored
 * (`--text: #ffffff`, `--emptyOpacity: 0.05`, `--rows: 7`); in both the three sizes in pixels.
 * The day column itself comes from the stylesheet.
 */
export function shellProperties(appearance: Appearance, look: Look): Record<string, string> {
  const properties: Record<string, string> = {};
  if (look === 'night') {
    for (const [key, value] of Object.entries(appearance)) {
      if ((PIXEL_KEYS as readonly string[]).includes(key)) continue;
      properties[`--${key}`] = String(value);
    }
  }
  for (const key of PIXEL_KEYS) properties[`--${key}`] = `${appearance[key]}px`;
  return properties;
}

/** The seven colours the views get in day appearance; opacities and sizes stay. */
export const DAY_PALETTE = {
  background: '#f4f3ed',
  text: '#202820',
  green: '#18764b',
  blue: '#286a9f',
  red: '#b43737',
  orange: '#a34b15',
  yellow: '#80620b',
} as const;

/** The snapshot the views see: in day appearance with the day palette in its settings. */
export function viewSnapshot(snapshot: Snapshot, look: Look): Snapshot {
  if (look === 'night') return snapshot;
  return {
    ...snapshot,
    settings: {
      ...snapshot.settings,
      appearance: { ...snapshot.settings.appearance, ...DAY_PALETTE },
    },
  };
}

export interface ThemeButton {
  symbol: string;
  label: string;
  title: string;
  /** The mode the button saves; never "auto". */
  next: ThemeMode;
}

export function themeButton(look: Look): ThemeButton {
  const next: Look = look === 'night' ? 'day' : 'night';
  return {
    symbol: look === 'night' ? '☼' : '☾',
    label: `Switch to ${next} appearance`,
    title: 'Toggle day/night appearance',
    next,
  };
}
