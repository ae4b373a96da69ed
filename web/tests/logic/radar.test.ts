import { describe, expect, test } from 'vitest';

import {
  filterRadarItems, localTimeText, radarDateText, radarDayDistance, radarRows, radarWhenLabel,
  sortRadarItems, twelveHourTime, urgencyOf, type RadarFilter,
} from '../../src/logic/radar';
import type { RadarItem } from '../../src/logic/radar_records';

// The zone is Europe/Berlin (vite.config.ts): summer time starts on 29 March 2026 (a 23-hour
// day) and ends on 25 October 2026 (a 25-hour day).
const at = (iso: string) => Date.parse(iso);
const MINUTE = 60_000;

/** Friday 24 April 2026, 10:00 in Berlin. */
const NOW = at('2026-04-24T10:00:00+02:00');

function event(title: string, date: number, change: Partial<RadarItem> = {}): RadarItem {
  return { id: `e-${title}-${date}`, title, date, allDay: false, source: 'Work', kind: 'event', ...change };
}

function reminder(title: string, date: number, change: Partial<RadarItem> = {}): RadarItem {
  return { id: `r-${title}-${date}`, title, date, allDay: false, source: 'Errands', kind: 'reminder', ...change };
}

/** An all-day event from its day's midnight to 23:59. */
function allDayEvent(title: string, day: string, lastDay = day): RadarItem {
  return event(title, at(`${day}T00:00:00+02:00`), { allDay: true, end: at(`${lastDay}T23:59:00+02:00`) });
}

function settings(change: Partial<RadarFilter> = {}): RadarFilter {
  return {
    calendars: [], reminderLists: [], includeReminders: true, daysAhead: 7, overdueDaysBack: 3, keywords: [],
    ...change,
  };
}

const titles = (items: readonly RadarItem[]) => items.map((item) => item.title);
const kept = (item: RadarItem, filter: RadarFilter, now = NOW) => filterRadarItems([item], filter, now).length === 1;

