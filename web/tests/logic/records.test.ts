import { describe, expect, test } from 'vitest';
import {
  check, checkStrict, clockTime, colour, date, defaultFeatures, defaultSettings, defaultSpacesFile,
  extraCountdownSchema, featureConfigSchemas, featuresSchema, focusDataSchema, focusSessionSchema,
  issueText, name, preferencesSchema, SchemaError, sessionKey, settingsSchema, sleepDataSchema,
  spaceId, spacesFileSchema, timerStateSchema,
} from '../../src/logic/records';
import type { Schema } from '../../src/logic/schema';
import type { Issue } from '../../src/logic/model';

function issuesOf<T>(schema: Schema<T>, value: unknown): Issue[] {
  const r = check(schema, value);
  return r.ok ? [] : r.issues;
}
function messages<T>(schema: Schema<T>, value: unknown): string[] {
  return issuesOf(schema, value).map((i) => i.message);
}

describe('value kinds', () => {
  test.each([
    ['2028-02-29', true],
    ['2026-02-28', true],
    ['0000-02-29', true], // year 0 is a leap year; read as 1900 it would not be
    ['0004-02-29', true],
    ['0099-12-31', true],
  ])('date %s passes', (text, ok) => {
    expect(check(date(), text).ok).toBe(ok);
  });

  test.each([
    ['2026-02-30', 'Invalid calendar date'],
    ['2027-02-29', 'Invalid calendar date'],
    ['0001-02-29', 'Invalid calendar date'],
    ['2026-13-01', 'Invalid calendar date'],
    ['2026-00-10', 'Invalid calendar date'],
  ])('date %s fails with the custom message', (text, message) => {
    expect(messages(date(), text)).toEqual([message]);
  });

  test.each([['2026-1-01'], ['26-01-01'], ['2026/01/01'], [''], [20260101]])('malformed date %s fails', (v) => {
    expect(check(date(), v).ok).toBe(false);
  });

  test('a name is trimmed, then 1 to 120 characters', () => {
    const n120 = 'x'.repeat(120);
    expect(check(name(), ` ${n120} `)).toEqual({ ok: true, value: n120 });
    expect(check(name(), 'x'.repeat(121)).ok).toBe(false);
    expect(check(name(), '   ').ok).toBe(false);
    expect(check(name(), 5).ok).toBe(false);
  });

  test.each([
    ['0', true, null],
    ['1777000000000', true, null],
    ['9007199254740991', true, null],
    ['9007199254740992', false, 'Session key out of range'],
    ['99999999999999999999', false, 'Session key out of range'],
    ['0123', false, null],
    ['-1', false, null],
    ['1e3', false, null],
  ])('session key %s', (key, ok, message) => {
    const r = check(sessionKey(), key);
    expect(r.ok).toBe(ok);
    if (message) expect(messages(sessionKey(), key)).toEqual([message]);
  });

  test.each([
    [clockTime(), '00:00', true], [clockTime(), '23:59', true], [clockTime(), '24:00', false],
    [clockTime(), '7:00', false], [clockTime(), '', false],
    [colour(), '#A1b2C3', true], [colour(), '#abc', false], [colour(), 'a1b2c3', false],
    [spaceId(), 'main2', true], [spaceId(), '0work', true], [spaceId(), 'Main', false],
    [spaceId(), '-work', false], [spaceId(), 'a'.repeat(41), false],
  ] as [Schema<string>, string, boolean][])('%#: %s', (schema, value, ok) => {
    expect(check(schema, value).ok).toBe(ok);
  });
});

const T0 = Date.parse('2026-04-24T10:00:00+02:00');
const session = (over: Record<string, unknown> = {}) => ({
  type: 'focus', minutes: 25, creditedMinutes: 25, end: T0 + 1_500_000, date: '2026-04-24', ...over,
});

