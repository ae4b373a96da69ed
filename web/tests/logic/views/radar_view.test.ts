import { describe, expect, test } from 'vitest';

import type { RadarConfig } from '../../../src/logic/model';
import type { Platform } from '../../../src/logic/platform';
import { filterRadarItems } from '../../../src/logic/radar';
import type { AccessState, RadarItem, RadarItems, RadarStatus } from '../../../src/logic/radar_records';
import { defaultFeatures } from '../../../src/logic/records';
import {
  GOOGLE_TEXTS, RADAR_TEXTS, accessHint, accessNotice, accessText, accessToAsk, alertTimeCommit, blockWord,
  checkedNames, choiceHint, choiceLabel, choiceNames, clientIdMarked, connectedText, countText, deadlinesCard,
  formOnPage, hasStore, isGoogleClientId, keywordsCommit, listsKey, loaderKey, numberCommit, panelWords,
  parseKeywords, radarAside, roomCard, roomDetail, signInHint, toggledSelection,
} from '../../../src/logic/views/radar_view';

const at = (iso: string) => Date.parse(iso);
const MINUTE = 60_000;

function status(change: Partial<RadarStatus> = {}): RadarStatus {
  return { supported: true, events: 'fullAccess', reminders: 'fullAccess', google: false, googleSupported: true, ...change };
}

/** Linux with no calendar service on the bus: the shell says supported, both kinds unsupported. */
const LINUX_NO_STORE = status({ events: 'unsupported', reminders: 'unsupported' });
/** Windows: no store at all, Google only. */
const WINDOWS = status({ supported: false, events: 'unsupported', reminders: 'unsupported' });
/** Neither a store nor Google. */
const NOTHING = status({ supported: false, events: 'unsupported', reminders: 'unsupported', googleSupported: false });

function answer(s: RadarStatus, items: RadarItem[] = []): RadarItems {
  return { items, status: s, refreshedAt: 0, error: null };
}

function event(title: string, date: number, change: Partial<RadarItem> = {}): RadarItem {
  return { id: title, title, date, end: date + 30 * MINUTE, allDay: false, source: 'Work', kind: 'event', ...change };
}

describe('the store rule', () => {
  test.each<[string, RadarStatus, boolean]>([
    ['supported, both kinds readable', status(), true],
    ['supported, only reminders known', status({ events: 'unsupported', reminders: 'denied' }), true],
    ['supported, only events known', status({ events: 'notDetermined', reminders: 'unsupported' }), true],
    ['supported, both kinds unsupported', LINUX_NO_STORE, false],
    ['not supported, whatever the kinds say', status({ supported: false }), false],
    ['not supported, both unsupported', WINDOWS, false],
  ])('%s: %s', (_name, s, expected) => {
    expect(hasStore(s)).toBe(expected);
  });
});

