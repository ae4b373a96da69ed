// The radar's items on the page: which the user's settings keep, in what order, how many days
// away each is, its urgency colour and the words and date its row shows. Pure: the moment is
// passed in, local days come from the page's zone.

import { addDays, midnight, minuteOfDayAt } from './calendar';
import { DAY, utcWall } from './local_time';
import type { RadarConfig, UnixMs } from './model';
import type { RadarItem } from './radar_records';

/** The settings that choose the items; the rest of the radar's record does not matter here. */
export type RadarFilter = Pick<
  RadarConfig,
  'calendars' | 'reminderLists' | 'includeReminders' | 'daysAhead' | 'overdueDaysBack' | 'keywords'
>;

/** Trimmed, lower-cased, without empty ones. */
export function searchKeywords(keywords: readonly string[]): string[] {
  return keywords.map((keyword) => keyword.trim().toLowerCase()).filter((keyword) => keyword !== '');
}

/** By date, then title (code units), then events before reminders; stable. */
export function sortRadarItems(items: readonly RadarItem[]): RadarItem[] {
  return [...items].sort(
    (a, b) =>
      a.date - b.date ||
      (a.title < b.title ? -1 : a.title > b.title ? 1 : 0) ||
      (a.kind === b.kind ? 0 : a.kind === 'event' ? -1 : 1),
  );
}

/** The items the settings keep at `now`, in radar order. */
export function filterRadarItems(items: readonly RadarItem[], settings: RadarFilter, now: UnixMs): RadarItem[] {
  const today = midnight(now);
  const windowEnd = addDays(now, settings.daysAhead);
  const overdueStart = addDays(now, -settings.overdueDaysBack);
  const keywords = searchKeywords(settings.keywords);
  const calendars = new Set(settings.calendars);
  const lists = new Set(settings.reminderLists);
  const kept = items.filter((item) => {
    if (item.kind === 'reminder') {
      return (
        settings.includeReminders &&
        (lists.size === 0 || lists.has(item.source)) &&
        item.date >= overdueStart &&
        item.date <= windowEnd
      );
    }
    if (calendars.size > 0 && !calendars.has(item.source)) return false;
    if (keywords.length > 0) {
      const title = item.title.toLowerCase();
      if (!keywords.some((keyword) => title.includes(keyword))) return false;
    }
    if (item.date >= windowEnd) return false;
    const end = item.end ?? item.date;
    if (!item.allDay && end <= now) return false;
    return end >= today;
  });
  return sortRadarItems(kept);
}

/**
 * The local date of an instant as a count of days: two of them differ by whole calendar days,
 * whatever the daylight-saving switches between (cheaper than two local midnights, and the
 * list asks it of every item each minute).
 */
function dayNumber(instant: UnixMs): number {
  const d = new Date(instant);
  return utcWall(d.getFullYear(), d.getMonth(), d.getDate()) / DAY;
}

/** An event that began on an earlier day and has not ended. */
function runningSinceEarlierDay(item: RadarItem, now: UnixMs, distance: number): boolean {
  return distance < 0 && item.end !== undefined && item.end > now && item.date <= now;
}

/** Calendar days from `now`'s date to the item's; a still-running event counts 0. */
export function radarDayDistance(item: RadarItem, now: UnixMs): number {
  const distance = dayNumber(item.date) - dayNumber(now);
  return runningSinceEarlierDay(item, now, distance) ? 0 : distance;
}

export type Urgency = 'red' | 'orange' | 'yellow' | 'green';

export function urgencyOf(distance: number): Urgency {
  if (distance <= 0) return 'red';
  if (distance <= 2) return 'orange';
  if (distance <= 7) return 'yellow';
  return 'green';
}

/** "9:05 AM": hour without a leading zero, 0 shown as 12. */
export function twelveHourTime(instant: UnixMs): string {
  const minutes = Math.floor(minuteOfDayAt(instant));
  const hour = Math.floor(minutes / 60);
  const shown = hour % 12 === 0 ? 12 : hour % 12;
  return `${shown}:${String(minutes % 60).padStart(2, '0')} ${hour < 12 ? 'AM' : 'PM'}`;
}

export function radarWhenLabel(item: RadarItem, now: UnixMs): string {
  return whenLabel(item, now, dayNumber(item.date) - dayNumber(now));
}

/** The label from the item's own day distance (negative for a running event begun earlier). */
function whenLabel(item: RadarItem, now: UnixMs, own: number): string {
  const distance = runningSinceEarlierDay(item, now, own) ? 0 : own;
  if (distance < 0) return `${-distance}d overdue`;
  if (distance === 0) {
    if (item.allDay) return 'Today';
    return own < 0 ? 'Now' : `Today ${twelveHourTime(item.date)}`;
  }
  if (distance === 1) return 'Tomorrow';
  return `${distance} days`;
}

/** The row's key: the id, or kind, title and date for an item without one. */
export function radarItemKey(item: RadarItem): string {
  return item.id !== '' ? item.id : `${item.kind}:${item.title}:${item.date}`;
}

// One formatter of each kind for the page's life: making one costs far more than using it.
let dayFormat: Intl.DateTimeFormat | undefined;
let dayTimeFormat: Intl.DateTimeFormat | undefined;
let timeFormat: Intl.DateTimeFormat | undefined;

/** The row's date in the browser's locale: "Thu 10 Dec", and ", 13:15" for a timed item. */
export function radarDateText(item: RadarItem): string {
  if (item.allDay) {
    dayFormat ??= new Intl.DateTimeFormat(undefined, { weekday: 'short', month: 'short', day: 'numeric' });
    return dayFormat.format(item.date);
  }
  dayTimeFormat ??= new Intl.DateTimeFormat(undefined, {
    weekday: 'short', month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit',
  });
  return dayTimeFormat.format(item.date);
}

/** A start time in the browser's locale: "13:15" in en-GB. */
export function localTimeText(instant: UnixMs): string {
  timeFormat ??= new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit' });
  return timeFormat.format(instant);
}

/** One row as the list draws it. */
export interface RadarRow {
  key: string;
  title: string;
  source: string;
  label: string;
  date: string;
  urgency: Urgency;
}

export function radarRows(items: readonly RadarItem[], now: UnixMs): RadarRow[] {
  const seen = new Set<string>();
  const today = dayNumber(now);
  return items.map((item) => {
    const own = dayNumber(item.date) - today;
    // Keys stay unique even when the shell hands two items with one id.
    let key = radarItemKey(item);
    for (let n = 2; seen.has(key); n += 1) key = `${radarItemKey(item)}#${n}`;
    seen.add(key);
    return {
      key,
      title: item.title,
      source: `${item.source} · ${item.kind === 'reminder' ? 'Reminder' : 'Event'}`,
      label: whenLabel(item, now, own),
      date: radarDateText(item),
      urgency: urgencyOf(runningSinceEarlierDay(item, now, own) ? 0 : own),
    };
  });
}