describe('filterRadarItems: the window', () => {
  // With daysAhead 7 the window ends at Friday 1 May 00:00; with overdueDaysBack 3 the overdue
  // start is Tuesday 21 April 00:00.
  test.each([
    ['a reminder due exactly at the window end', reminder('R', at('2026-05-01T00:00:00+02:00')), true],
    ['a reminder due a minute after the window end', reminder('R', at('2026-05-01T00:01:00+02:00')), false],
    ['an event starting exactly at the window end', event('E', at('2026-05-01T00:00:00+02:00')), false],
    ['an all-day event on the window end', allDayEvent('E', '2026-05-01'), false],
    ['an event starting a minute before the window end', event('E', at('2026-04-30T23:59:00+02:00')), true],
    ['a reminder due exactly at the overdue start', reminder('R', at('2026-04-21T00:00:00+02:00')), true],
    ['a reminder due a minute before the overdue start', reminder('R', at('2026-04-20T23:59:00+02:00')), false],
    ['a reminder due yesterday evening', reminder('R', at('2026-04-23T18:00:00+02:00')), true],
    ['a timed event that ended a minute ago', event('E', at('2026-04-24T09:00:00+02:00'), { end: NOW - MINUTE }), false],
    ['a timed event that ends right now', event('E', at('2026-04-24T09:00:00+02:00'), { end: NOW }), false],
    ['a timed event ending in a minute', event('E', at('2026-04-24T09:00:00+02:00'), { end: NOW + MINUTE }), true],
    ['a timed event without an end that began a minute ago', event('E', NOW - MINUTE), false],
    ['a timed event starting now, without an end', event('E', NOW), false],
    ['a timed event starting in a minute, without an end', event('E', NOW + MINUTE), true],
    [
      'a running event that began yesterday',
      event('E', at('2026-04-23T22:00:00+02:00'), { end: at('2026-04-24T11:00:00+02:00') }), true,
    ],
    ['an all-day event today', allDayEvent('E', '2026-04-24'), true],
    ['an all-day event that began yesterday and ends today', allDayEvent('E', '2026-04-23', '2026-04-24'), true],
    ['an all-day event yesterday', allDayEvent('E', '2026-04-23'), false],
    ['an all-day event today without an end', event('E', at('2026-04-24T00:00:00+02:00'), { allDay: true }), true],
    ['an all-day event yesterday without an end', event('E', at('2026-04-23T00:00:00+02:00'), { allDay: true }), false],
  ])('%s: kept %s', (_name, item, expected) => {
    expect(kept(item, settings())).toBe(expected);
  });

  test.each([
    ['yesterday', at('2026-04-23T18:00:00+02:00'), false],
    ['earlier today', at('2026-04-24T07:00:00+02:00'), true],
  ])('with overdueDaysBack 0 a reminder due %s is kept: %s', (_name, date, expected) => {
    expect(kept(reminder('R', date), settings({ overdueDaysBack: 0 }))).toBe(expected);
  });

  test('the bounds are local midnights across a 23-hour day, not multiples of 24 hours', () => {
    // Wednesday 25 March, before summer time; the window end is Wednesday 1 April 00:00 CEST.
    const now = at('2026-03-25T10:00:00+01:00');
    const filter = settings({ daysAhead: 7, overdueDaysBack: 0 });
    expect(kept(reminder('R', at('2026-04-01T00:00:00+02:00')), filter, now)).toBe(true);
    // 1 April 01:00 CEST is 7 × 24 hours after 25 March 00:00 CET: past the end.
    expect(kept(reminder('R', at('2026-04-01T01:00:00+02:00')), filter, now)).toBe(false);
    expect(kept(event('E', at('2026-03-31T23:30:00+02:00')), filter, now)).toBe(true);
    expect(kept(event('E', at('2026-04-01T00:00:00+02:00')), filter, now)).toBe(false);
  });

  test('the overdue start is a local midnight across a 25-hour day', () => {
    // Monday 26 October after winter time began; one day back is Sunday 25 October 00:00 CEST.
    const now = at('2026-10-26T10:00:00+01:00');
    const filter = settings({ overdueDaysBack: 1 });
    expect(kept(reminder('R', at('2026-10-25T00:00:00+02:00')), filter, now)).toBe(true);
    expect(kept(reminder('R', at('2026-10-24T23:59:00+02:00')), filter, now)).toBe(false);
  });
});

describe('filterRadarItems: keywords, calendars and lists', () => {
  const items = [
    event('Final EXAM', at('2026-04-25T09:00:00+02:00'), { source: 'School' }),
    event('Examination board', at('2026-04-26T09:00:00+02:00'), { source: 'Work' }),
    event('Team lunch', at('2026-04-26T12:00:00+02:00'), { source: 'Work' }),
    event('Essay due', at('2026-04-27T12:00:00+02:00'), { source: 'School' }),
    reminder('Pay rent', at('2026-04-25T18:00:00+02:00'), { source: 'Home' }),
    reminder('Buy exam paper', at('2026-04-26T18:00:00+02:00'), { source: 'Errands' }),
  ];

  test.each<[string, Partial<RadarFilter>, string[]]>([
    ['no filter', {}, ['Final EXAM', 'Pay rent', 'Examination board', 'Team lunch', 'Buy exam paper', 'Essay due']],
    // A keyword in other case with spaces around it matches any case; reminders stay.
    ['keyword "  exam "', { keywords: ['  exam '] }, ['Final EXAM', 'Pay rent', 'Examination board', 'Buy exam paper']],
    ['keyword "ExAm"', { keywords: ['ExAm'] }, ['Final EXAM', 'Pay rent', 'Examination board', 'Buy exam paper']],
    ['two keywords', { keywords: ['lunch', 'DUE'] }, ['Pay rent', 'Team lunch', 'Buy exam paper', 'Essay due']],
    ['only empty keywords', { keywords: ['', '   '] }, ['Final EXAM', 'Pay rent', 'Examination board', 'Team lunch', 'Buy exam paper', 'Essay due']],
    ['a keyword no title holds', { keywords: ['dentist'] }, ['Pay rent', 'Buy exam paper']],
    ['calendars ["School"]', { calendars: ['School'] }, ['Final EXAM', 'Pay rent', 'Buy exam paper', 'Essay due']],
    ['reminderLists ["Errands"]', { reminderLists: ['Errands'] }, ['Final EXAM', 'Examination board', 'Team lunch', 'Buy exam paper', 'Essay due']],
    ['calendars and reminderLists naming the same title', { calendars: ['Home'], reminderLists: ['Home'] }, ['Pay rent']],
    ['includeReminders off', { includeReminders: false }, ['Final EXAM', 'Examination board', 'Team lunch', 'Essay due']],
    ['includeReminders off, with a list chosen', { includeReminders: false, reminderLists: ['Errands'] }, ['Final EXAM', 'Examination board', 'Team lunch', 'Essay due']],
  ])('%s', (_name, change, expected) => {
    expect(titles(filterRadarItems(items, settings(change), NOW))).toEqual(expected);
  });

  test('the answer is in radar order and the input is left as it was', () => {
    const input = [
      reminder('b', at('2026-04-25T09:00:00+02:00')),
      event('b', at('2026-04-25T09:00:00+02:00')),
      event('a', at('2026-04-26T09:00:00+02:00')),
    ];
    const before = [...input];
    expect(filterRadarItems(input, settings(), NOW).map((item) => item.kind + item.title)).toEqual(['eventb', 'reminderb', 'eventa']);
    expect(input).toEqual(before);
  });
});