describe('access texts', () => {
  const MAC: Record<Exclude<AccessState, 'fullAccess' | 'unsupported'>, (k: string) => string> = {
    notDetermined: (k) => `Orvane needs your permission to read ${k}. It only reads, and nothing leaves your Mac.`,
    writeOnly: (k) =>
      `Orvane has write-only access to ${k}, but it needs to read them. Choose Full Access for Orvane in System Settings → Privacy & Security → ${k}, then press Refresh.`,
    restricted: (k) =>
      `${k} access is restricted on this Mac (for example by a device profile or Screen Time). Orvane cannot ask for it.`,
    denied: (k) => `${k} access is off for Orvane. Turn it on in System Settings → Privacy & Security → ${k}, then press Refresh.`,
  };
  const PC: typeof MAC = {
    notDetermined: (k) => `Orvane needs your permission to read ${k}. It only reads, and nothing leaves your PC.`,
    writeOnly: (k) =>
      `Orvane has write-only access to ${k}, but it needs to read them. Allow Orvane to read ${k} in your system settings, then press Refresh.`,
    restricted: (k) => `${k} access is restricted on this PC. Orvane cannot ask for it.`,
    denied: (k) => `${k} access is off for Orvane. Turn it on in your system settings, then press Refresh.`,
  };
  const cases: [Platform, keyof typeof MAC, 'Calendars' | 'Reminders'][] = [];
  for (const platform of ['mac', 'windows', 'linux'] as const) {
    for (const state of Object.keys(MAC) as (keyof typeof MAC)[]) {
      for (const kind of ['Calendars', 'Reminders'] as const) cases.push([platform, state, kind]);
    }
  }

  test.each(cases)('%s, %s, %s', (platform, state, kind) => {
    expect(accessText(kind, state, platform)).toBe((platform === 'mac' ? MAC : PC)[state](kind));
  });

  test.each(['mac', 'windows', 'linux'] as const)('%s: a state the page does not know reads like "denied"', (platform) => {
    expect(accessText('Calendars', 'authorized' as AccessState, platform)).toBe(accessText('Calendars', 'denied', platform));
  });

  test.each(['mac', 'windows', 'linux'] as const)('%s: "fullAccess" and "unsupported" say nothing', (platform) => {
    expect(accessText('Calendars', 'fullAccess', platform)).toBeNull();
    expect(accessText('Reminders', 'unsupported', platform)).toBeNull();
  });
});

describe('the access notice', () => {
  const GOOGLE_ONLY = { paragraphs: [RADAR_TEXTS.googleOnly], grant: false };

  test.each<[string, RadarStatus, Platform, ReturnType<typeof accessNotice>]>([
    ['Linux without a store, Google not connected', LINUX_NO_STORE, 'linux', GOOGLE_ONLY],
    ['Windows, Google not connected', WINDOWS, 'windows', GOOGLE_ONLY],
    ['Linux without a store, Google connected', { ...LINUX_NO_STORE, google: true }, 'linux', null],
    ['Windows, Google connected', { ...WINDOWS, google: true }, 'windows', null],
    [
      'Linux with neither a store nor Google', { ...NOTHING, supported: true }, 'linux',
      {
        paragraphs: ['Deadline Radar reads your calendars through the calendar service of your desktop (Evolution Data Server), and none is running on this PC.'],
        grant: false,
      },
    ],
    [
      'a plain browser on a Mac with neither', NOTHING, 'mac',
      { paragraphs: ['Deadline Radar reads your calendars from the Orvane app, so it works in the app for Mac and Windows only.'], grant: false },
    ],
    [
      'a plain browser on Windows with neither', NOTHING, 'windows',
      { paragraphs: ['Deadline Radar reads your calendars from the Orvane app, so it works in the app for Mac and Windows only.'], grant: false },
    ],
  ])('%s', (_name, s, platform, expected) => {
    expect(accessNotice(s, true, platform)).toEqual(expected);
  });

  test.each<[string, Partial<RadarStatus>, boolean, string[], boolean]>([
    ['both to ask', { events: 'notDetermined', reminders: 'notDetermined' }, true,
      [accessText('Calendars', 'notDetermined', 'mac')!, accessText('Reminders', 'notDetermined', 'mac')!], true],
    ['reminders to ask but switched off', { reminders: 'notDetermined' }, false, [], false],
    ['reminders denied but switched off', { events: 'denied', reminders: 'denied' }, false,
      [accessText('Calendars', 'denied', 'mac')!], false],
    ['events denied, reminders to ask', { events: 'denied', reminders: 'notDetermined' }, true,
      [accessText('Calendars', 'denied', 'mac')!, accessText('Reminders', 'notDetermined', 'mac')!], true],
    ['events write-only, reminders readable', { events: 'writeOnly' }, true, [accessText('Calendars', 'writeOnly', 'mac')!], false],
    ['events unsupported, reminders to ask', { events: 'unsupported', reminders: 'notDetermined' }, true,
      [accessText('Reminders', 'notDetermined', 'mac')!], true],
    ['both readable', {}, true, [], false],
  ])('with a store: %s', (_name, change, includeReminders, paragraphs, grant) => {
    const notice = accessNotice(status(change), includeReminders, 'mac');
    expect(notice).toEqual(paragraphs.length === 0 ? null : { paragraphs, grant });
  });

  test('Linux with a store uses the PC wordings', () => {
    expect(accessNotice(status({ events: 'restricted', reminders: 'fullAccess' }), true, 'linux')).toEqual({
      paragraphs: ['Calendars access is restricted on this PC. Orvane cannot ask for it.'], grant: false,
    });
  });
});

