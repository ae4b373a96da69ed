import { describe, expect, test } from 'vitest';

import {
  compareBytes, csvField, csvFiles, csvRow, exportFiles, focusDaysCsv, focusSessionsCsv, habitsCsv,
  jsonFile, sessionStart, sleepCsv, utcText,
} from '../../src/logic/export_files';
import type { FocusSession, Snapshot } from '../../src/logic/model';
import { at, snapshotWith } from './views/fixtures';

const lines = (text: string) => text.split('\r\n');
const session = (more: Partial<FocusSession> = {}): FocusSession => ({
  type: 'focus', minutes: 25, creditedMinutes: 25, end: 1_500_000, date: '1970-01-01', ...more,
});

describe('CSV text', () => {
  test.each([
    ['plain', 'plain'],
    ['', ''],
    ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['cr\rhere', '"cr\rhere"'],
    ['  spaced  ', '  spaced  '],
    ['semi;colon', 'semi;colon'],
  ])('field %j is written %j', (text, written) => {
    expect(csvField(text)).toBe(written);
  });

  test('a row joins its fields with commas and ends in CR LF', () => {
    expect(csvRow(['a', 'b,c', ''])).toBe('a,"b,c",\r\n');
  });
});

describe('UTC times', () => {
  test.each<[number | bigint, string]>([
    [0, '1970-01-01T00:00:00Z'],
    [999, '1970-01-01T00:00:00Z'],
    // Milliseconds drop towards the earlier second, also before 1970.
    [-1, '1969-12-31T23:59:59Z'],
    [-1000, '1969-12-31T23:59:59Z'],
    [-1001, '1969-12-31T23:59:58Z'],
    [1_777_017_600_000, '2026-04-24T08:00:00Z'],
    [-62_167_219_200_000, '0000-01-01T00:00:00Z'],
    [-62_167_219_200_001, ''],
    [253_402_300_799_999, '9999-12-31T23:59:59Z'],
    [253_402_300_800_000, ''],
    [9_223_372_036_854_775_807n, ''],
    [-9_223_372_036_854_775_808n, ''],
    [Number.NaN, ''],
    [1.5, ''],
  ])('%s is %j', (ms, text) => {
    expect(utcText(ms)).toBe(text);
  });
});

describe('focus-sessions.csv', () => {
  test.each<[string, bigint]>([
    ['1714000000000', 1_714_000_000_000n],
    ['+5', 5n],
    ['-5', -5n],
    ['007', 7n],
    ['9223372036854775807', 9_223_372_036_854_775_807n],
    ['-9223372036854775808', -9_223_372_036_854_775_808n],
    ['9223372036854775808', 0n],
    ['-9223372036854775809', 0n],
    ['', 0n],
    ['+', 0n],
    ['-', 0n],
    ['+-5', 0n],
    [' 5', 0n],
    ['1e3', 0n],
    ['12a', 0n],
  ])('the start of key %j is %s', (key, start) => {
    expect(sessionStart(key)).toBe(start);
  });

  test('sessions by numeric start, not by text; equal starts in the byte order of their keys', () => {
    const csv = focusSessionsCsv({
      sessions: {
        '10000': session({ date: 'ten-thousand' }),
        '999': session({ date: 'nine-nine-nine' }),
        '5': session({ date: 'five' }),
        '05': session({ date: 'zero-five' }),
        '+5': session({ date: 'plus-five' }),
        // Not a number: counts as 0.
        'x': session({ date: 'x' }),
        '-2000': session({ date: 'negative' }),
      },
    });
    expect(lines(csv).map((line) => line.split(',')[0])).toEqual([
      'date', 'negative', 'x', 'plus-five', 'zero-five', 'five', 'nine-nine-nine', 'ten-thousand', '',
    ]);
    expect(lines(csv)[5]).toBe('five,focus,25,25,1970-01-01T00:00:00Z,1970-01-01T00:25:00Z,');
    expect(lines(csv)[1]).toBe('negative,focus,25,25,1969-12-31T23:59:58Z,1970-01-01T00:25:00Z,');
  });

  test('every column, a task with a comma quoted, an end out of range empty', () => {
    const csv = focusSessionsCsv({
      sessions: {
        '1777017600000': session({
          type: 'break', minutes: 5, creditedMinutes: 0, end: 1_777_017_900_000, date: '2026-04-24', task: 'Read, "slowly"',
        }),
        '1777020000000': session({ end: 260_000_000_000_000, date: '2026-04-24' }),
      },
    });
    expect(csv).toBe(
      'date,type,planned_minutes,credited_minutes,start_utc,end_utc,task\r\n' +
        '2026-04-24,break,5,0,2026-04-24T08:00:00Z,2026-04-24T08:05:00Z,"Read, ""slowly"""\r\n' +
        '2026-04-24,focus,25,25,2026-04-24T08:40:00Z,,\r\n',
    );
  });

  test('a ledger without sessions (the legacy form) has only its header', () => {
    expect(focusSessionsCsv({})).toBe('date,type,planned_minutes,credited_minutes,start_utc,end_utc,task\r\n');
  });
});