describe('focus ledger', () => {
  test('a timer must last exactly its planned minutes', () => {
    const timer = { type: 'focus', minutes: 25, start: T0, end: T0 + 1_500_000 };
    expect(check(timerStateSchema, timer).ok).toBe(true);
    expect(issuesOf(timerStateSchema, { ...timer, end: timer.end + 1 })).toEqual([
      { path: [], message: 'Timer duration must match planned minutes' },
    ]);
    expect(issuesOf(focusDataSchema, { state: { ...timer, end: timer.end - 1 }, days: {} })).toEqual([
      { path: ['state'], message: 'Timer duration must match planned minutes' },
    ]);
  });

  test.each([
    [{ type: 'break', minutes: 5, creditedMinutes: 1 }],
    [{ creditedMinutes: 26 }],
  ])('session credit %o is refused', (over) => {
    expect(messages(focusSessionSchema, session(over))).toEqual(['Invalid session credit']);
  });

  test('a session task is trimmed and may be missing; null is refused', () => {
    expect(checkStrict(focusSessionSchema, session({ task: '  Read  ' })).task).toBe('Read');
    expect('task' in checkStrict(focusSessionSchema, session())).toBe(false);
    expect(check(focusSessionSchema, session({ task: null })).ok).toBe(false);
  });

  test('days beyond what the sessions and baseline credit are untracked', () => {
    const ledger = { state: null, days: { '2026-04-24': { count: 1, minutes: 30 } }, sessions: { [String(T0)]: session() } };
    expect(issuesOf(focusDataSchema, ledger)).toEqual([
      { path: ['days', '2026-04-24'], message: 'Untracked focus minutes; preserve/recover the legacy baseline before editing' },
    ]);
    expect(check(focusDataSchema, { ...ledger, baseline: { '2026-04-24': { count: 0, minutes: 5 } } }).ok).toBe(true);
  });

  test('a legacy ledger passes whatever its days say, unless a baseline disagrees', () => {
    const days = { '2026-04-24': { count: 9, minutes: 999 } };
    expect(check(focusDataSchema, { state: null, days }).ok).toBe(true);
    expect(check(focusDataSchema, { state: null, days, baseline: { '2026-04-24': { count: 0, minutes: 999 } } }).ok).toBe(true);
    expect(issuesOf(focusDataSchema, { state: null, days, baseline: { '2026-04-23': { count: 0, minutes: 5 } } })).toEqual([
      { path: ['baseline'], message: 'Baseline disagrees with legacy days; manual recovery needed' },
    ]);
  });

  test.each([
    ['negative length', { end: T0 - 1 }],
    ['longer than planned', { end: T0 + 1_500_001 }],
    ['shorter than credited', { end: T0 + 1_499_999 }],
    ['date two days from the end', { date: '2026-04-26' }],
  ])('session timestamps: %s', (_label, over) => {
    const ledger = { state: null, days: {}, sessions: { [String(T0)]: session(over) } };
    expect(issuesOf(focusDataSchema, ledger)).toEqual([
      { path: ['sessions', String(T0)], message: 'Invalid session timestamps, credit or date' },
    ]);
  });

  test('a session dated the day after its UTC end day passes', () => {
    const ledger = { state: null, days: {}, sessions: { [String(T0)]: session({ date: '2026-04-25' }) } };
    expect(check(focusDataSchema, ledger).ok).toBe(true);
  });

  test('the ledger checks run in order: sessions, days, then the overflow', () => {
    const ledger = {
      state: null,
      days: { '2026-04-23': { count: 0, minutes: 1 } },
      baseline: { '2026-04-24': { count: 0, minutes: 4_294_967_295 } },
      // Failed timestamps still credit their date, so the total overflows.
      sessions: { [String(T0)]: session({ date: '2026-04-27' }), [String(T0 - 10)]: session({ end: T0 - 10 + 1_500_000 }) },
    };
    expect(issuesOf(focusDataSchema, ledger)).toEqual([
      { path: ['sessions', String(T0)], message: 'Invalid session timestamps, credit or date' },
      { path: ['days', '2026-04-23'], message: 'Untracked focus minutes; preserve/recover the legacy baseline before editing' },
      { path: ['sessions'], message: 'Focus total overflow' },
    ]);
  });

  test('a missing state reads as no timer; days are required', () => {
    expect(checkStrict(focusDataSchema, { days: {} })).toEqual({ state: null, days: {} });
    expect(issuesOf(focusDataSchema, { state: null })[0]?.path).toEqual(['days']);
  });
});

