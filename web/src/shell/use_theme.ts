// The page's appearance: the stored theme mode against the system's, and what follows from the
// look (the root's properties, the snapshot the views see, the theme button).

import { useEffect, useMemo, useState } from 'preact/hooks';

import type { Snapshot, ThemeMode } from '../logic/model';
import { lookFor, shellProperties, themeButton, viewSnapshot, type ThemeButton } from './theme';

export interface Theme {
  mode: ThemeMode;
  systemDark: boolean;
  button: ThemeButton;
  /** The root's custom properties; none before the first snapshot. */
  properties: Record<string, string> | undefined;
  /** The snapshot the views see. */
  shownSnapshot: Snapshot | null;
}

/** The system appearance, followed while the page lives; dark where it cannot be asked. */
function useSystemDark(): boolean {
  const [systemDark, setSystemDark] = useState(true);
  useEffect(() => {
    if (typeof matchMedia !== 'function') return;
    const query = matchMedia('(prefers-color-scheme: dark)');
    setSystemDark(query.matches);
    const follow = (event: MediaQueryListEvent) => setSystemDark(event.matches);
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, []);
  return systemDark;
}

export function useTheme(snapshot: Snapshot | null): Theme {
  const systemDark = useSystemDark();
  const mode = snapshot?.preferences.themeMode ?? 'night';
  const look = lookFor(mode, systemDark);
  // One object per snapshot and look: views memoise on it, and the clock's ticks keep it.
  const shownSnapshot = useMemo(
    () => (snapshot === null ? null : viewSnapshot(snapshot, look)),
    [snapshot, look],
  );
  return {
    mode,
    systemDark,
    button: themeButton(look),
    properties: snapshot === null ? undefined : shellProperties(snapshot.settings.appearance, look),
    shownSnapshot,
  };
}