describe('the page aside and where the Google form stands', () => {
  test.each<[string, RadarStatus | null, Platform, string]>([
    ['no status yet, Mac', null, 'mac', 'CALENDAR + REMINDERS · THIS MAC'],
    ['no status yet, Linux', null, 'linux', 'CALENDAR + REMINDERS · THIS PC'],
    ['no status yet, Windows', null, 'windows', 'CALENDAR + REMINDERS · THIS PC'],
    ['a store, Mac', status(), 'mac', 'CALENDAR + REMINDERS · THIS MAC'],
    ['a store, Linux', status(), 'linux', 'CALENDAR + REMINDERS · THIS PC'],
    ['a store and Google', status({ google: true }), 'mac', 'CALENDAR + REMINDERS + GOOGLE'],
    ['Linux without a store', LINUX_NO_STORE, 'linux', 'GOOGLE CALENDAR + TASKS'],
    ['Linux without a store, Google connected', { ...LINUX_NO_STORE, google: true }, 'linux', 'GOOGLE CALENDAR + TASKS'],
    ['Windows', WINDOWS, 'windows', 'GOOGLE CALENDAR + TASKS'],
    ['neither a store nor Google support', NOTHING, 'linux', 'CALENDAR + REMINDERS · THIS PC'],
  ])('aside with %s', (_name, s, platform, text) => {
    expect(radarAside(s, platform)).toBe(text);
  });

  test.each<[string, RadarStatus, boolean]>([
    ['Linux without a store', LINUX_NO_STORE, true],
    ['Windows', WINDOWS, true],
    ['Linux without a store, Google connected', { ...LINUX_NO_STORE, google: true }, false],
    ['a store', status(), false],
    ['a store still to ask', status({ events: 'notDetermined', reminders: 'notDetermined' }), false],
    ['neither a store nor Google support', NOTHING, false],
  ])('form on the page with %s: %s', (_name, s, expected) => {
    expect(formOnPage(s)).toBe(expected);
  });
});

describe('the access memo', () => {
  const ASK_BOTH = status({ events: 'notDetermined', reminders: 'notDetermined' });

  test.each<[string, RadarStatus, boolean, { events: boolean; reminders: boolean }, { events: boolean; reminders: boolean }]>([
    ['both to ask, none asked', ASK_BOTH, true, { events: false, reminders: false }, { events: true, reminders: true }],
    ['events asked before', ASK_BOTH, true, { events: true, reminders: false }, { events: false, reminders: true }],
    ['both asked before', ASK_BOTH, true, { events: true, reminders: true }, { events: false, reminders: false }],
    ['reminders switched off', ASK_BOTH, false, { events: false, reminders: false }, { events: true, reminders: false }],
    ['reminders only to ask, switched off', status({ reminders: 'notDetermined' }), false,
      { events: false, reminders: false }, { events: false, reminders: false }],
    ['events denied', status({ events: 'denied', reminders: 'notDetermined' }), true,
      { events: false, reminders: false }, { events: false, reminders: true }],
    ['no store (not supported)', { ...ASK_BOTH, supported: false }, true,
      { events: false, reminders: false }, { events: false, reminders: false }],
    ['no store (Linux)', LINUX_NO_STORE, true, { events: false, reminders: false }, { events: false, reminders: false }],
  ])('%s', (_name, s, includeReminders, asked, expected) => {
    expect(accessToAsk(s, includeReminders, asked)).toEqual(expected);
  });

  test('over a page lifetime each kind is asked once, however often the page is visited', () => {
    const memo = { events: false, reminders: false };
    const requests: string[] = [];
    const visit = (s: RadarStatus, includeReminders: boolean) => {
      const ask = accessToAsk(s, includeReminders, memo);
      if (ask.events) memo.events = true;
      if (ask.reminders) memo.reminders = true;
      if (ask.events || ask.reminders) requests.push(`${ask.events ? 'E' : ''}${ask.reminders ? 'R' : ''}`);
    };
    // The user dismisses the prompts: the states stay "notDetermined".
    visit(ASK_BOTH, false);
    visit(ASK_BOTH, false);
    visit(ASK_BOTH, true);
    visit(ASK_BOTH, true);
    visit(ASK_BOTH, true);
    expect(requests).toEqual(['E', 'R']);
  });
});

