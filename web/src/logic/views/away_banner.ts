// The away banner of the Focus view: which session it watches, how the shell's answers and
// events move its status, and when it shows.

import { isActive, isSwitchedOn } from '../gating';
import type { Snapshot, UnixMs } from '../model';

/** The shell's away status, as away_status, away_dismiss and "orvane://away" give it. */
export interface AwayStatus {
  /** The tracked focus session's start, or null. */
  session: UnixMs | null;
  away: boolean;
  awayMinutes: number;
}

export const AWAY_TEXTS = {
  title: 'Still focusing?',
  keepGoing: 'Keep going',
  stop: 'Stop timer',
} as const;

/** " You've been away {n} min.", after the bold title. */
export function awayLine(status: AwayStatus): string {
  return ` You've been away ${status.awayMinutes} min.`;
}

/**
 * The running focus timer's start while away detection is active and the focus module is on;
 * null otherwise (no timer, a break, or either switched off).
 */
export function watchedSession(snapshot: Pick<Snapshot, 'preferences' | 'focus'>): UnixMs | null {
  const features = snapshot.preferences.features;
  if (!isActive(features, 'awayDetection') || !isSwitchedOn(features, 'focus')) return null;
  const timer = snapshot.focus.state;
  return timer !== null && timer.type === 'focus' ? timer.start : null;
}

export interface BannerState {
  /** The watched session these values belong to. */
  session: UnixMs | null;
  status: AwayStatus | null;
  /** An event about the watched session has arrived: the first answer is older than it. */
  eventSeen: boolean;
}

export const NO_BANNER: BannerState = { session: null, status: null, eventSeen: false };

export type BannerAction =
  /** The watched session changed: everything known belongs to the old one. */
  | { kind: 'watch'; session: UnixMs | null }
  /** An "orvane://away" payload. */
  | { kind: 'event'; status: AwayStatus }
  /** away_status's answer, asked for `session`. */
  | { kind: 'answer'; session: UnixMs; status: AwayStatus }
  /** away_dismiss's answer for `session`, or null when it failed. */
  | { kind: 'dismissed'; session: UnixMs; status: AwayStatus | null };

export function bannerReducer(state: BannerState, action: BannerAction): BannerState {
  switch (action.kind) {
    case 'watch':
      return action.session === state.session ? state : { ...NO_BANNER, session: action.session };
    case 'event':
      if (state.session === null) return state;
      return {
        session: state.session,
        status: action.status,
        eventSeen: state.eventSeen || action.status.session === state.session,
      };
    case 'answer':
      // The first answer may have been made before an event that already arrived.
      if (action.session !== state.session || state.eventSeen) return state;
      return { ...state, status: action.status };
    case 'dismissed': {
      if (action.session !== state.session) return state;
      // A failed dismissal still hides the banner.
      const status = action.status ?? (state.status === null ? null : { ...state.status, away: false });
      return { ...state, status };
    }
  }
}

/**
 * The status to show: only while it says away for exactly the watched session `watched` (the
 * state may still hold the one before until it hears of the change).
 */
export function bannerShown(state: BannerState, watched: UnixMs | null): AwayStatus | null {
  const { session, status } = state;
  if (watched === null || session !== watched || status === null) return null;
  return status.away && status.session === watched ? status : null;
}