describe('sleep log', () => {
  test('minutes of day and dates are checked; a missing plan is none', () => {
    expect(checkStrict(sleepDataSchema, { wakes: { '2026-04-24': 420 }, beds: {} }).plan).toBeNull();
    expect(issuesOf(sleepDataSchema, { wakes: { '2026-04-24': 1500 }, beds: {}, plan: null })[0]?.path)
      .toEqual(['wakes', '2026-04-24']);
    expect(check(sleepDataSchema, { wakes: {}, beds: {}, plan: { start: '2026-04-24', wake: 420 } }).ok).toBe(false);
  });
});

describe('settings', () => {
  test('the default record, keys in writing order', () => {
    const s = defaultSettings();
    expect(s).toEqual({
      schemaVersion: 1,
      countdown: { startDate: '2026-10-01', endDate: '2027-07-01', title: 'Community Garden Opening' },
      habits: {
        startDate: '2026-11-01', endDate: '', title: 'Daily Tasks', logId: 'Daily_Tasks',
        tasks: ['Read a chapter', 'Sketch a scene', 'Take a walk', 'Water the plants'],
        archivedTasks: [], dayCompleteMin: 1, focusThresholds: {},
      },
      focus: { title: 'Focus', focusOptions: [25, 50], breakOptions: [5, 10], longBreakOptions: [15, 30], blockMinutes: 25, alerts: true },
      sleep: {
        title: 'Time', awakeHours: 16, sleepHours: 8, targetWake: '08:00', targetBed: '', stepMinutes: 15,
        averageDays: 7, bedtimeAlerts: true, routineMinutes: 120, noPhoneMinutes: 60,
      },
      appearance: {
        background: '#0d1117', text: '#ffffff', green: '#39d353', blue: '#58a6ff', red: '#ff5c5c',
        orange: '#ff9f43', yellow: '#f2cc60', emptyOpacity: 0.05, minDoneOpacity: 0.3, futureOpacity: 0.12,
        rows: 7, cellSize: 10, gap: 2, radius: 2,
      },
    });
    expect(Object.keys(s)).toEqual(['schemaVersion', 'countdown', 'habits', 'focus', 'sleep', 'appearance']);
    expect(Object.keys(s.habits)).toEqual([
      'startDate', 'endDate', 'title', 'logId', 'tasks', 'archivedTasks', 'dayCompleteMin', 'focusThresholds',
    ]);
    expect(defaultSettings()).not.toBe(s);
  });

  test('a missing key takes its section default; keys come back in writing order', () => {
    const s = checkStrict(settingsSchema, { countdown: { title: '  Launch ' }, schemaVersion: 1 });
    expect(s.countdown).toEqual({ startDate: '2026-10-01', endDate: '2027-07-01', title: 'Launch' });
    expect(s.habits).toEqual(defaultSettings().habits);
  });

  test('completion minimum and no-phone phase are both reported, without a path', () => {
    const value = {
      habits: { tasks: ['A', 'B'], dayCompleteMin: 3 },
      sleep: { noPhoneMinutes: 90, routineMinutes: 60 },
    };
    expect(issuesOf(settingsSchema, value)).toEqual([
      { path: [], message: 'Completion minimum exceeds task count' },
      { path: [], message: 'No-phone phase must follow routine' },
    ]);
  });

  test.each([
    [{ countdown: { startDate: '2026-10-01', endDate: '2026-09-30' } }],
    [{ habits: { startDate: '2026-11-01', endDate: '2026-10-31' } }],
    [{ countdown: { endDate: '2020-01-01' }, habits: { endDate: '2020-01-01' } }],
  ])('end before start is reported once: %o', (value) => {
    expect(issuesOf(settingsSchema, value)).toEqual([{ path: [], message: 'End date precedes start date' }]);
  });

  test('duplicate tasks, compared after trimming', () => {
    expect(issuesOf(settingsSchema, { habits: { tasks: ['Read', ' Read '] } })).toEqual([
      { path: ['habits', 'tasks'], message: 'Duplicate tasks' },
    ]);
  });

  test.each([
    [{ schemaVersion: 2 }, ['schemaVersion']],
    [{ extra: 1 }, ['extra']],
    [{ habits: { focusThresholds: { Read: 0 } } }, ['habits', 'focusThresholds', 'Read']],
    [{ habits: { logId: 'Daily Tasks' } }, ['habits', 'logId']],
    [{ habits: { tasks: [] } }, ['habits', 'tasks']],
    [{ focus: { focusOptions: [25, 241] } }, ['focus', 'focusOptions', 1]],
    [{ sleep: { targetBed: '25:00' } }, ['sleep', 'targetBed']],
    [{ sleep: { endDate: '' } }, ['sleep', 'endDate']],
    [{ appearance: { rows: 6 } }, ['appearance', 'rows']],
    [{ appearance: { cellSize: 2.9 } }, ['appearance', 'cellSize']],
    [{ countdown: null }, ['countdown']],
    [{ focus: { alerts: null } }, ['focus', 'alerts']],
  ])('%o fails at its path', (value, path) => {
    expect(issuesOf(settingsSchema, value).map((i) => i.path)).toEqual([path]);
  });

  test('an empty target bed is off and passes', () => {
    expect(check(settingsSchema, { sleep: { targetBed: '' } }).ok).toBe(true);
  });
});

