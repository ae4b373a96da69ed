// The radar's records as the shell answers them, and the client the radar views read them
// through: the shell's in the desktop application, the sample radar in a plain browser.

import type { UnixMs } from './model';

export type AccessState =
  | 'notDetermined' | 'restricted' | 'denied' | 'fullAccess' | 'writeOnly' | 'unsupported';

export interface RadarStatus {
  supported: boolean;
  events: AccessState;
  reminders: AccessState;
  google: boolean;
  googleSupported: boolean;
}

export interface RadarItem {
  id: string;
  title: string;
  /** An event's start or a reminder's due time. */
  date: UnixMs;
  /** An event's end; never present for reminders. */
  end?: UnixMs;
  allDay: boolean;
  source: string;
  kind: 'event' | 'reminder';
}

export interface RadarItems {
  items: RadarItem[];
  status: RadarStatus;
  refreshedAt: UnixMs | null;
  error: string | null;
}

export interface RadarCalendar {
  title: string;
  account: string;
}

export interface RadarCalendars {
  events: RadarCalendar[];
  reminders: RadarCalendar[];
}

export interface GoogleStatus {
  supported: boolean;
  connected: boolean;
  account: string | null;
  tasks: boolean;
}

export interface RadarClient {
  status(): Promise<RadarStatus>;
  requestAccess(): Promise<RadarStatus>;
  calendars(): Promise<RadarCalendars>;
  /** `refresh` false (the default) answers from the cache. */
  items(refresh?: boolean): Promise<RadarItems>;
  subscribe(handler: () => void): Promise<() => void>;
  googleStatus(): Promise<GoogleStatus>;
  googleConnect(clientId: string, clientSecret: string): Promise<GoogleStatus>;
  googleDisconnect(): Promise<GoogleStatus>;
}
