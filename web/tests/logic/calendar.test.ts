import { describe, expect, test } from 'vitest';
import {
  addDays, CALENDAR_MESSAGES, clockAt, clockDifference, clockLabel, clockMinutes, dateText, datesFrom, dayDifference, DoneCounter,
  doneTasks, durationText, lastDates, midnight, minuteOfDayAt, momentAt, nextTimeLabel, parseDate, shiftDate, wrapMinute,
} from '../../src/logic/calendar';

// Europe/Berlin: clocks go forward 02:00 → 03:00 on 2026-03-29 and back 03:00 → 02:00 on
// 2026-10-25.
const at = (iso: string) => Date.parse(iso);
const H = 3_600_000;

test('the tests run in Europe/Berlin', () => {
  expect(new Date(at('2026-07-01T12:00:00Z')).getTimezoneOffset()).toBe(-120);
  expect(new Date(at('2026-01-01T12:00:00Z')).getTimezoneOffset()).toBe(-60);
});

describe('dates and midnights', () => {
  test.each([
    [at('2026-04-24T00:00:00+02:00'), '2026-04-24'],
    [at('2026-04-23T23:59:59.999+02:00'), '2026-04-23'],
    [at('2026-04-23T22:30:00Z'), '2026-04-24'],
    [at('2026-10-25T02:30:00+01:00'), '2026-10-25'],
    ['0050-06-01', '0050-06-01'],
  ])('dateText(%s) is %s', (moment, text) => {
    expect(dateText(moment)).toBe(text);
  });

  test('years below 100 keep their century', () => {
    const t = parseDate('0050-06-01');
    expect(new Date(t).getFullYear()).toBe(50);
    expect(dateText(addDays('0099-12-31', 1))).toBe('0100-01-01');
    expect(shiftDate('0000-02-28', 1)).toBe('0000-02-29');
  });

  test.each([
    ['2026-03-29', at('2026-03-29T00:00:00+01:00'), 23],
    ['2026-10-25', at('2026-10-25T00:00:00+02:00'), 25],
    ['2026-04-24', at('2026-04-24T00:00:00+02:00'), 24],
  ])('the day %s starts at local midnight (%i) and lasts %i hours', (date, start, hours) => {
    expect(parseDate(date)).toBe(start);
    expect(midnight(start + 20 * H)).toBe(start);
    expect(addDays(start, 1) - start).toBe(hours * H);
  });

  test.each([
    ['2026-03-30', '2026-03-29', 1],
    ['2026-03-29', '2026-03-28', 1],
    ['2026-10-26', '2026-10-25', 1],
    ['2026-10-20', '2026-10-30', -10],
    ['2026-12-31', '2026-01-01', 364],
  ])('dayDifference(%s, %s) = %i', (a, b, days) => {
    expect(dayDifference(a, b)).toBe(days);
    expect(dayDifference(addDays(a, 0) + 13 * H, b)).toBe(days);
  });

  test('addDays goes to local midnight, backwards too', () => {
    expect(addDays(at('2026-03-28T18:00:00+01:00'), 1)).toBe(at('2026-03-29T00:00:00+01:00'));
    expect(addDays(at('2026-03-28T18:00:00+01:00'), 2)).toBe(at('2026-03-30T00:00:00+02:00'));
    expect(dateText(addDays('2026-03-01', -1))).toBe('2026-02-28');
  });

  test('lastDates ends offset days before the end, oldest first', () => {
    expect(lastDates(at('2026-03-30T09:00:00+02:00'), 3, 1)).toEqual(['2026-03-27', '2026-03-28', '2026-03-29']);
    expect(lastDates('2026-01-02', 3)).toEqual(['2025-12-31', '2026-01-01', '2026-01-02']);
    expect(lastDates('2026-01-02', 0)).toEqual([]);
  });
});