describe('the loader key', () => {
  const base = defaultFeatures().radar;
  const key = (change: Partial<RadarConfig>) => loaderKey({ ...base, ...change });

  test.each<[string, Partial<RadarConfig>]>([
    ['keywords', { keywords: ['exam'] }],
    ['dueAlerts', { dueAlerts: !base.dueAlerts }],
    ['alertTime', { alertTime: '06:45' }],
    ['enabled', { enabled: !base.enabled }],
  ])('a change of %s keeps it', (_name, change) => {
    expect(key(change)).toBe(key({}));
  });

  test.each<[string, Partial<RadarConfig>]>([
    ['calendars', { calendars: ['Work'] }],
    ['reminderLists', { reminderLists: ['Errands'] }],
    ['includeReminders', { includeReminders: !base.includeReminders }],
    ['daysAhead', { daysAhead: base.daysAhead + 1 }],
    ['overdueDaysBack', { overdueDaysBack: base.overdueDaysBack + 1 }],
  ])('a change of %s changes it', (_name, change) => {
    expect(key(change)).not.toBe(key({}));
  });

  test('a title moved from one list to the other changes it', () => {
    expect(key({ calendars: ['School'], reminderLists: [] })).not.toBe(key({ calendars: [], reminderLists: ['School'] }));
  });
});

test.each<[boolean, RadarItems | null, number, string]>([
  [true, null, 0, 'Reading your calendar…'],
  [true, answer(status()), 4, '4 upcoming'],
  [false, answer(status()), 0, '0 upcoming'],
  [false, null, 0, '0 upcoming'],
])('count text while loading %s', (loading, data, shown, text) => {
  expect(countText(loading, data, shown)).toBe(text);
});

describe('the Deadlines card', () => {
  const items = ['A', 'B', 'C', 'D'].map((title, i) => event(title, at('2026-04-25T09:00:00+02:00') + i * MINUTE));
  const needs = { kind: 'text', text: 'Deadline Radar needs access to Calendar. Open Deadline Radar in the sidebar to set it up.' };
  const googleOnly = {
    kind: 'text', text: 'Deadline Radar reads Google Calendar and Google Tasks. Open Deadline Radar in the sidebar to sign in.',
  };

  test.each<[string, RadarItems | null, readonly RadarItem[], boolean, unknown]>([
    ['no data yet', null, items, true, { kind: 'text', text: 'Reading your calendar…' }],
    ['Linux without a store, not signed in', answer(LINUX_NO_STORE), items, true, googleOnly],
    ['Windows, not signed in', answer(WINDOWS), items, true, googleOnly],
    ['a store nothing can be read from', answer(status({ events: 'denied', reminders: 'denied' })), items, true, needs],
    ['a store whose reminders alone are readable, reminders off', answer(status({ events: 'denied' })), items, false, needs],
    ['a store still to ask', answer(status({ events: 'notDetermined', reminders: 'notDetermined' })), [], true, needs],
    ['neither a store nor Google support', answer(NOTHING), items, true, needs],
    ['readable, nothing passes', answer(status()), [], true, { kind: 'text', text: 'Nothing due. Enjoy it.', empty: true }],
    ['readable through reminders alone', answer(status({ events: 'denied' })), items, true, { kind: 'list', items: items.slice(0, 3) }],
    ['a store denied but Google connected', answer(status({ events: 'denied', reminders: 'denied', google: true })), items.slice(0, 2), true,
      { kind: 'list', items: items.slice(0, 2) }],
    ['Linux without a store, signed in', answer({ ...LINUX_NO_STORE, google: true }), items, true, { kind: 'list', items: items.slice(0, 3) }],
    ['Windows, signed in, nothing passes', answer({ ...WINDOWS, google: true }), [], true, { kind: 'text', text: 'Nothing due. Enjoy it.', empty: true }],
  ])('%s', (_name, data, shown, includeReminders, expected) => {
    expect(deadlinesCard(data, shown, includeReminders)).toEqual(expected);
  });
});