describe('sortRadarItems', () => {
  const t = at('2026-04-25T09:00:00+02:00');

  test('by date first, then title by code units, then events before reminders', () => {
    const sorted = sortRadarItems([
      reminder('Same', t),
      event('b early', t - MINUTE),
      event('alpha', t),
      event('Zeta', t),
      event('Same', t),
      event('Émile', t),
    ]);
    // Code units: upper case before lower case, accented letters last.
    expect(sorted.map((item) => `${item.kind}:${item.title}`)).toEqual([
      'event:b early', 'event:Same', 'reminder:Same', 'event:Zeta', 'event:alpha', 'event:Émile',
    ]);
  });

  test('an event and a reminder with one time and title put the event first, in either input order', () => {
    const pair = [reminder('Essay', t), event('Essay', t)];
    expect(sortRadarItems(pair).map((item) => item.kind)).toEqual(['event', 'reminder']);
    expect(sortRadarItems([...pair].reverse()).map((item) => item.kind)).toEqual(['event', 'reminder']);
  });

  test('items alike in date, title and kind keep their input order', () => {
    const items = ['1', '2', '3', '4'].map((id) => event('Same', t, { id }));
    expect(sortRadarItems(items).map((item) => item.id)).toEqual(['1', '2', '3', '4']);
    expect(sortRadarItems([...items].reverse()).map((item) => item.id)).toEqual(['4', '3', '2', '1']);
  });
});

