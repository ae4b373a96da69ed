import { describe, expect, test } from 'vitest';

import type { Platform } from '../../src/logic/platform';
import type { RadarClient, RadarItem } from '../../src/logic/radar_records';
import {
  SAMPLE_GOOGLE_ACCOUNT, SampleRadar, designReviewStart, nextQuarterHour, sampleRadarItems,
} from '../../src/logic/sample_radar';
import { failure } from '../support/refusal';

// The zone is Europe/Berlin (vite.config.ts); summer time starts on 29 March 2026.
const at = (iso: string) => Date.parse(iso);
const MINUTE = 60_000;
const GOOGLE = `Google · ${SAMPLE_GOOGLE_ACCOUNT}`;
const VALID_ID = '123456789012-abcdefghijklmnopqrstuvwxyz123456.apps.googleusercontent.com';

/** Friday 24 April 2026, 10:00 in Berlin. */
const FIRST_USE = at('2026-04-24T10:00:00.000+02:00');

/** A demo whose clock the test moves by hand. */
function demo(platform: Platform, start = FIRST_USE) {
  const clock = { now: start };
  const radar = new SampleRadar(platform, () => clock.now);
  let told = 0;
  void radar.subscribe(() => { told += 1; });
  return { radar, clock, told: () => told };
}

/** title, kind, source, all-day, start, end ('' for none), in Berlin time. */
type Row = [string, RadarItem['kind'], string, boolean, string, string];
const row = (item: RadarItem): Row => [
  item.title, item.kind, item.source, item.allDay, new Date(item.date).toISOString(),
  item.end === undefined ? '' : new Date(item.end).toISOString(),
];
const iso = (text: string) => (text === '' ? '' : new Date(at(text)).toISOString());
const rows = (table: Row[]): Row[] => table.map(([t, k, s, a, start, end]) => [t, k, s, a, iso(start), iso(end)]);

const STORE_ROWS: Row[] = [
  ['Return library books', 'reminder', 'Errands', true, '2026-04-22T00:00:00+02:00', ''],
  ['Renew parking permit', 'reminder', 'Errands', true, '2026-04-25T00:00:00+02:00', ''],
  ['Essay draft due', 'event', 'School', true, '2026-04-26T00:00:00+02:00', '2026-04-26T23:59:00+02:00'],
  ['Dentist appointment', 'event', 'Home', false, '2026-04-28T14:00:00+02:00', '2026-04-28T15:00:00+02:00'],
  ['Conference registration closes', 'event', 'Work', true, '2026-05-06T00:00:00+02:00', '2026-05-06T23:59:00+02:00'],
  ['Quarterly review', 'event', 'Work', false, '2026-05-15T10:00:00+02:00', '2026-05-15T11:30:00+02:00'],
  ['Final exam', 'event', 'School', true, '2026-06-03T00:00:00+02:00', '2026-06-03T23:59:00+02:00'],
  ['Design review', 'event', 'Work', false, '2026-04-24T13:00:00+02:00', '2026-04-24T13:45:00+02:00'],
];
const GOOGLE_ROWS: Row[] = [
  ['Team offsite planning', 'event', 'Team', false, '2026-04-27T11:00:00+02:00', '2026-04-27T12:00:00+02:00'],
  ['Submit expense report', 'reminder', 'My Tasks', true, '2026-04-29T00:00:00+02:00', ''],
];
const byDate = (table: Row[]) => [...table].sort((a, b) => Date.parse(a[4]) - Date.parse(b[4]));

describe('the design review\'s start', () => {
  test.each([
    ['first use exactly on a quarter hour', '2026-04-24T10:00:00.000+02:00', '2026-04-24T13:00:00+02:00'],
    ['a millisecond after a quarter hour', '2026-04-24T10:00:00.001+02:00', '2026-04-24T13:15:00+02:00'],
    ['just before a quarter hour', '2026-04-24T10:14:59.999+02:00', '2026-04-24T13:15:00+02:00'],
    ['still today at 23:45', '2026-04-24T20:45:00+02:00', '2026-04-24T23:45:00+02:00'],
    ['rounded up to midnight, which is another day', '2026-04-24T20:46:00+02:00', '2026-04-25T10:00:00+02:00'],
    ['first use at 21:30', '2026-04-24T21:30:00+02:00', '2026-04-25T10:00:00+02:00'],
    // Tomorrow's 10:00 is on the wall clock of the 23-hour day, not 34 hours after midnight.
    ['the evening before the 23-hour day', '2026-03-28T22:00:00+01:00', '2026-03-29T10:00:00+02:00'],
    ['the small hours of the 23-hour day', '2026-03-29T00:30:00+01:00', '2026-03-29T04:30:00+02:00'],
  ])('%s', (_name, firstUse, start) => {
    expect(new Date(designReviewStart(at(firstUse))).toISOString()).toBe(new Date(at(start)).toISOString());
  });

  test('the quarter hour at or after an instant', () => {
    const q = at('2026-04-24T10:15:00+02:00');
    expect(nextQuarterHour(q)).toBe(q);
    expect(nextQuarterHour(q + 1)).toBe(q + 15 * MINUTE);
    expect(nextQuarterHour(q - 1)).toBe(q);
  });
});