describe('the room card', () => {
  const NOW = at('2026-04-24T10:00:00+02:00');
  const filter = { calendars: [], reminderLists: [], includeReminders: true, daysAhead: 7, overdueDaysBack: 3, keywords: [] };
  /** The card as the page draws it: the data filtered by the settings at `now`. */
  const card = (s: RadarStatus, items: RadarItem[], now = NOW, blockMinutes = 25) =>
    roomCard(answer(s, items), filterRadarItems(items, filter, now), now, blockMinutes);
  const room = (minutes: number, blocks: number, title: string, start: number, blockMinutes = 25) =>
    ({ kind: 'room', blocks, minutes, blockMinutes, title, start });
  const NO_MORE = { kind: 'text', text: 'No more timed events today. The rest of the day is yours.' };

  test('before data came it says it is reading', () => {
    expect(roomCard(null, [], NOW, 25)).toEqual({ kind: 'text', text: 'Reading your calendar…' });
  });

  test.each<[string, RadarStatus, boolean]>([
    ['events denied, no Google', status({ events: 'denied' }), true],
    ['events still to ask, no Google', status({ events: 'notDetermined' }), true],
    ['events write-only, no Google', status({ events: 'writeOnly' }), true],
    ['Windows, not signed in', WINDOWS, true],
    ['Linux without a store, not signed in', LINUX_NO_STORE, true],
    ['Linux without a store, signed in', { ...LINUX_NO_STORE, google: true }, false],
    ['Windows, signed in', { ...WINDOWS, google: true }, false],
    ['events denied, Google connected', status({ events: 'denied', google: true }), false],
    ['events readable', status(), false],
  ])('%s: hidden %s', (_name, s, hidden) => {
    expect(card(s, []).kind === 'hidden').toBe(hidden);
  });

  test.each([
    ['an event at 11:20 with 25-minute blocks', '2026-04-24T11:20:00+02:00', NOW, 80, 3],
    ['an event 20 minutes away', '2026-04-24T10:20:00+02:00', NOW, 20, 0],
    ['an event exactly one block away', '2026-04-24T10:25:00+02:00', NOW, 25, 1],
    ['whole minutes rounded down', '2026-04-24T11:20:00+02:00', NOW + 30_000, 79, 3],
  ])('%s', (_name, start, now, minutes, blocks) => {
    const e = event('Review', at(start));
    expect(card(status(), [e], now)).toEqual(room(minutes, blocks, 'Review', at(start)));
  });

  test('the first timed event still to start today is used, after running and all-day ones and reminders', () => {
    const items = [
      event('All day', at('2026-04-24T00:00:00+02:00'), { allDay: true, end: at('2026-04-24T23:59:00+02:00') }),
      event('Running', at('2026-04-24T09:30:00+02:00'), { end: at('2026-04-24T10:30:00+02:00') }),
      { ...event('Call the bank', at('2026-04-24T10:30:00+02:00')), kind: 'reminder' as const, end: undefined },
      event('Later', at('2026-04-24T15:00:00+02:00')),
      event('Next', at('2026-04-24T11:00:00+02:00')),
    ];
    expect(card(status(), items)).toEqual(room(60, 2, 'Next', at('2026-04-24T11:00:00+02:00')));
  });

  test.each<[string, RadarItem[], number]>([
    ['only an event tomorrow at 00:10', [event('Early', at('2026-04-25T00:10:00+02:00'))], NOW],
    ['only an all-day event today', [event('Day', at('2026-04-24T00:00:00+02:00'), { allDay: true, end: at('2026-04-24T23:59:00+02:00') })], NOW],
    ['only an event that started', [event('Started', NOW - MINUTE, { end: NOW + 60 * MINUTE })], NOW],
    ['no items', [], NOW],
    // The 23-hour day: 24 hours after its midnight is already 01:00 of the next day.
    ['on the 23-hour day, only an event tomorrow at 00:10',
      [event('Early', at('2026-03-30T00:10:00+02:00'))], at('2026-03-29T00:30:00+01:00')],
  ])('%s: no more timed events', (_name, items, now) => {
    expect(card(status(), items, now)).toEqual(NO_MORE);
  });

  test('on the 25-hour day an event at 23:30 is still today', () => {
    const start = at('2026-10-25T23:30:00+01:00');
    const now = at('2026-10-25T22:00:00+01:00');
    expect(card(status(), [event('Late', start)], now, 30)).toEqual(room(90, 3, 'Late', start, 30));
  });

  test('the words under the figure', () => {
    expect([0, 1, 3].map(blockWord)).toEqual(['blocks', 'block', 'blocks']);
    expect(roomDetail({ minutes: 80, blockMinutes: 25 })).toBe('80 min until it starts · 25 min / block');
  });
});

