// The radar views' client: calendar access, the cached items and the Google sign-in.

import type { Bridge } from './bridge';
import { call, listenFor } from './failure';
import type {
  GoogleStatus, RadarCalendars, RadarClient, RadarItems, RadarStatus,
} from '../logic/radar_records';

export type * from '../logic/radar_records';

/** Event the native side emits when the radar's visible content changed. */
export const RADAR_EVENT = 'orvane://radar';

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