describe('the sample items', () => {
  test('the store\'s and Google\'s items around the first use', () => {
    const { store, google } = sampleRadarItems(FIRST_USE);
    expect(store.map(row)).toEqual(rows(STORE_ROWS));
    expect(google.map(row)).toEqual(rows(GOOGLE_ROWS));
  });

  test('days and times are counted on the wall clock across the spring switch', () => {
    // Friday 20 March, still winter time.
    const { store } = sampleRadarItems(at('2026-03-20T10:00:00+01:00'));
    const find = (title: string) => row(store.find((item) => item.title === title)!);
    expect(find('Dentist appointment')).toEqual(rows([
      ['Dentist appointment', 'event', 'Home', false, '2026-03-24T14:00:00+01:00', '2026-03-24T15:00:00+01:00'],
    ])[0]);
    expect(find('Conference registration closes')).toEqual(rows([
      ['Conference registration closes', 'event', 'Work', true, '2026-04-01T00:00:00+02:00', '2026-04-01T23:59:00+02:00'],
    ])[0]);
    expect(find('Quarterly review')).toEqual(rows([
      ['Quarterly review', 'event', 'Work', false, '2026-04-10T10:00:00+02:00', '2026-04-10T11:30:00+02:00'],
    ])[0]);
  });

  test('ids are unique and not empty', () => {
    const { store, google } = sampleRadarItems(FIRST_USE);
    const ids = [...store, ...google].map((item) => item.id);
    expect(ids.every((id) => id !== '')).toBe(true);
    expect(new Set(ids).size).toBe(ids.length);
  });

  test('the design review lasts 45 minutes wherever it lands', () => {
    for (const firstUse of ['2026-04-24T10:00:00+02:00', '2026-04-24T21:30:00+02:00', '2026-03-29T00:30:00+01:00']) {
      const review = sampleRadarItems(at(firstUse)).store.find((item) => item.title === 'Design review')!;
      expect(review.end! - review.date).toBe(45 * MINUTE);
    }
  });
});

describe('the sample radar on each platform', () => {
  test.each<[Platform, string]>([['mac', 'iCloud'], ['linux', 'On This Computer']])(
    '%s: a store with full access on account %s, Google not connected',
    async (platform, account) => {
      const { radar } = demo(platform);
      const status = { supported: true, events: 'fullAccess', reminders: 'fullAccess', google: false, googleSupported: true };
      expect(await radar.status()).toEqual(status);
      expect(await radar.googleStatus()).toEqual({ supported: true, connected: false, account: null, tasks: false });
      expect(await radar.calendars()).toEqual({
        events: ['Home', 'School', 'Work'].map((title) => ({ title, account })),
        reminders: ['Errands', 'School'].map((title) => ({ title, account })),
      });
      const items = await radar.items();
      expect(items.items.map(row)).toEqual(rows(byDate(STORE_ROWS)));
      expect(items).toMatchObject({ status, refreshedAt: FIRST_USE, error: null });
    },
  );

  test('windows: no store, Google connected, every account Google\'s', async () => {
    const { radar } = demo('windows');
    const status = { supported: false, events: 'unsupported', reminders: 'unsupported', google: true, googleSupported: true };
    expect(await radar.status()).toEqual(status);
    expect(await radar.googleStatus()).toEqual({ supported: true, connected: true, account: SAMPLE_GOOGLE_ACCOUNT, tasks: true });
    expect(await radar.calendars()).toEqual({
      events: ['Home', 'School', 'Work', 'Team'].map((title) => ({ title, account: GOOGLE })),
      reminders: ['Errands', 'School', 'My Tasks'].map((title) => ({ title, account: GOOGLE })),
    });
    const items = await radar.items();
    expect(items.items.map(row)).toEqual(rows(byDate([...STORE_ROWS, ...GOOGLE_ROWS])));
    expect(items).toMatchObject({ status, refreshedAt: FIRST_USE, error: null });
  });

  test('windows: asking for access changes nothing', async () => {
    const { radar, told } = demo('windows');
    expect(await radar.requestAccess()).toEqual(await radar.status());
    expect(told()).toBe(0);
  });

  test('a refresh answers the same items, stamped with the clock', async () => {
    const { radar: sample, clock } = demo('mac');
    // Through the client's own type: the shell's items take the force flag.
    const radar: RadarClient = sample;
    const first = await radar.items();
    clock.now = FIRST_USE + 3 * 60 * MINUTE + 7;
    const again = await radar.items(true);
    expect(again.items).toEqual(first.items);
    expect(again.refreshedAt).toBe(clock.now);
    expect((await radar.items(false)).refreshedAt).toBe(clock.now);
  });
});