describe('features and preferences', () => {
  test('the default features', () => {
    const f = defaultFeatures();
    expect(f.countdown && f.habits && f.focus && f.sleep).toBe(true);
    expect(f.radar).toEqual({
      enabled: true, calendars: [], reminderLists: [], includeReminders: true, daysAhead: 60,
      overdueDaysBack: 14, keywords: [], dueAlerts: true, alertTime: '09:00',
    });
    expect(f.hourlyChime).toEqual({ enabled: false, quietStart: '22:00', quietEnd: '08:00', sound: true });
    expect(f.checkIns).toEqual({ enabled: true, morningTime: '08:00', eveningTime: '20:00' });
    expect(f.streakSaver).toEqual({ enabled: true, minutesBeforeBed: 90 });
    expect(f.autoCycle).toEqual({ enabled: false, longBreakEvery: 4 });
    expect(f.focusShortcuts).toEqual({ enabled: true, onStart: '', onEnd: '' });
    expect(f.awayDetection).toEqual({ enabled: true, idleMinutes: 5 });
    expect(f.movementNudges).toEqual({ enabled: false, intervalMinutes: 50, activeStart: '09:00', activeEnd: '18:00' });
    expect(f.extraCountdowns).toEqual({ enabled: true, items: [] });
    for (const k of ['roomBeforeEvent', 'insights', 'exportHistory', 'commandPalette'] as const) {
      expect(f[k]).toEqual({ enabled: true });
    }
    expect(Object.keys(f)).toEqual([
      'countdown', 'habits', 'focus', 'sleep', 'radar', 'roomBeforeEvent', 'hourlyChime', 'checkIns',
      'streakSaver', 'autoCycle', 'focusShortcuts', 'awayDetection', 'movementNudges', 'insights',
      'exportHistory', 'commandPalette', 'extraCountdowns',
    ]);
  });

  test('a present but incomplete configuration fills its own defaults', () => {
    const f = checkStrict(featuresSchema, { radar: { enabled: false } });
    expect(f.radar).toEqual({ ...defaultFeatures().radar, enabled: false });
  });

  test('a Shortcut name may not hold a NUL character; it is not trimmed', () => {
    expect(messages(featuresSchema, { focusShortcuts: { onEnd: 'Go\u0000' } })).toEqual([
      'A Shortcut name cannot contain a NUL character',
    ]);
    expect(checkStrict(featuresSchema, { focusShortcuts: { onStart: ' Lights ' } }).focusShortcuts.onStart).toBe(' Lights ');
    expect(check(featuresSchema, { focusShortcuts: { onStart: 'x'.repeat(121) } }).ok).toBe(false);
  });

  const countdown = (id: string, over: Record<string, unknown> = {}) => ({
    id, title: 'Trip', startDate: '2026-05-01', endDate: '2026-06-01', ...over,
  });

  test('the extra countdowns configuration checks alone', () => {
    const schema = featureConfigSchemas.extraCountdowns;
    expect(issuesOf(schema, { enabled: true, items: [countdown('a'), countdown('a')] })).toEqual([
      { path: ['items'], message: 'Duplicate countdown IDs' },
    ]);
    expect(issuesOf(schema, { items: [countdown('a', { endDate: '2026-04-30' })] })).toEqual([
      { path: ['items', 0], message: 'End date precedes start date' },
    ]);
    expect(check(schema, { items: Array.from({ length: 13 }, (_, i) => countdown(`c${i}`)) }).ok).toBe(false);
    expect(check(extraCountdownSchema, { id: 'a', title: 'T', startDate: '2026-05-01' }).ok).toBe(false);
  });

  const prefs = { dataFolder: '/data', realData: false, launchAtLogin: false, hideDock: false, globalShortcut: '' };

  test('preferences: five required keys, the rest defaulted', () => {
    expect(checkStrict(preferencesSchema, prefs)).toEqual({
      ...prefs, themeMode: 'night', trayDisplay: 'auto', features: defaultFeatures(), featuresVersion: 2, setupDone: true,
    });
    const { globalShortcut: _, ...missing } = prefs;
    expect(issuesOf(preferencesSchema, missing).map((i) => i.path)).toEqual([['globalShortcut']]);
    expect(check(preferencesSchema, { ...prefs, themeMode: 'Night' }).ok).toBe(false);
    expect(check(preferencesSchema, { ...prefs, trayDisplay: 'nextDeadline' }).ok).toBe(true);
  });
});