describe('radarDayDistance', () => {
  test.each([
    ['the same day', '2026-04-24T10:00:00+02:00', '2026-04-24T23:59:00+02:00', 0],
    ['tomorrow just after midnight', '2026-04-24T23:59:00+02:00', '2026-04-25T00:01:00+02:00', 1],
    ['yesterday', '2026-04-24T00:01:00+02:00', '2026-04-23T23:59:00+02:00', -1],
    ['a month ahead across the spring switch', '2026-03-01T10:00:00+01:00', '2026-04-01T09:00:00+02:00', 31],
    // Saturday 28 March to Monday 30 March: Sunday has 23 hours.
    ['over the 23-hour day', '2026-03-28T12:00:00+01:00', '2026-03-30T00:30:00+02:00', 2],
    ['from the 23-hour day\'s midnight to the next', '2026-03-29T00:00:00+01:00', '2026-03-30T00:00:00+02:00', 1],
    ['late on the 23-hour day to just after midnight', '2026-03-29T23:30:00+02:00', '2026-03-30T00:10:00+02:00', 1],
    // Sunday 25 October has 25 hours: 24.5 hours after its midnight is still that Sunday.
    ['within the 25-hour day', '2026-10-25T00:00:00+02:00', '2026-10-25T23:30:00+01:00', 0],
    ['over the 25-hour day', '2026-10-24T23:59:00+02:00', '2026-10-26T00:00:00+01:00', 2],
    ['into the repeated hour', '2026-10-24T23:59:00+02:00', '2026-10-25T02:30:00+01:00', 1],
    ['back over the 25-hour day', '2026-10-26T00:30:00+01:00', '2026-10-24T23:30:00+02:00', -2],
  ])('%s', (_name, now, date, expected) => {
    expect(radarDayDistance(reminder('R', at(date)), at(now))).toBe(expected);
  });

  test.each([
    ['a running event that began yesterday', event('E', at('2026-04-23T22:00:00+02:00'), { end: NOW + MINUTE }), 0],
    ['an all-day event running since two days ago', allDayEvent('E', '2026-04-22', '2026-04-25'), 0],
    ['an event from yesterday that ended now', event('E', at('2026-04-23T22:00:00+02:00'), { end: NOW }), -1],
    ['a reminder due yesterday', reminder('R', at('2026-04-23T22:00:00+02:00')), -1],
  ])('%s', (_name, item, expected) => {
    expect(radarDayDistance(item, NOW)).toBe(expected);
  });
});

test.each([
  [-3, 'red'], [-1, 'red'], [0, 'red'], [1, 'orange'], [2, 'orange'], [3, 'yellow'], [7, 'yellow'], [8, 'green'], [40, 'green'],
])('urgencyOf(%i) is %s', (distance, colour) => {
  expect(urgencyOf(distance)).toBe(colour);
});

describe('radarWhenLabel', () => {
  test.each([
    ['a reminder three days late', reminder('R', at('2026-04-21T09:00:00+02:00')), NOW, '3d overdue'],
    ['a reminder due yesterday', reminder('R', at('2026-04-23T23:59:00+02:00')), NOW, '1d overdue'],
    ['an event from yesterday that has ended', event('E', at('2026-04-23T22:00:00+02:00'), { end: NOW - MINUTE }), NOW, '1d overdue'],
    ['a running event begun yesterday', event('E', at('2026-04-23T22:00:00+02:00'), { end: at('2026-04-24T11:00:00+02:00') }), NOW, 'Now'],
    ['a running all-day event begun yesterday', allDayEvent('E', '2026-04-23', '2026-04-24'), NOW, 'Today'],
    [
      'a running event begun today',
      event('E', at('2026-04-24T13:15:00+02:00'), { end: at('2026-04-24T15:00:00+02:00') }), at('2026-04-24T14:00:00+02:00'), 'Today 1:15 PM',
    ],
    ['an event five past midnight', event('E', at('2026-04-24T00:05:00+02:00')), NOW, 'Today 12:05 AM'],
    ['an event at noon', event('E', at('2026-04-24T12:00:00+02:00')), NOW, 'Today 12:00 PM'],
    ['an event at 9:05', event('E', at('2026-04-24T09:05:00+02:00')), NOW, 'Today 9:05 AM'],
    ['an event at 23:59', event('E', at('2026-04-24T23:59:00+02:00')), NOW, 'Today 11:59 PM'],
    ['a timed reminder this evening', reminder('R', at('2026-04-24T18:30:00+02:00')), NOW, 'Today 6:30 PM'],
    ['an all-day event today', allDayEvent('E', '2026-04-24'), NOW, 'Today'],
    ['an item tomorrow at midnight', reminder('R', at('2026-04-25T00:00:00+02:00')), NOW, 'Tomorrow'],
    ['an item tomorrow at 23:59', event('E', at('2026-04-25T23:59:00+02:00')), NOW, 'Tomorrow'],
    ['an item in two days', allDayEvent('E', '2026-04-26'), NOW, '2 days'],
    ['an item in forty days', event('E', at('2026-06-03T09:00:00+02:00')), NOW, '40 days'],
    ['two days over the 23-hour day', event('E', at('2026-03-30T00:30:00+02:00')), at('2026-03-28T12:00:00+01:00'), '2 days'],
    // Wall-clock times on the switch days, not hours since midnight.
    ['an event at 03:00 on the 23-hour day', event('E', at('2026-03-29T03:00:00+02:00')), at('2026-03-29T01:00:00+01:00'), 'Today 3:00 AM'],
    ['an event at 15:00 on the 25-hour day', event('E', at('2026-10-25T15:00:00+01:00')), at('2026-10-25T10:00:00+01:00'), 'Today 3:00 PM'],
  ])('%s: "%s"', (_name, item, now, label) => {
    expect(radarWhenLabel(item, now)).toBe(label);
  });

  test.each([
    ['2026-04-24T00:00:00+02:00', '12:00 AM'],
    ['2026-04-24T00:59:30+02:00', '12:59 AM'],
    ['2026-04-24T11:59:00+02:00', '11:59 AM'],
    ['2026-04-24T13:05:00+02:00', '1:05 PM'],
    ['2026-10-25T02:30:00+01:00', '2:30 AM'],
  ])('twelveHourTime(%s) is %s', (iso, text) => {
    expect(twelveHourTime(at(iso))).toBe(text);
  });
});