describe('moment at a minute of a day', () => {
  // The clock reading is what counts, whatever happened earlier that day.
  test.each([
    ['ordinary day', '2026-04-24', 480, '2026-04-24T08:00:00+02:00'],
    ['spring day, after the switch', '2026-03-29', 480, '2026-03-29T08:00:00+02:00'],
    ['autumn day, after the switch', '2026-10-25', 480, '2026-10-25T08:00:00+01:00'],
    ['spring day, before the switch', '2026-03-29', 90, '2026-03-29T01:30:00+01:00'],
    ['skipped minute gives the end of the gap', '2026-03-29', 150, '2026-03-29T03:00:00+02:00'],
    ['first skipped minute', '2026-03-29', 120, '2026-03-29T03:00:00+02:00'],
    ['first minute after the gap', '2026-03-29', 180, '2026-03-29T03:00:00+02:00'],
    ['repeated minute gives its first occurrence', '2026-10-25', 150, '2026-10-25T02:30:00+02:00'],
    ['minutes past 1439 roll to the next date', '2026-03-28', 1440 + 480, '2026-03-29T08:00:00+02:00'],
    ['rolling into the gap', '2026-03-28', 1440 + 150, '2026-03-29T03:00:00+02:00'],
    ['end of day', '2026-10-25', 1439, '2026-10-25T23:59:00+01:00'],
  ])('%s', (_label, day, minutes, iso) => {
    expect(momentAt(day, minutes)).toBe(at(iso));
    expect(momentAt(parseDate(day) + 5 * H, minutes)).toBe(at(iso));
  });

  test('minuteOfDayAt reads the wall clock', () => {
    expect(minuteOfDayAt(at('2026-03-29T08:00:00+02:00'))).toBe(480);
    expect(minuteOfDayAt(at('2026-10-25T02:30:00+01:00'))).toBe(150);
  });
});

describe('errors', () => {
  test.each([
    ['dateText of NaN', () => dateText(NaN), 'Invalid date'],
    ['midnight of Infinity', () => midnight(Infinity), 'Invalid date'],
    ['dateText beyond the Date range', () => dateText(9e15), 'Invalid date'],
    ['an impossible date text', () => addDays('2026-02-30', 1), 'Invalid calendar date'],
    ['a malformed date text', () => parseDate('2026-2-3'), 'Invalid calendar date'],
    ['half a day', () => addDays('2026-01-01', 0.5), 'Expected whole calendar days'],
    ['a NaN day count', () => addDays('2026-01-01', NaN), 'Expected a finite number'],
    ['an infinite minute', () => momentAt('2026-01-01', Infinity), 'Expected a finite number'],
    ['a fractional window', () => lastDates('2026-01-01', 1.5), 'Expected whole calendar days'],
    ['a NaN duration', () => durationText(NaN), 'Expected a finite number'],
    ['a clock of 24:00', () => clockMinutes('24:00'), 'Invalid HH:MM'],
    ['a clock without its zero', () => clockMinutes('7:00'), 'Invalid HH:MM'],
    ['an empty clock', () => clockMinutes(''), 'Invalid HH:MM'],
  ])('%s', (_label, run, message) => {
    expect(run).toThrow(RangeError);
    expect(run).toThrow(message);
  });
});