describe('spaces file', () => {
  const space = (id: string, logId: string, over: Record<string, unknown> = {}) => ({
    id, name: 'Work', color: '#58a6ff',
    habits: { title: 'Work tasks', logId, startDate: '2026-04-01', tasks: ['Plan'] },
    ...over,
  });

  test('the default file', () => {
    expect(defaultSpacesFile()).toEqual({
      version: 1, main: { name: 'Personal', color: '#58a6ff', subtasks: {} }, spaces: [], focus: {},
    });
  });

  test('a space fills its defaults', () => {
    const file = checkStrict(spacesFileSchema, { spaces: [space('work', 'Space_work')] });
    expect(file.spaces[0]).toEqual({
      ...space('work', 'Space_work'),
      habits: { title: 'Work tasks', logId: 'Space_work', startDate: '2026-04-01', endDate: '', tasks: ['Plan'], archivedTasks: [], dayCompleteMin: 1 },
      subtasks: {}, countdowns: [],
    });
  });

  test.each([
    [{ spaces: [space('work', 'A'), space('work', 'B')] }, [['spaces'], 'Duplicate space IDs']],
    [{ spaces: [space('a', 'Same'), space('b', 'Same')] }, [['spaces'], 'Two spaces share a log ID']],
    [{ main: { subtasks: { Read: ['p1', 'p1'] } } }, [['main', 'subtasks', 'Read'], 'Duplicate subtasks']],
    [{ main: { subtasks: { Read: ['x'.repeat(116)] } } }, [['main', 'subtasks', 'Read'], 'Task and subtask together must be 120 characters or fewer']],
    [{ spaces: [space('a', 'A', { habits: { title: 'T', logId: 'A', startDate: '2026-04-01', tasks: ['X'], dayCompleteMin: 2 } })] },
      [['spaces', 0, 'habits'], 'Completion minimum exceeds task count']],
    [{ spaces: [space('a', 'A', { habits: { title: 'T', logId: 'A', startDate: '2026-04-01', endDate: '2026-03-31', tasks: ['X'] } })] },
      [['spaces', 0, 'habits'], 'End date precedes start date']],
    [{ spaces: [space('a', 'A', { habits: { title: 'T', logId: 'A', startDate: '2026-04-01', tasks: ['X', 'X'] } })] },
      [['spaces', 0, 'habits', 'tasks'], 'Duplicate tasks']],
  ])('%#: rule and path', (value, [path, message]) => {
    expect(issuesOf(spacesFileSchema, value)).toEqual([{ path, message }]);
  });

  test('a task with subtasks joined up to 120 characters passes', () => {
    expect(check(spacesFileSchema, { main: { subtasks: { Read: ['x'.repeat(113)] } } }).ok).toBe(true);
  });

  test.each([
    [{ version: 2 }],
    [{ spaces: Array.from({ length: 13 }, (_, i) => space(`s${i}`, `L${i}`)) }],
    [{ spaces: [space('a', 'A', { habits: { title: 'T', logId: 'A', startDate: '2026-04-01', tasks: Array.from({ length: 51 }, (_, i) => `t${i}`) } })] }],
    [{ spaces: [space('a', 'x'.repeat(61))] }],
    [{ focus: { '0123': { space: 'a' } } }],
    [{ focus: { '1': { space: 'Main' } } }],
    [{ spaces: [{ ...space('a', 'A'), focusThresholds: {} }] }],
  ])('refused: %#', (value) => {
    expect(check(spacesFileSchema, value).ok).toBe(false);
  });

  test('focus links take any length of digits', () => {
    expect(check(spacesFileSchema, { focus: { '99999999999999999999': { space: 'work', task: 'Plan' } } }).ok).toBe(true);
  });
});

