// The radar views' hooks: a loader per view or card, its items filtered once per minute, and
// the page's memo of the access it asked for on its own.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import { pageRadar } from '../../backend/page';
import { MINUTE } from '../../logic/local_time';
import type { RadarConfig } from '../../logic/model';
import { filterRadarItems } from '../../logic/radar';
import { RadarLoader, type RadarLoaderState } from '../../logic/radar_loader';
import type { RadarClient, RadarItem, RadarItems } from '../../logic/radar_records';
import { loaderKey } from '../../logic/views/radar_view';

export interface RadarReading extends RadarLoaderState {
  refresh: (force: boolean) => void;
  requestAccess: () => void;
}

/** A loader that lives as long as the component: it reads again when the settings' key changes. */
export function useRadarLoader(settings: RadarConfig, client: RadarClient = pageRadar()): RadarReading {
  const [state, setState] = useState<RadarLoaderState>({ data: null, error: '', loading: true });
  const loader = useRef<RadarLoader | null>(null);
  loader.current ??= new RadarLoader(client, setState);
  const current = loader.current;
  useEffect(() => {
    current.start();
    return () => current.stop();
  }, [current]);
  const key = loaderKey(settings);
  useEffect(() => current.follow(key), [current, key]);
  return {
    ...state,
    refresh: (force) => current.refresh(force),
    requestAccess: () => void current.requestAccess(),
  };
}

/** The start of `now`'s minute: what the list and the filter follow, so a second's tick costs nothing. */
export function minuteOf(now: number): number {
  return Math.floor(now / MINUTE) * MINUTE;
}

/** The items the settings keep, recomputed when the data, the settings or the minute change. */
export function useShownItems(data: RadarItems | null, settings: RadarConfig, minute: number): RadarItem[] {
  const { calendars, reminderLists, includeReminders, daysAhead, overdueDaysBack, keywords } = settings;
  const filterKey = JSON.stringify([calendars, reminderLists, includeReminders, daysAhead, overdueDaysBack, keywords]);
  return useMemo(
    () => (data === null ? [] : filterRadarItems(data.items, settings, minute)),
    // The settings object is new with every snapshot; its JSON stands for it.
    [data, filterKey, minute],
  );
}

/** What this page asked for on its own; a reload forgets it, leaving the view does not. */
export const askedAccess = { events: false, reminders: false };