describe('minutes and labels', () => {
  test.each([
    ['00:00', 0], ['08:05', 485], ['23:59', 1439],
  ])('clockMinutes(%s) = %i', (clock, minutes) => expect(clockMinutes(clock)).toBe(minutes));

  test.each([
    [0, '0m'], [-5, '0m'], [44.6, '45m'], [59.6, '1h'], [60, '1h'], [65, '1h 5m'], [1500, '25h'],
  ])('durationText(%s) = %s', (minutes, text) => expect(durationText(minutes)).toBe(text));

  test.each([
    [-1, 1439], [1440, 0], [1439.6, 0], [-0.4, 0], [725.5, 726], [-1441, 1439],
  ])('wrapMinute(%s) = %i', (n, wrapped) => expect(wrapMinute(n)).toBe(wrapped));

  test.each([
    [1410, 30, 60], [30, 1410, -60], [0, 720, -720], [720, 0, -720], [0, 719, 719], [100, 100, 0],
  ])('clockDifference(%i, %i) = %i', (a, b, d) => expect(clockDifference(a, b)).toBe(d));

  test.each([
    [null, '—'], [undefined, '—'], [NaN, '—'], [0, '00:00'], [1439, '23:59'], [1500, '01:00'], [-30, '23:30'], [90.4, '01:30'],
  ])('clockAt(%s) = %s', (m, text) => expect(clockAt(m)).toBe(text));

  test.each([
    [0, '12:00 am'], [720, '12:00 pm'], [785, '1:05 pm'], [1439, '11:59 pm'], [59.6, '1:00 am'], ['07:05', '7:05 am'],
    ['12:30', '12:30 pm'], ['25:00', 'off'], ['7:05', 'off'], ['', 'off'], [null, 'off'], [NaN, 'off'], [1440, 'off'], [-1, 'off'],
  ])('clockLabel(%s) = %s', (t, text) => expect(clockLabel(t)).toBe(text));

  const now = at('2026-03-28T23:00:00+01:00'); // a Saturday, the night of the spring switch
  test.each([
    [null, 'Next: not scheduled'],
    [at('2026-03-28T23:30:00+01:00'), 'Next: 11:30 pm'],
    [at('2026-03-28T08:00:00+01:00'), 'Next: 8:00 am'],
    [at('2026-03-29T08:00:00+02:00'), 'Next: tomorrow 8:00 am'],
    [at('2026-03-31T09:15:00+02:00'), 'Next: Tue 9:15 am'],
  ])('nextTimeLabel(%s)', (next, text) => expect(nextTimeLabel(next, now)).toBe(text));
});

test('doneTasks keeps the log order and only current tasks, each once', () => {
  const log = { '2026-04-24': ['Walk', 'Read › p1', 'Old', 'Read', 'Walk'] };
  expect(doneTasks(log, '2026-04-24', ['Read', 'Walk', 'Sketch'])).toEqual(['Walk', 'Read']);
  expect(doneTasks(log, '2026-04-25', ['Read'])).toEqual([]);
});

test('DoneCounter counts what doneTasks finds, day after day', () => {
  const log = {
    '2026-04-24': ['Walk', 'Read › p1', 'Old', 'Read', 'Walk'],
    '2026-04-25': ['Sketch'],
  };
  const counter = new DoneCounter(['Read', 'Walk', 'Sketch']);
  expect(counter.count(log, '2026-04-24')).toBe(2);
  expect([...counter.done]).toEqual(['Walk', 'Read']);
  expect(counter.count(log, '2026-04-25')).toBe(1);
  expect([...counter.done]).toEqual(['Sketch']);
  expect(counter.count(log, '2026-04-26')).toBe(0);
  expect([...counter.done]).toEqual([]);
});

describe('datesFrom walks the same days as shiftDate', () => {
  test.each([
    ['2026-04-24', 10],
    ['2024-02-27', 4], // leap day
    ['2026-03-28', 3], // across the spring switch
    ['2026-12-30', 4], // across the year
    ['0099-12-31', 2],
    ['2026-04-24', 0],
  ])('datesFrom(%s, %i)', (start, n) => {
    expect(datesFrom(start, n)).toEqual(Array.from({ length: n }, (_, i) => shiftDate(start, i)));
  });

  test.each([
    ['2026-02-30', 1, CALENDAR_MESSAGES.invalidCalendarDate],
    ['2026-04-24', 1.5, CALENDAR_MESSAGES.wholeDays],
    ['9999-12-31', 2, CALENDAR_MESSAGES.invalidDate],
  ])('datesFrom(%s, %s) refuses', (start, n, message) => {
    expect(() => datesFrom(start, n)).toThrow(message);
  });
});