describe('radarRows', () => {
  test('rows carry the key, source line, label and urgency of each item', () => {
    const running = event('Standup', at('2026-04-23T22:00:00+02:00'), { id: 'ev-1', end: at('2026-04-24T11:00:00+02:00') });
    const soon = reminder('Renew permit', at('2026-04-26T00:00:00+02:00'), { id: '', allDay: true });
    const later = event('Offsite', at('2026-04-27T11:00:00+02:00'), { id: 'ev-2', source: 'Team' });
    const rows = radarRows([running, soon, later], NOW);
    expect(rows.map(({ date: _date, ...row }) => row)).toEqual([
      { key: 'ev-1', title: 'Standup', source: 'Work · Event', label: 'Now', urgency: 'red' },
      {
        key: `reminder:Renew permit:${at('2026-04-26T00:00:00+02:00')}`, title: 'Renew permit',
        source: 'Errands · Reminder', label: '2 days', urgency: 'orange',
      },
      { key: 'ev-2', title: 'Offsite', source: 'Team · Event', label: '3 days', urgency: 'yellow' },
    ]);
    expect(rows.map((row) => row.date)).toEqual([running, soon, later].map(radarDateText));
  });

  test('two items with one id still get distinct keys', () => {
    const a = event('A', at('2026-04-25T09:00:00+02:00'), { id: 'same' });
    const b = event('B', at('2026-04-25T10:00:00+02:00'), { id: 'same' });
    const c = event('C', at('2026-04-25T11:00:00+02:00'), { id: 'same' });
    const keys = radarRows([a, b, c], NOW).map((row) => row.key);
    expect(keys[0]).toBe('same');
    expect(new Set(keys).size).toBe(3);
  });

  test('a reminder three days late is red, one in eight days green', () => {
    const rows = radarRows([
      reminder('Late', at('2026-04-21T09:00:00+02:00')),
      reminder('Far', at('2026-05-02T09:00:00+02:00')),
    ], NOW);
    expect(rows.map((row) => [row.label, row.urgency])).toEqual([['3d overdue', 'red'], ['8 days', 'green']]);
  });
});

describe('radarDateText', () => {
  test('a timed item adds ", " and its local start time to the all-day form of the same date', () => {
    const date = at('2026-12-10T13:15:00+01:00');
    const day = radarDateText(reminder('R', date, { allDay: true }));
    expect(radarDateText(reminder('R', date))).toBe(`${day}, ${localTimeText(date)}`);
    expect(day).toMatch(/10/);
    expect(day).not.toMatch(/:/);
  });

  test('the local time has two-digit minutes in the page zone', () => {
    expect(localTimeText(at('2026-04-24T09:05:00+02:00'))).toMatch(/9:05/);
    expect(localTimeText(at('2026-04-24T07:05:00Z'))).toMatch(/9:05/);
  });
});
