import { describe, expect, test } from 'vitest';

import type { Snapshot, TimerState } from '../../../src/logic/model';
import {
  NO_BANNER, awayLine, bannerReducer, bannerShown, watchedSession, type AwayStatus, type BannerAction,
  type BannerState,
} from '../../../src/logic/views/away_banner';
import { plainSnapshot } from './focus_sleep_fixtures';

const S1 = 1_777_000_000_000;
const S2 = S1 + 3_600_000;
const timer = (type: TimerState['type'], start = S1): TimerState => ({
  type, minutes: 25, start, end: start + 25 * 60_000,
});
const away = (session: number | null, minutes = 6): AwayStatus => ({ session, away: true, awayMinutes: minutes });
const present = (session: number | null): AwayStatus => ({ session, away: false, awayMinutes: 0 });

describe('the watched session', () => {
  test.each<[string, (s: Snapshot) => void, number | null]>([
    ['a running focus timer', (s) => { s.focus.state = timer('focus'); }, S1],
    ['no timer', () => {}, null],
    ['a break', (s) => { s.focus.state = timer('break'); }, null],
    ['away detection off', (s) => {
      s.focus.state = timer('focus');
      s.preferences.features.awayDetection.enabled = false;
    }, null],
    ['the focus module off', (s) => {
      s.focus.state = timer('focus');
      s.preferences.features.focus = false;
    }, null],
  ])('%s', (_label, change, session) => {
    expect(watchedSession(plainSnapshot(change))).toBe(session);
  });
});

/** The state after the actions, from nothing. */
const after = (...actions: BannerAction[]): BannerState => actions.reduce(bannerReducer, NO_BANNER);

describe('the banner follows the answer and the events of its session', () => {
  test('the answer shows the banner; a later event replaces it', () => {
    const answered = after({ kind: 'watch', session: S1 }, { kind: 'answer', session: S1, status: away(S1, 5) });
    expect(bannerShown(answered, S1)).toStrictEqual(away(S1, 5));
    const grown = bannerReducer(answered, { kind: 'event', status: away(S1, 9) });
    expect(bannerShown(grown, S1)?.awayMinutes).toBe(9);
  });

  test('an event of the watched session before the answer wins over it', () => {
    const state = after(
      { kind: 'watch', session: S1 },
      { kind: 'event', status: away(S1, 7) },
      { kind: 'answer', session: S1, status: present(S1) },
    );
    expect(bannerShown(state, S1)).toStrictEqual(away(S1, 7));
    // Also when the event took the banner away.
    const gone = after(
      { kind: 'watch', session: S1 },
      { kind: 'event', status: present(S1) },
      { kind: 'answer', session: S1, status: away(S1) },
    );
    expect(bannerShown(gone, S1)).toBeNull();
  });

  test('an event of another session before the answer leaves the answer its say', () => {
    const state = after(
      { kind: 'watch', session: S2 },
      { kind: 'event', status: present(S1) },
      { kind: 'answer', session: S2, status: away(S2, 8) },
    );
    expect(bannerShown(state, S2)).toStrictEqual(away(S2, 8));
  });

  test('an away status of an earlier session never shows for the current one', () => {
    const state = after({ kind: 'watch', session: S2 }, { kind: 'event', status: away(S1) });
    expect(bannerShown(state, S2)).toBeNull();
    // Nor an answer asked for the earlier session that arrives late.
    const late = after({ kind: 'watch', session: S2 }, { kind: 'answer', session: S1, status: away(S1) });
    expect(late.status).toBeNull();
  });

  test('a new session starts from nothing; no session clears the status', () => {
    const shown = after({ kind: 'watch', session: S1 }, { kind: 'event', status: away(S1) });
    expect(bannerReducer(shown, { kind: 'watch', session: S2 })).toStrictEqual({ ...NO_BANNER, session: S2 });
    expect(bannerReducer(shown, { kind: 'watch', session: null })).toStrictEqual(NO_BANNER);
    // The same session again changes nothing.
    expect(bannerReducer(shown, { kind: 'watch', session: S1 })).toBe(shown);
    // Events without a watched session are dropped.
    expect(after({ kind: 'event', status: away(S1) })).toStrictEqual(NO_BANNER);
  });

  test('until the state hears of a new session, it shows nothing for it', () => {
    const shown = after({ kind: 'watch', session: S1 }, { kind: 'event', status: away(S1) });
    expect(bannerShown(shown, S2)).toBeNull();
    expect(bannerShown(shown, null)).toBeNull();
  });

  test('keep going: the answer hides the banner; a failed dismissal hides it too', () => {
    const shown = after({ kind: 'watch', session: S1 }, { kind: 'answer', session: S1, status: away(S1) });
    const dismissed = bannerReducer(shown, { kind: 'dismissed', session: S1, status: present(S1) });
    expect(bannerShown(dismissed, S1)).toBeNull();
    const failed = bannerReducer(shown, { kind: 'dismissed', session: S1, status: null });
    expect(failed.status).toStrictEqual({ session: S1, away: false, awayMinutes: 6 });
    expect(bannerShown(failed, S1)).toBeNull();
    // A dismissal answered after the session changed is dropped.
    const moved = bannerReducer(shown, { kind: 'watch', session: S2 });
    expect(bannerReducer(moved, { kind: 'dismissed', session: S1, status: present(S1) })).toBe(moved);
  });

  test('the line after the bold title', () => {
    expect(awayLine(away(S1, 13))).toBe(" You've been away 13 min.");
  });
});
