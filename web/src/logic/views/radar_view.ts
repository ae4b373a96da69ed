// What the radar's page, its two Today cards and its settings say and decide: the access
// notice, the aside, the card lines, the room before the next event, the calendar choice, the
// fields' commits and the Google form's texts, per platform wording.

import { addDays } from '../calendar';
import { isClockText } from '../kinds';
import { MINUTE } from '../local_time';
import type { RadarConfig, UnixMs } from '../model';
import { wordingFor, type Platform } from '../platform';
import type { AccessState, RadarCalendar, RadarItem, RadarItems, RadarStatus } from '../radar_records';

export const RADAR_TEXTS = {
  pageTitle: 'Deadline Radar',
  cardTitle: 'Deadlines',
  cardTag: 'NEXT 3',
  roomTitle: 'Room before your next event',
  roomTag: 'FOCUS BLOCKS',
  listLabel: 'Upcoming deadlines',
  reading: 'Reading your calendar…',
  refresh: 'Refresh',
  nothingDue: 'Nothing due. Enjoy it.',
  readFailed: 'Could not read your calendar.',
  grant: 'Grant access',
  googleOnly:
    'Deadline Radar reads Google Calendar and Google Tasks. Sign in with Google to see your upcoming events and tasks with a due date.',
  cardGoogleOnly:
    'Deadline Radar reads Google Calendar and Google Tasks. Open Deadline Radar in the sidebar to sign in.',
  cardNeedsAccess:
    'Deadline Radar needs access to Calendar. Open Deadline Radar in the sidebar to set it up.',
  noMoreEvents: 'No more timed events today. The rest of the day is yours.',
  /** A failure without a text of its own. */
  failed: 'Something went wrong.',
} as const;

/** A failure's text: an error's message, a thrown text as it is, else the radar's sentence. */
export function radarFailureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  return RADAR_TEXTS.failed;
}

/**
 * A calendar store answers: on Linux the shell reports `supported` while no store is on the
 * bus too, with both kinds "unsupported", and the page then speaks as where there is no store.
 */
export function hasStore(status: RadarStatus): boolean {
  return status.supported && !(status.events === 'unsupported' && status.reminders === 'unsupported');
}

/** Something the radar can read. */
export function isReadable(status: RadarStatus, includeReminders: boolean): boolean {
  return status.events === 'fullAccess' || status.google || (includeReminders && status.reminders === 'fullAccess');
}

export type AccessKind = 'Calendars' | 'Reminders';

/** The notice line for one kind, or null when there is nothing to say. */
export function accessText(kind: AccessKind, state: AccessState, platform: Platform): string | null {
  if (state === 'fullAccess' || state === 'unsupported') return null;
  const mac = platform === 'mac';
  const machine = wordingFor(platform).machine;
  switch (state) {
    case 'notDetermined':
      return `Orvane needs your permission to read ${kind}. It only reads, and nothing leaves your ${machine}.`;
    case 'writeOnly':
      return mac
        ? `Orvane has write-only access to ${kind}, but it needs to read them. Choose Full Access for Orvane in System Settings → Privacy & Security → ${kind}, then press Refresh.`
        : `Orvane has write-only access to ${kind}, but it needs to read them. Allow Orvane to read ${kind} in your system settings, then press Refresh.`;
    case 'restricted':
      return mac
        ? `${kind} access is restricted on this Mac (for example by a device profile or Screen Time). Orvane cannot ask for it.`
        : `${kind} access is restricted on this ${machine}. Orvane cannot ask for it.`;
    default:
      return mac
        ? `${kind} access is off for Orvane. Turn it on in System Settings → Privacy & Security → ${kind}, then press Refresh.`
        : `${kind} access is off for Orvane. Turn it on in your system settings, then press Refresh.`;
  }
}

/** Without a store and without Google: why the radar cannot read anything here. */
export function noStoreText(platform: Platform): string {
  return platform === 'linux'
    ? 'Deadline Radar reads your calendars through the calendar service of your desktop (Evolution Data Server), and none is running on this PC.'
    : 'Deadline Radar reads your calendars from the Orvane app, so it works in the app for Mac and Windows only.';
}

