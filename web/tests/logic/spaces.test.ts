import { describe, expect, test } from 'vitest';
import {
  doneSubtasks, focusMinutesBySpace, newSpace, renameInLog, setLogDay, spaceLog, spaceSettings, spaceSlug, taskList,
} from '../../src/logic/spaces';
import { checkStrict, defaultFeatures, defaultSettings, defaultSpacesFile, spacesFileSchema } from '../../src/logic/records';
import type { FocusData, Snapshot, Space, SpacesFile } from '../../src/logic/model';

const work: Space = {
  id: 'work', name: 'Work', color: '#ff9f43',
  habits: { title: 'Work tasks', logId: 'Space_work', startDate: '2026-04-01', endDate: '', tasks: ['Plan', 'Ship'], archivedTasks: [], dayCompleteMin: 2 },
  subtasks: { Ship: ['Build', 'Test'] },
  countdowns: [{ id: 'launch', title: 'Launch', startDate: '2026-04-01', endDate: '2026-06-30' }],
};

function snapshot(spaces: SpacesFile = { ...defaultSpacesFile(), spaces: [work] }): Snapshot {
  return {
    settings: defaultSettings(),
    dailyLog: { '2026-04-24': ['Read a chapter'] },
    focus: { state: null, days: {}, sessions: {} },
    sleep: { wakes: {}, beds: {}, plan: null },
    spaces,
    spaceLogs: { work: { '2026-04-24': ['Ship', 'Ship › Test'] } },
    preferences: {
      dataFolder: '/d', realData: false, launchAtLogin: false, hideDock: false, globalShortcut: '',
      themeMode: 'night', trayDisplay: 'auto', features: defaultFeatures(), featuresVersion: 2, setupDone: true,
    },
    issues: [],
    conflicts: [],
  };
}

describe('a space seen through the main settings', () => {
  test('its first countdown and its task list, with no focus thresholds', () => {
    const main = defaultSettings();
    main.habits.focusThresholds = { 'Read a chapter': 30 };
    const s = spaceSettings(main, work);
    expect(s.countdown).toEqual({ startDate: '2026-04-01', endDate: '2026-06-30', title: 'Launch' });
    expect(s.habits).toEqual({ ...work.habits, focusThresholds: {} });
    expect(s.focus).toBe(main.focus);
    expect(spaceSettings(main, { ...work, countdowns: [] }).countdown).toEqual(main.countdown);
  });

  test('task lists of main, of a space and of a missing space', () => {
    const snap = snapshot();
    expect(taskList(snap).log).toBe(snap.dailyLog);
    expect(taskList(snap, 'main').habits).toBe(snap.settings.habits);
    expect(taskList(snap, 'work')).toMatchObject({ habits: work.habits, subtasks: work.subtasks, log: snap.spaceLogs.work });
    expect(() => taskList(snap, 'gone')).toThrow('That space no longer exists.');
    expect(spaceLog({ ...snap, spaceLogs: {} }, 'work')).toEqual({});
  });
});

describe('logs', () => {
  test('done subtasks in the subtask order', () => {
    const log = { '2026-04-24': ['Ship › Test', 'Ship', 'Ship › Build', 'Plan › Test'] };
    expect(doneSubtasks(log, '2026-04-24', 'Ship', work.subtasks)).toEqual(['Build', 'Test']);
    expect(doneSubtasks(log, '2026-04-25', 'Ship', work.subtasks)).toEqual([]);
    expect(doneSubtasks(log, '2026-04-24', 'Plan', work.subtasks)).toEqual([]);
  });

  test('renaming a task moves its subtask keys and collapses repeats', () => {
    const log = {
      '2026-04-23': ['Read', 'Read › ch. 1', 'Reading', 'Walk'],
      '2026-04-24': ['Read', 'Book'],
    };
    expect(renameInLog(log, 'Read', 'Book')).toEqual({
      '2026-04-23': ['Book', 'Book › ch. 1', 'Reading', 'Walk'],
      '2026-04-24': ['Book'],
    });
    expect(log['2026-04-24']).toEqual(['Read', 'Book']);
  });

  test('changing one date: a copy; an empty set removes the date', () => {
    const log = { '2026-04-23': ['Read'] };
    expect(setLogDay(log, '2026-04-24', new Set(['Walk']))).toEqual({ '2026-04-23': ['Read'], '2026-04-24': ['Walk'] });
    expect(setLogDay(log, '2026-04-23', [])).toEqual({});
    expect(log).toEqual({ '2026-04-23': ['Read'] });
  });
});