describe('the settings panel texts', () => {
  test.each<[string, RadarStatus, boolean, string | null]>([
    ['readable, reminders off', status({ reminders: 'denied' }), false, 'Calendar access is on.'],
    ['both readable', status(), true, 'Calendar access is on, and so is Reminders.'],
    ['reminders denied', status({ reminders: 'denied' }), true, 'Calendar access is on. Reminders is not allowed yet.'],
    ['reminders still to ask', status({ reminders: 'notDetermined' }), true, 'Calendar access is on. Reminders is not allowed yet.'],
    ['events denied', status({ events: 'denied' }), true, null],
    ['not supported', { ...WINDOWS, google: true }, true, null],
  ])('access hint, %s', (_name, s, includeReminders, hint) => {
    expect(accessHint(s, includeReminders)).toBe(hint);
  });

  test('the lists are asked once something is readable, and again when one of the three values changes', () => {
    expect(listsKey(null)).toBeNull();
    expect(listsKey(status({ events: 'denied', reminders: 'notDetermined' }))).toBeNull();
    expect(listsKey(LINUX_NO_STORE)).toBeNull();
    const readable = [
      status({ reminders: 'denied' }),
      status({ events: 'denied' }),
      status({ events: 'denied', reminders: 'denied', google: true }),
      { ...LINUX_NO_STORE, google: true },
      status(),
      status({ google: true }),
    ];
    const keys = readable.map(listsKey);
    expect(keys.every((k) => k !== null)).toBe(true);
    expect(new Set(keys).size).toBe(keys.length);
    // Values outside the three leave the key as it was.
    expect(listsKey(status({ googleSupported: false }))).toBe(listsKey(status()));
  });

  test.each<[string, RadarStatus | null, string, string]>([
    ['no status yet', null, 'Include reminders and tasks with a due date', 'Reminder lists'],
    ['a store', status(), 'Include reminders and tasks with a due date', 'Reminder lists'],
    ['Linux without a store', LINUX_NO_STORE, 'Include Google Tasks with a due date', 'Task lists'],
    ['Windows', WINDOWS, 'Include Google Tasks with a due date', 'Task lists'],
  ])('panel words with %s', (_name, s, includeLabel, listsLegend) => {
    expect(panelWords(s)).toEqual({ includeLabel, listsLegend });
  });
});