export interface AccessNoticeModel {
  paragraphs: string[];
  /** A "Grant access" button follows. */
  grant: boolean;
}

/** The access notice, or null when it says nothing. */
export function accessNotice(status: RadarStatus, includeReminders: boolean, platform: Platform): AccessNoticeModel | null {
  if (!hasStore(status)) {
    if (status.googleSupported) {
      return status.google ? null : { paragraphs: [RADAR_TEXTS.googleOnly], grant: false };
    }
    return { paragraphs: [noStoreText(platform)], grant: false };
  }
  const paragraphs: string[] = [];
  const events = accessText('Calendars', status.events, platform);
  if (events !== null) paragraphs.push(events);
  const reminders = includeReminders ? accessText('Reminders', status.reminders, platform) : null;
  if (reminders !== null) paragraphs.push(reminders);
  if (paragraphs.length === 0) return null;
  const asking = status.events === 'notDetermined' || (includeReminders && status.reminders === 'notDetermined');
  return { paragraphs, grant: asking };
}

/** The radar page's aside tag; `status` null while none is known. */
export function radarAside(status: RadarStatus | null, platform: Platform): string {
  if (status !== null && !hasStore(status) && status.googleSupported) return 'GOOGLE CALENDAR + TASKS';
  if (status?.google === true) return 'CALENDAR + REMINDERS + GOOGLE';
  return `CALENDAR + REMINDERS · THIS ${wordingFor(platform).machine.toUpperCase()}`;
}

/** The Google form stands on the radar page itself only where there is no store to read. */
export function formOnPage(status: RadarStatus): boolean {
  return !hasStore(status) && status.googleSupported && !status.google;
}

/** The kinds to ask access for automatically, given the page's memo of what it asked before. */
export function accessToAsk(
  status: RadarStatus,
  includeReminders: boolean,
  asked: { events: boolean; reminders: boolean },
): { events: boolean; reminders: boolean } {
  const store = hasStore(status);
  return {
    events: store && status.events === 'notDetermined' && !asked.events,
    reminders: store && includeReminders && status.reminders === 'notDetermined' && !asked.reminders,
  };
}

/** The five settings whose change asks the shell again; keywords are applied on the page. */
export function loaderKey(settings: Pick<RadarConfig, 'calendars' | 'reminderLists' | 'includeReminders' | 'daysAhead' | 'overdueDaysBack'>): string {
  return JSON.stringify([
    settings.calendars, settings.reminderLists, settings.includeReminders, settings.daysAhead, settings.overdueDaysBack,
  ]);
}

/** The toolbar's live count. */
export function countText(loading: boolean, data: RadarItems | null, shown: number): string {
  return loading && data === null ? RADAR_TEXTS.reading : `${shown} upcoming`;
}

export type CardLine =
  | { kind: 'text'; text: string; empty?: boolean }
  | { kind: 'list'; items: RadarItem[] };

/** The Deadlines card: one line or the first three items. */
export function deadlinesCard(data: RadarItems | null, shown: readonly RadarItem[], includeReminders: boolean): CardLine {
  if (data === null) return { kind: 'text', text: RADAR_TEXTS.reading };
  const status = data.status;
  const store = hasStore(status);
  if (!store && status.googleSupported && !status.google) return { kind: 'text', text: RADAR_TEXTS.cardGoogleOnly };
  if ((store && !isReadable(status, includeReminders)) || (!store && !status.google)) {
    return { kind: 'text', text: RADAR_TEXTS.cardNeedsAccess };
  }
  if (shown.length === 0) return { kind: 'text', text: RADAR_TEXTS.nothingDue, empty: true };
  return { kind: 'list', items: shown.slice(0, 3) };
}

export type RoomCard =
  | { kind: 'hidden' }
  | { kind: 'text'; text: string }
  | { kind: 'room'; blocks: number; minutes: number; blockMinutes: number; title: string; start: UnixMs };

/**
 * The room before the next timed event today. Hidden once data came while neither the store's
 * calendars nor Google can be read, so a user who reads only Google still gets the card.
 */