describe('new spaces', () => {
  const MAIN = { mainLogId: 'Daily_Tasks' };

  test.each([
    ['Work', 'work'],
    ['  Deep Work!  ', 'deep-work'],
    ['Café Plans', 'cafe-plans'],
    ['Ünïcode ﬁle', 'u-ni-code-file'],
    ['?!…', 'space'],
    ['Main', 'main'],
    ['a'.repeat(40), 'a'.repeat(30)],
  ])('slug of %s', (name, slug) => expect(spaceSlug(name)).toBe(slug));

  test('two spaces named Work, then one named Main, get free ids and log ids', () => {
    let file = defaultSpacesFile();
    const first = newSpace(file, 'Work', '2026-04-24', MAIN);
    file = { ...file, spaces: [first] };
    const second = newSpace(file, ' Work ', '2026-04-24', MAIN);
    file = { ...file, spaces: [first, second] };
    const third = newSpace(file, 'Main', '2026-04-24', { ...MAIN, color: '#123456' });
    expect([first.id, second.id, third.id]).toEqual(['work', 'work-2', 'main-2']);
    expect([first.habits.logId, second.habits.logId, third.habits.logId]).toEqual(['Space_work', 'Space_work_2', 'Space_main_2']);
    expect([first.color, second.color, third.color]).toEqual(['#ff9f43', '#39d353', '#123456']);
    expect(second).toEqual({
      id: 'work-2', name: 'Work', color: '#39d353',
      habits: { title: 'Work tasks', logId: 'Space_work_2', startDate: '2026-04-24', endDate: '', tasks: ['First task'], archivedTasks: [], dayCompleteMin: 1 },
      subtasks: {}, countdowns: [],
    });
    // The result passes the spaces file's own checks.
    expect(() => checkStrict(spacesFileSchema, { ...file, spaces: [first, second, third] })).not.toThrow();
  });

  test('a log id taken by another space gets a number', () => {
    const taken: Space = { ...work, id: 'other', habits: { ...work.habits, logId: 'Space_plan' } };
    expect(newSpace({ ...defaultSpacesFile(), spaces: [taken] }, 'Plan', '2026-04-24', MAIN).habits.logId).toBe('Space_plan_2');
  });

  // The store refuses a space on the main list's log, so that log id is never offered.
  test.each([
    ['Space_work', [], 'Space_work_2'],
    ['Space_work_2', ['Space_work'], 'Space_work_3'],
    ['space_work', [], 'Space_work'],
  ])('with the main log %s and spaces on %j, Work gets %s', (mainLogId, others, expected) => {
    const spaces = (others as string[]).map((logId, i) => ({ ...work, id: `other-${i}`, habits: { ...work.habits, logId } }));
    const file = { ...defaultSpacesFile(), spaces };
    const made = newSpace(file, 'Work', '2026-04-24', { mainLogId });
    expect(made.id).toBe('work');
    expect(made.habits.logId).toBe(expected);
  });

  test('a punctuation name gets the id space; the title is cut to 120 characters', () => {
    expect(newSpace(defaultSpacesFile(), '***', '2026-04-24', MAIN).id).toBe('space');
    expect(newSpace(defaultSpacesFile(), 'x'.repeat(118), '2026-04-24', MAIN).habits.title).toHaveLength(120);
    expect(newSpace({ ...defaultSpacesFile(), spaces: Array(6).fill(work) }, 'Seven', '2026-04-24', MAIN).color).toBe('#58a6ff');
  });
});

describe('focus minutes per space', () => {
  const session = (date: string, credited: number, type: 'focus' | 'break' = 'focus') => ({
    type, minutes: 25, creditedMinutes: credited, end: Date.parse(`${date}T10:25:00+02:00`), date,
  });

  test('a legacy ledger counts its days in range for main', () => {
    const legacy: FocusData = { state: null, days: { '2026-04-01': { count: 1, minutes: 30 }, '2026-03-31': { count: 0, minutes: 9 } } };
    expect(focusMinutesBySpace(legacy, { ...defaultSpacesFile(), spaces: [work] }, '2026-04-01', '2026-04-30')).toEqual({ main: 30, work: 0 });
  });

  test('sessions credit the space that tagged them while it exists, else main', () => {
    const ledger: FocusData = {
      state: null,
      days: {},
      baseline: { '2026-04-02': { count: 0, minutes: 7 }, '2026-05-01': { count: 0, minutes: 100 } },
      sessions: {
        '1': session('2026-04-10', 25),
        '2': session('2026-04-11', 20),
        '3': session('2026-04-12', 15),
        '4': session('2026-05-02', 25),
        '5': session('2026-04-12', 0, 'break'),
      },
    };
    const file: SpacesFile = { ...defaultSpacesFile(), spaces: [work], focus: { '1': { space: 'work', task: 'Ship' }, '3': { space: 'deleted' }, '4': { space: 'work' } } };
    expect(focusMinutesBySpace(ledger, file, '2026-04-01', '2026-04-30')).toEqual({ main: 7 + 20 + 15, work: 25 });
  });
});