describe('focus-days.csv and sleep.csv', () => {
  test('days by date with blocks and minutes', () => {
    expect(
      focusDaysCsv({ days: { '2026-04-24': { count: 3, minutes: 85 }, '2026-04-02': { count: 0, minutes: 10 } } }),
    ).toBe('date,blocks,minutes\r\n2026-04-02,0,10\r\n2026-04-24,3,85\r\n');
  });

  test('wakes and beds by date; 1500 minutes wraps to 01:00; a missing time is empty', () => {
    expect(
      sleepCsv({
        wakes: { '2026-04-24': 425, '2026-04-22': 1500 },
        beds: { '2026-04-23': 1430, '2026-04-22': 0 },
      }),
    ).toBe('date,wake,bed\r\n2026-04-22,01:00,00:00\r\n2026-04-23,,23:50\r\n2026-04-24,07:05,\r\n');
  });
});

describe('habits.csv', () => {
  const habits = { startDate: '2026-04-20', endDate: '', tasks: ['Read', 'Walk, then stretch'] };

  test('every day from the start through today for every task, logged or not', () => {
    expect(habitsCsv(habits, { '2026-04-21': ['Walk, then stretch'] }, '2026-04-22')).toBe(
      'date,task,done\r\n' +
        '2026-04-20,Read,false\r\n2026-04-20,"Walk, then stretch",false\r\n' +
        '2026-04-21,Read,false\r\n2026-04-21,"Walk, then stretch",true\r\n' +
        '2026-04-22,Read,false\r\n2026-04-22,"Walk, then stretch",false\r\n',
    );
  });

  test('after the end date only done tasks, then archived and subtask keys once each', () => {
    const log = {
      '2026-04-21': ['Read', 'Old task', 'Read › Chapter', 'Old task'],
      '2026-04-24': ['Walk, then stretch', 'Old task'],
    };
    expect(habitsCsv({ ...habits, endDate: '2026-04-21' }, log, '2026-04-25')).toBe(
      'date,task,done\r\n' +
        '2026-04-20,Read,false\r\n2026-04-20,"Walk, then stretch",false\r\n' +
        '2026-04-21,Read,true\r\n2026-04-21,"Walk, then stretch",false\r\n' +
        '2026-04-21,Old task,true\r\n2026-04-21,Read › Chapter,true\r\n' +
        '2026-04-24,"Walk, then stretch",true\r\n2026-04-24,Old task,true\r\n',
    );
  });

  test('an end date in the future stops at today, but later logged dates still appear', () => {
    const csv = habitsCsv({ ...habits, endDate: '2026-12-31' }, { '2026-04-30': ['Read'] }, '2026-04-21');
    expect(lines(csv).map((line) => line.slice(0, 10))).toEqual([
      'date,task,', '2026-04-20', '2026-04-20', '2026-04-21', '2026-04-21', '2026-04-30', '',
    ]);
  });

  test('dates before the start are out of range; the walk crosses month and leap day', () => {
    const csv = habitsCsv({ startDate: '2028-02-28', endDate: '', tasks: ['Read'] }, { '2028-01-01': ['Read'] }, '2028-03-01');
    expect(csv).toBe(
      'date,task,done\r\n2028-01-01,Read,true\r\n2028-02-28,Read,false\r\n2028-02-29,Read,false\r\n2028-03-01,Read,false\r\n',
    );
  });

  test('a start after today writes only the logged dates', () => {
    expect(habitsCsv({ ...habits, startDate: '2026-05-01' }, { '2026-04-01': ['Read'] }, '2026-04-22')).toBe(
      'date,task,done\r\n2026-04-01,Read,true\r\n',
    );
  });
});