export function roomCard(data: RadarItems | null, shown: readonly RadarItem[], now: UnixMs, blockMinutes: number): RoomCard {
  if (data === null) return { kind: 'text', text: RADAR_TEXTS.reading };
  if (data.status.events !== 'fullAccess' && !data.status.google) return { kind: 'hidden' };
  const nextMidnight = addDays(now, 1);
  const next = shown.find(
    (item) => item.kind === 'event' && !item.allDay && item.date > now && item.date < nextMidnight,
  );
  if (next === undefined) return { kind: 'text', text: RADAR_TEXTS.noMoreEvents };
  const minutes = Math.floor((next.date - now) / MINUTE);
  const blocks = blockMinutes > 0 ? Math.max(0, Math.floor(minutes / blockMinutes)) : 0;
  return { kind: 'room', blocks, minutes, blockMinutes, title: next.title, start: next.date };
}

/** "block" or "blocks" after the figure. */
export function blockWord(blocks: number): string {
  return blocks === 1 ? 'block' : 'blocks';
}

export function roomDetail(room: { minutes: number; blockMinutes: number }): string {
  return `${room.minutes} min until it starts · ${room.blockMinutes} min / block`;
}

// ---- the settings panel ----

/** The hint under the access notice while the store's calendars can be read. */
export function accessHint(status: RadarStatus, includeReminders: boolean): string | null {
  if (!status.supported || status.events !== 'fullAccess') return null;
  if (!includeReminders) return 'Calendar access is on.';
  return status.reminders === 'fullAccess'
    ? 'Calendar access is on, and so is Reminders.'
    : 'Calendar access is on. Reminders is not allowed yet.';
}

/** Whether the panel should (re)ask the calendar lists: one of the three values it keys on. */
export function listsKey(status: RadarStatus | null): string | null {
  if (status === null) return null;
  const readable = status.events === 'fullAccess' || status.reminders === 'fullAccess' || status.google;
  return readable ? JSON.stringify([status.events, status.reminders, status.google]) : null;
}

/** Texts of the panel that follow the store rule: Google-only where there is no store. */
export function panelWords(status: RadarStatus | null): { includeLabel: string; listsLegend: string } {
  const googleOnly = status !== null && !hasStore(status);
  return {
    includeLabel: googleOnly ? 'Include Google Tasks with a due date' : 'Include reminders and tasks with a due date',
    listsLegend: googleOnly ? 'Task lists' : 'Reminder lists',
  };
}

export interface ChoiceName {
  name: string;
  account: string;
}

/** The distinct titles in first-seen order, each with the account of its first entry. */
export function choiceNames(entries: readonly RadarCalendar[]): ChoiceName[] {
  const seen = new Map<string, string>();
  for (const entry of entries) if (!seen.has(entry.title)) seen.set(entry.title, entry.account);
  return [...seen].map(([name, account]) => ({ name, account }));
}

/** The names checked under a stored selection (empty = all), in the names' order. */
export function checkedNames(names: readonly ChoiceName[], selection: readonly string[]): string[] {
  const chosen = new Set(selection);
  return names.filter(({ name }) => selection.length === 0 || chosen.has(name)).map(({ name }) => name);
}

/** The selection to save after ticking or unticking `name`; every name chosen saves []. */
export function toggledSelection(names: readonly ChoiceName[], selection: readonly string[], name: string, on: boolean): string[] {
  const result = new Set(checkedNames(names, selection));
  if (on) result.add(name);
  else result.delete(name);
  const kept = names.filter((entry) => result.has(entry.name)).map((entry) => entry.name);
  return kept.length === names.length ? [] : kept;
}

/** The box's accessible name and label: "{name} · {account}", or the name alone. */
export function choiceLabel(entry: ChoiceName): string {
  return entry.account === '' ? entry.name : `${entry.name} · ${entry.account}`;
}

export function choiceHint(names: readonly ChoiceName[], selection: readonly string[]): string {
  if (selection.length === 0) return 'All are included.';
  return `${checkedNames(names, selection).length} of ${names.length} included.`;
}

/** What leaving a field does: save a value, or show the stored one again. */
export type Commit<T> = { save: T } | { restore: string };