describe('the calendar choice', () => {
  const entries = [
    { title: 'Home', account: 'iCloud' },
    { title: 'School', account: 'iCloud' },
    { title: 'Work', account: '' },
    { title: 'School', account: 'Google · you@gmail.com' },
  ];
  const names = choiceNames(entries);

  test('names are distinct, in first-seen order, with the first entry\'s account', () => {
    expect(names).toEqual([
      { name: 'Home', account: 'iCloud' }, { name: 'School', account: 'iCloud' }, { name: 'Work', account: '' },
    ]);
    expect(names.map(choiceLabel)).toEqual(['Home · iCloud', 'School · iCloud', 'Work']);
  });

  test('all three chosen one by one saves the empty list, read as all included', () => {
    let selection = toggledSelection(names, ['Work'], 'Home', true);
    expect(selection).toEqual(['Home', 'Work']);
    expect(choiceHint(names, selection)).toBe('2 of 3 included.');
    selection = toggledSelection(names, selection, 'School', true);
    expect(selection).toEqual([]);
    expect(choiceHint(names, selection)).toBe('All are included.');
    expect(checkedNames(names, selection)).toEqual(['Home', 'School', 'Work']);
  });

  test('unticking from "all" keeps the others, in the names\' order', () => {
    expect(toggledSelection(names, [], 'School', false)).toEqual(['Home', 'Work']);
  });

  test('the last checked name is the only one checked, so its box is disabled', () => {
    const selection = toggledSelection(names, ['Home', 'Work'], 'Home', false);
    expect(selection).toEqual(['Work']);
    expect(checkedNames(names, selection)).toEqual(['Work']);
    expect(choiceHint(names, selection)).toBe('1 of 3 included.');
  });

  test('a stored title that no longer exists is not shown and leaves at the next change', () => {
    const stored = ['Gone', 'Home'];
    expect(checkedNames(names, stored)).toEqual(['Home']);
    expect(choiceHint(names, stored)).toBe('1 of 3 included.');
    expect(toggledSelection(names, stored, 'Work', true)).toEqual(['Home', 'Work']);
    expect(toggledSelection(names, ['Gone', 'Home', 'School'], 'Work', true)).toEqual([]);
  });

  test('the stored order does not matter: the names\' order is saved', () => {
    expect(toggledSelection(names, ['Work'], 'Home', true)).toEqual(['Home', 'Work']);
    expect(checkedNames(names, ['Work', 'Home'])).toEqual(['Home', 'Work']);
  });
});