describe('the sample Google sign-in', () => {
  test.each<[string, string, string]>([
    ['a client ID without the suffix', '123456789012-abc', 'secret'],
    ['a client ID with a space inside', 'abc def.apps.googleusercontent.com', 'secret'],
    ['an empty client ID and an empty secret', '', ''],
  ])('%s is refused with the client-ID sentence', async (_name, clientId, secret) => {
    const { radar, told } = demo('mac');
    expect(await failure(radar.googleConnect(clientId, secret))).toBe(
      'That does not look like a Google OAuth client ID (it ends in .apps.googleusercontent.com).',
    );
    expect(told()).toBe(0);
    expect((await radar.status()).google).toBe(false);
  });

  test.each(['', '   '])('a secret of %j is refused', async (secret) => {
    const { radar, told } = demo('mac');
    expect(await failure(radar.googleConnect(VALID_ID, secret))).toBe('Paste the client secret that came with the client ID.');
    expect(told()).toBe(0);
    expect((await radar.googleStatus()).connected).toBe(false);
  });

  test('connecting tells the subscribers and adds Google\'s calendars and items; disconnecting takes them away', async () => {
    const { radar, told } = demo('mac');
    expect(await radar.googleConnect(`  ${VALID_ID} `, 's3cret')).toEqual({
      supported: true, connected: true, account: SAMPLE_GOOGLE_ACCOUNT, tasks: true,
    });
    expect(told()).toBe(1);
    expect((await radar.status()).google).toBe(true);
    expect(await radar.calendars()).toEqual({
      events: [...['Home', 'School', 'Work'].map((title) => ({ title, account: 'iCloud' })), { title: 'Team', account: GOOGLE }],
      reminders: [...['Errands', 'School'].map((title) => ({ title, account: 'iCloud' })), { title: 'My Tasks', account: GOOGLE }],
    });
    expect((await radar.items()).items.map(row)).toEqual(rows(byDate([...STORE_ROWS, ...GOOGLE_ROWS])));

    expect(await radar.googleDisconnect()).toEqual({ supported: true, connected: false, account: null, tasks: false });
    expect(told()).toBe(2);
    expect((await radar.status()).google).toBe(false);
    expect((await radar.calendars()).events.map((c) => c.title)).toEqual(['Home', 'School', 'Work']);
    expect((await radar.items()).items.map(row)).toEqual(rows(byDate(STORE_ROWS)));
  });

  test('windows: once disconnected nothing can be read', async () => {
    const { radar, told } = demo('windows');
    await radar.googleDisconnect();
    expect(told()).toBe(1);
    const items = await radar.items();
    expect(items.items).toEqual([]);
    expect(items.status).toEqual({
      supported: false, events: 'unsupported', reminders: 'unsupported', google: false, googleSupported: true,
    });
  });

  test('an unsubscribed listener hears nothing more; the same handler given twice is told twice', async () => {
    const radar = new SampleRadar('mac', () => FIRST_USE);
    let calls = 0;
    const handler = () => { calls += 1; };
    const first = await radar.subscribe(handler);
    await radar.subscribe(handler);
    await radar.googleConnect(VALID_ID, 's');
    expect(calls).toBe(2);
    first();
    await radar.googleDisconnect();
    expect(calls).toBe(3);
  });
});