/** A whole number within bounds that differs from the stored one is saved. */
export function numberCommit(text: string, stored: number, min: number, max: number): Commit<number> {
  const trimmed = text.trim();
  const value = trimmed === '' ? NaN : Number(trimmed);
  if (Number.isInteger(value) && value >= min && value <= max) {
    return value === stored ? { restore: String(stored) } : { save: value };
  }
  return { restore: String(stored) };
}

/** The keywords a text holds: comma-separated, trimmed, no empties or repeats, at most 100. */
export function parseKeywords(text: string): string[] {
  const kept: string[] = [];
  for (const piece of text.split(',')) {
    const keyword = piece.trim();
    if (keyword !== '' && !kept.includes(keyword)) kept.push(keyword);
    if (kept.length === 100) break;
  }
  return kept;
}

export function keywordsText(keywords: readonly string[]): string {
  return keywords.join(', ');
}

export function keywordsCommit(text: string, stored: readonly string[]): Commit<string[]> {
  const keywords = parseKeywords(text);
  return keywords.join('\n') === stored.join('\n') ? { restore: keywordsText(stored) } : { save: keywords };
}

/**
 * The due-alert time, read when the field is left or Enter is pressed: a time field holds a
 * valid value after each key, so saving while typing would store the first digit's hour.
 */
export function alertTimeCommit(text: string, stored: string): Commit<string> {
  return isClockText(text) && text !== stored ? { save: text } : { restore: stored };
}

// ---- the Google form ----

export const GOOGLE_CLIENT_SUFFIX = '.apps.googleusercontent.com';
const CLIENT_ID_FORM = /^[A-Za-z0-9_.-]+\.apps\.googleusercontent\.com$/;

export function isGoogleClientId(text: string): boolean {
  return CLIENT_ID_FORM.test(text.trim());
}

/** The client ID field is marked while its trimmed text is neither empty nor of the form. */
export function clientIdMarked(text: string): boolean {
  return text.trim() !== '' && !isGoogleClientId(text);
}

export const GOOGLE_TEXTS = {
  legend: 'Google Calendar and Tasks',
  howto: 'Where do I get a client ID?',
  steps: [
    'In the Google Cloud console (console.cloud.google.com), create a project and enable the Google Calendar API and the Google Tasks API.',
    'Under Google Auth Platform, set up the consent screen (External) and add yourself as a test user.',
    'Under Clients, create an OAuth client of type Desktop app.',
    'Copy its client ID and client secret here.',
  ],
  clientId: 'Client ID',
  clientSecret: 'Client secret',
  placeholder: '123456789012-abcdefghijklmnopqrstuvwxyz123456.apps.googleusercontent.com',
  invalidHint: 'A Google client ID ends in .apps.googleusercontent.com.',
  connect: 'Connect Google',
  connecting: 'Waiting for Google in your browser…',
  disconnect: 'Disconnect',
  disconnecting: 'Disconnecting…',
  confirm: 'Disconnect Google? Its events and tasks leave the radar.',
  noTasks: ' Google Tasks are not included yet: disconnect and connect again to add them.',
} as const;

/** The sentence after "Connected as {account}." */
export function connectedText(platform: Platform): string {
  switch (platform) {
    case 'windows':
      return 'Its calendars and task lists are in the lists below.';
    case 'linux':
      return 'Its calendars and task lists are in the lists below, next to the other calendars and task lists on this PC.';
    case 'mac':
      return 'Its calendars and task lists are in the lists below, next to iCloud and the rest of macOS Calendar and Reminders.';
  }
}

/** The hint over the form while no account is connected. */
export function signInHint(platform: Platform): string {
  switch (platform) {
    case 'windows':
      return 'Read Google Calendar events and Google Tasks with a due date. Orvane asks for read-only access, keeps the sign-in in Windows Credential Manager and talks only to Google.';
    case 'linux':
      return 'Read Google Calendar events and Google Tasks with a due date. Orvane asks for read-only access, keeps the sign-in in your keyring and talks only to Google.';
    case 'mac':
      return 'Read Google Calendar and Google Tasks directly, alongside iCloud. Orvane asks for read-only access, keeps the sign-in in your Keychain and talks only to Google.';
  }
}