describe('field commits', () => {
  test.each<[string, number, number, number, ReturnType<typeof numberCommit>]>([
    ['0', 14, 1, 365, { restore: '14' }],
    ['366', 14, 1, 365, { restore: '14' }],
    ['2.5', 14, 1, 365, { restore: '14' }],
    ['', 14, 1, 365, { restore: '14' }],
    ['   ', 14, 1, 365, { restore: '14' }],
    ['ten', 14, 1, 365, { restore: '14' }],
    ['-3', 14, 1, 365, { restore: '14' }],
    ['14', 14, 1, 365, { restore: '14' }],
    [' 14 ', 14, 1, 365, { restore: '14' }],
    ['1', 14, 1, 365, { save: 1 }],
    ['365', 14, 1, 365, { save: 365 }],
    [' 30 ', 14, 1, 365, { save: 30 }],
    ['0', 3, 0, 90, { save: 0 }],
    ['91', 3, 0, 90, { restore: '3' }],
  ])('number "%s" over stored %i in %i..%i', (text, stored, min, max, expected) => {
    expect(numberCommit(text, stored, min, max)).toEqual(expected);
  });

  test.each<[string, string[], ReturnType<typeof keywordsCommit>]>([
    ['Exam, exam, , Due', [], { save: ['Exam', 'exam', 'Due'] }],
    ['Exam, exam, , Due', ['Exam', 'exam', 'Due'], { restore: 'Exam, exam, Due' }],
    ['  Exam,exam ,Due,Exam  ', ['Exam', 'exam', 'Due'], { restore: 'Exam, exam, Due' }],
    ['Due, Exam', ['Exam', 'Due'], { save: ['Due', 'Exam'] }],
    ['', ['Exam'], { save: [] }],
    [' , ,', [], { restore: '' }],
  ])('keywords "%s" over %j', (text, stored, expected) => {
    expect(keywordsCommit(text, stored)).toEqual(expected);
  });

  test('at most the first 100 distinct keywords are kept', () => {
    const words = Array.from({ length: 150 }, (_, i) => `k${i}`);
    // Repeats and empties before the hundredth do not count towards it.
    const text = ['k0', '', 'k0', ...words].join(',');
    expect(parseKeywords(text)).toEqual(words.slice(0, 100));
    expect(keywordsCommit(text, words.slice(0, 100))).toEqual({ restore: words.slice(0, 100).join(', ') });
  });

  test.each<[string, string, ReturnType<typeof alertTimeCommit>]>([
    ['07:30', '18:00', { save: '07:30' }],
    ['00:00', '18:00', { save: '00:00' }],
    ['23:59', '18:00', { save: '23:59' }],
    ['18:00', '18:00', { restore: '18:00' }],
    ['', '18:00', { restore: '18:00' }],
    ['7:30', '18:00', { restore: '18:00' }],
    ['24:00', '18:00', { restore: '18:00' }],
    ['12:60', '18:00', { restore: '18:00' }],
    ['07:30:00', '18:00', { restore: '18:00' }],
    ['7:3', '18:00', { restore: '18:00' }],
  ])('alert time "%s" over stored %s', (text, stored, expected) => {
    expect(alertTimeCommit(text, stored)).toEqual(expected);
  });
});

describe('the Google form', () => {
  test.each<[string, boolean]>([
    [GOOGLE_TEXTS.placeholder, true],
    ['123456789012-abc.apps.googleusercontent.com', true],
    ['a_b.c-D9.apps.googleusercontent.com', true],
    ['  abc.apps.googleusercontent.com  ', true],
    ['\tabc.apps.googleusercontent.com\n', true],
    ['', false],
    ['   ', false],
    ['.apps.googleusercontent.com', false],
    ['abc', false],
    ['abcapps.googleusercontent.com', false],
    ['abc.apps.googleusercontent.com.example', false],
    ['abc.apps.googleusercontent.co', false],
    ['abc def.apps.googleusercontent.com', false],
    ['abc@x.apps.googleusercontent.com', false],
    ['abc+1.apps.googleusercontent.com', false],
    ['abc.apps.googleusercontent.com abc.apps.googleusercontent.com', false],
  ])('client ID %j valid: %s', (text, valid) => {
    expect(isGoogleClientId(text)).toBe(valid);
    // Marked only while there is something and it is not of the form.
    expect(clientIdMarked(text)).toBe(text.trim() !== '' && !valid);
  });

  test('an empty or blank field is not marked', () => {
    expect(clientIdMarked('')).toBe(false);
    expect(clientIdMarked('  ')).toBe(false);
  });

  test('the sentences after "Connected as" and over the form, on Windows and the Mac', () => {
    expect(connectedText('windows')).toBe('Its calendars and task lists are in the lists below.');
    expect(connectedText('mac')).toBe(
      'Its calendars and task lists are in the lists below, next to iCloud and the rest of macOS Calendar and Reminders.',
    );
    expect(signInHint('windows')).toBe(
      'Read Google Calendar events and Google Tasks with a due date. Orvane asks for read-only access, keeps the sign-in in Windows Credential Manager and talks only to Google.',
    );
    expect(signInHint('mac')).toBe(
      'Read Google Calendar and Google Tasks directly, alongside iCloud. Orvane asks for read-only access, keeps the sign-in in your Keychain and talks only to Google.',
    );
  });

  test('on Linux neither sentence names another system', () => {
    for (const text of [connectedText('linux'), signInHint('linux')]) {
      expect(text).not.toMatch(/iCloud|macOS|Keychain|Windows|Mac\b/);
    }
  });
});