describe('the set and the document', () => {
  const snapshot = snapshotWith({ startDate: '2026-04-23', tasks: ['Read'] }, {
    '2026-04-24': ['Read'],
    '2026-04-20': [],
  });

  test('four files in order, typed as CSV', () => {
    const files = csvFiles(snapshot, '2026-04-24');
    expect(files.map((f) => [f.name, f.type])).toEqual([
      ['focus-sessions.csv', 'text/csv'],
      ['focus-days.csv', 'text/csv'],
      ['habits.csv', 'text/csv'],
      ['sleep.csv', 'text/csv'],
    ]);
    // 2026-04-20 is logged with nothing done, before the start: no row.
    expect(files[2]!.text).toBe('date,task,done\r\n2026-04-23,Read,false\r\n2026-04-24,Read,true\r\n');
  });

  test('JSON: its keys in order, the log by date, indented by two, one line feed at the end', () => {
    const [file] = exportFiles('json', snapshot, '2026-04-24', at('2026-04-24T10:00:00.750+02:00'));
    expect(file!.name).toBe('orvane-export.json');
    expect(file!.type).toBe('application/json');
    const text = file!.text;
    expect(text.endsWith('}\n')).toBe(true);
    expect(text.startsWith('{\n  "app": "Orvane",\n  "exportVersion": 1,\n  "exportedAt": "2026-04-24T08:00:00Z",\n  "settings": {\n')).toBe(true);
    const document = JSON.parse(text) as Record<string, unknown>;
    expect(Object.keys(document)).toEqual(['app', 'exportVersion', 'exportedAt', 'settings', 'dailyLog', 'focus', 'sleep']);
    expect(Object.keys(document.dailyLog as object)).toEqual(['2026-04-20', '2026-04-24']);
    expect(text).toContain('"2026-04-20": []');
    expect(document.settings).toEqual(snapshot.settings);
    expect(document.focus).toEqual(snapshot.focus);
    expect(document.sleep).toEqual(snapshot.sleep);
  });

  test('an empty history: headers only, and one row per task and day of the list', () => {
    const empty: Snapshot = snapshotWith({ startDate: '2026-04-24', tasks: ['Read', 'Walk'] }, {}, (s) => {
      s.focus = { state: null, days: {}, sessions: {} };
      s.sleep = { wakes: {}, beds: {}, plan: null };
    });
    expect(csvFiles(empty, '2026-04-24').map((f) => f.text)).toEqual([
      'date,type,planned_minutes,credited_minutes,start_utc,end_utc,task\r\n',
      'date,blocks,minutes\r\n',
      'date,task,done\r\n2026-04-24,Read,false\r\n2026-04-24,Walk,false\r\n',
      'date,wake,bed\r\n',
    ]);
    expect(JSON.parse(jsonFile(empty, 0).text).dailyLog).toEqual({});
  });
});

test('texts order as their UTF-8 bytes, not as UTF-16 units', () => {
  // U+FF5E (3 bytes, one unit) comes before U+1F600 (4 bytes, two units) in UTF-8.
  const keys = ['😀', '～', 'b', 'B', 'a', ''];
  expect([...keys].sort(compareBytes)).toEqual(['', 'B', 'a', 'b', '～', '😀']);
});
