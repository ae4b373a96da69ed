// The radar views' client: calendar access, the cached items and the Google sign-in.

import type { Bridge, Unlisten } from './bridge';
import { call, listenFor } from './failure';
import type { UnixMs } from '../logic/model';

/** Event the native side emits when the radar's visible content changed. */
export const RADAR_EVENT = 'orvane://radar';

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
  subscribe(handler: () => void): Promise<Unlisten>;
  googleStatus(): Promise<GoogleStatus>;
  googleConnect(clientId: string, clientSecret: string): Promise<GoogleStatus>;
  googleDisconnect(): Promise<GoogleStatus>;
}

/** `RadarClient` over the shell's bridge. */
export function bridgeRadarClient(bridge: Bridge): RadarClient {
  return {
    status: () => call<RadarStatus>(bridge, 'radar_status', {}),
    requestAccess: () => call<RadarStatus>(bridge, 'radar_request_access', {}),
    calendars: () => call<RadarCalendars>(bridge, 'radar_calendars', {}),
    items: (refresh = false) => call<RadarItems>(bridge, 'radar_items', { refresh }),
    subscribe: (handler) => listenFor(bridge, RADAR_EVENT, handler),
    googleStatus: () => call<GoogleStatus>(bridge, 'radar_google_status', {}),
    googleConnect: (clientId, clientSecret) =>
      call<GoogleStatus>(bridge, 'radar_google_connect', { clientId, clientSecret }),
    googleDisconnect: () => call<GoogleStatus>(bridge, 'radar_google_disconnect', {}),
  };
}