describe('checking', () => {
  test.each([[null], [5], ['x'], [[]], [undefined]])('a non-object %o gives issues, never throws', (v) => {
    expect(check(settingsSchema, v).ok).toBe(false);
  });

  test('a value whose reading throws is reported, not thrown', () => {
    const hostile = new Proxy({}, { ownKeys() { throw new Error('boom'); } });
    expect(check(settingsSchema, hostile)).toEqual({ ok: false, issues: [{ path: [], message: 'Unreadable value' }] });
  });

  test('a strict check throws a SchemaError carrying every issue', () => {
    const bad = { habits: { tasks: ['A'], dayCompleteMin: 2 }, sleep: { noPhoneMinutes: 200 } };
    try {
      checkStrict(settingsSchema, bad);
      expect.unreachable();
    } catch (e) {
      expect(e).toBeInstanceOf(SchemaError);
      expect((e as SchemaError).message).toBe('Completion minimum exceeds task count');
      expect(issueText((e as SchemaError).issues, true)).toBe(
        'Completion minimum exceeds task count; No-phone phase must follow routine');
    }
  });
});

test('a map key "__proto__" from parsed JSON stays an entry', () => {
  const value = JSON.parse('{"main":{"subtasks":{"__proto__":["a"]}}}');
  const file = checkStrict(spacesFileSchema, value);
  expect(Object.getPrototypeOf(file.main.subtasks)).toBe(Object.prototype);
  expect(Object.keys(file.main.subtasks)).toEqual(['__proto__']);
});
