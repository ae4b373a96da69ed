import { describe, expect, test } from 'vitest';

import type { Operation, Preferences, Snapshot, Space, SpacesFile } from '../../src/logic/model';
import { defaultFeatures, defaultSettings, defaultSpacesFile } from '../../src/logic/records';
import {
  SAMPLE_DATA_FOLDER, SAMPLE_MESSAGES, SampleBackend, sampleSnapshot,
} from '../../src/logic/sample_backend';
import { failure } from '../support/refusal';

const MINUTE = 60_000;
/** Friday 24 April 2026, 10:00 in Berlin (summer time). */
const NOW = new Date(2026, 3, 24, 10, 0).getTime();
const TODAY = '2026-04-24';
const TASKS = ['Read a chapter', 'Sketch a scene', 'Take a walk', 'Water the plants'];

/** A demo whose clock the test moves by hand. */
function demo(start?: Snapshot) {
  const clock = { now: NOW };
  const backend = new SampleBackend(() => clock.now, start);
  return { backend, clock };
}

function space(id: string, logId: string, tasks: string[], archivedTasks: string[] = []): Space {
  return {
    id, name: id, color: '#ff9f43', subtasks: {}, countdowns: [],
    habits: {
      title: `${id} tasks`, logId, startDate: '2026-01-01', endDate: '', tasks, archivedTasks,
      dayCompleteMin: 1,
    },
  };
}

function withSpaces(...spaces: Space[]): SpacesFile {
  return { ...defaultSpacesFile(), spaces };
}

describe('the seed', () => {
  test('is built from the moment the demo starts', async () => {
    const snapshot = await demo().backend.snapshot();
    expect(snapshot.settings).toEqual(defaultSettings());
    expect(snapshot.spaces).toEqual(defaultSpacesFile());
    expect(snapshot.spaceLogs).toEqual({});
    expect(snapshot.issues).toEqual([]);
    expect(snapshot.conflicts).toEqual([]);
    expect(snapshot.preferences).toEqual({
      dataFolder: 'Browser memory · resets on reload',
      realData: false,
      launchAtLogin: false,
      hideDock: false,
      globalShortcut: 'CommandOrControl+Shift+F',
      themeMode: 'night',
      trayDisplay: 'auto',
      features: defaultFeatures(),
      featuresVersion: 2,
      setupDone: true,
    });
    expect(SAMPLE_DATA_FOLDER).toBe(snapshot.preferences.dataFolder);
    expect(snapshot.focus).toEqual({ state: null, days: { [TODAY]: { count: 3, minutes: 85 } } });
  });

  test('ticks the first k default tasks on each of the 70 days ending today', async () => {
    const { dailyLog } = await demo().backend.snapshot();
    // k = 1 today, else (7n + floor(n / 3)) mod 5; a day with k = 0 has no entry.
    const expected: [string, number][] = [
      [TODAY, 1], ['2026-04-23', 2], ['2026-04-22', 4], ['2026-04-21', 2], ['2026-04-20', 4],
      ['2026-04-19', 1], ['2026-04-13', 0], ['2026-03-29', 0], ['2026-03-28', 3],
      ['2026-02-14', 1], ['2026-02-13', 0],
    ];
    for (const [date, k] of expected) {
      expect(dailyLog[date] ?? [], date).toEqual(TASKS.slice(0, k));
    }
    expect(Object.keys(dailyLog)).toHaveLength(70 - 12);
    expect(Object.values(dailyLog).flat()).toHaveLength(143);
  });

  test('logs a week of wakes and beds ending today, with no plan', async () => {
    const { sleep } = await demo().backend.snapshot();
    expect(sleep).toEqual({
      wakes: {
        '2026-04-18': 540, '2026-04-19': 535, '2026-04-20': 530, '2026-04-21': 525,
        '2026-04-22': 520, '2026-04-23': 515, [TODAY]: 510,
      },
      beds: {
        '2026-04-18': 60, '2026-04-19': 55, '2026-04-20': 50, '2026-04-21': 45,
        '2026-04-22': 40, '2026-04-23': 35, [TODAY]: 30,
      },
      plan: null,
    });
  });

  test('just after midnight, today is the new date', () => {
    const seed = sampleSnapshot(new Date(2026, 3, 25, 0, 1).getTime());
    expect(seed.dailyLog['2026-04-25']).toEqual(['Read a chapter']);
    expect(seed.focus.days).toEqual({ '2026-04-25': { count: 3, minutes: 85 } });
  });
});

describe('memory', () => {
  test('a snapshot is a copy the caller may change', async () => {
    const { backend } = demo();
    const first = await backend.snapshot();
    first.settings.habits.tasks.push('Scribble');
    first.dailyLog[TODAY]!.push('Take a walk');
    expect(await backend.snapshot()).toEqual(sampleSnapshot(NOW));
  });

  test('a new instance forgets every change', async () => {
    const first = demo().backend;
    await first.mutate({ kind: 'set_task', date: TODAY, task: 'Take a walk', done: true });
    await first.mutate({ kind: 'start_timer', timerType: 'focus', minutes: 25 });
    await first.setPreferences({ ...(await first.snapshot()).preferences, themeMode: 'day' });
    const again = await demo().backend.snapshot();
    expect(again).toEqual(sampleSnapshot(NOW));
    expect(again.preferences.themeMode).toBe('night');
    expect(again.focus.state).toBeNull();
  });
});

describe('refusals', () => {
  type Case = [string, Operation[], Operation, string];
  const cases: Case[] = [
    ['a future day', [], { kind: 'set_task', date: '2026-04-25', task: 'Read a chapter', done: true },
      'Future days cannot be edited.'],
    ['a subtask on a future day', [], { kind: 'set_subtask', date: '2026-05-01', task: 'Read a chapter', subtask: 'x', done: true },
      'Future days cannot be edited.'],
    ['a date that is no calendar day', [], { kind: 'set_task', date: '2026-02-30', task: 'Read a chapter', done: true },
      'Invalid calendar date'],
    ['a removed space', [], { kind: 'set_task', date: TODAY, task: 'Read a chapter', done: true, space: 'gone' },
      'That space no longer exists.'],
    ['an archived task', [{ kind: 'archive_task', task: 'Take a walk' }],
      { kind: 'set_task', date: TODAY, task: 'Take a walk', done: true }, 'Task is no longer active.'],
    ['an unknown subtask', [], { kind: 'set_subtask', date: TODAY, task: 'Read a chapter', subtask: 'Intro', done: true },
      'Unknown subtask.'],
    ['a blank new name', [], { kind: 'rename_task', from: 'Read a chapter', to: '   ' },
      'Choose a unique, nonempty task name.'],
    ['a name in use', [], { kind: 'rename_task', from: 'Read a chapter', to: ' Take a walk ' },
      'Choose a unique, nonempty task name.'],
    ['an archived name', [{ kind: 'archive_task', task: 'Take a walk' }],
      { kind: 'rename_task', from: 'Read a chapter', to: 'Take a walk' }, 'Choose a unique, nonempty task name.'],
    ['renaming a task that is not current', [], { kind: 'rename_task', from: 'Nap', to: 'Long nap' },
      'Choose a unique, nonempty task name.'],
    ['renaming in a removed space', [], { kind: 'rename_task', from: 'a', to: 'b', space: 'gone' },
      'That space no longer exists.'],
    ['archiving the last task', [{ kind: 'reset_starter' }], { kind: 'archive_task', task: 'First habit' },
      'Keep at least one active task.'],
    ['archiving a task that is not current', [], { kind: 'archive_task', task: 'Nap' }, 'Task is no longer active.'],
    ['a space on the main log', [],
      { kind: 'save_spaces', spaces: withSpaces(space('work', 'Daily_Tasks', ['Plan'])) },
      'A space cannot use the main task log.'],
    ['a space whose log id changes', [{ kind: 'save_spaces', spaces: withSpaces(space('work', 'Space_work', ['Plan'])) }],
      { kind: 'save_spaces', spaces: withSpaces(space('work', 'Space_job', ['Plan'])) }, 'Log ID cannot be changed.'],
    ['a space that loses a task', [{ kind: 'save_spaces', spaces: withSpaces(space('work', 'Space_work', ['Plan', 'Ship'])) }],
      { kind: 'save_spaces', spaces: withSpaces(space('work', 'Space_work', ['Plan'])) },
      'Use Rename or Archive to preserve task history.'],
    ['a second timer', [{ kind: 'start_timer', timerType: 'focus', minutes: 25 }],
      { kind: 'start_timer', timerType: 'break', minutes: 5 }, 'Stop the current timer before starting another.'],
    ['no minutes', [], { kind: 'start_timer', timerType: 'focus', minutes: 0 }, 'Choose 1–240 whole minutes.'],
    ['too many minutes', [], { kind: 'start_timer', timerType: 'focus', minutes: 241 }, 'Choose 1–240 whole minutes.'],
    ['part of a minute', [], { kind: 'start_timer', timerType: 'focus', minutes: 2.5 }, 'Choose 1–240 whole minutes.'],
    ['a timer for a task that is not current', [], { kind: 'start_timer', timerType: 'focus', minutes: 25, task: 'Nap' },
      'Task is no longer active.'],
    ['a timer for a removed space', [], { kind: 'start_timer', timerType: 'focus', minutes: 25, space: 'gone' },
      'That space no longer exists.'],
    ['a timer where a session already starts',
      [{ kind: 'start_timer', timerType: 'focus', minutes: 25 }, { kind: 'stop_timer' }],
      { kind: 'start_timer', timerType: 'focus', minutes: 25 }, 'A session already exists at this start time'],
    ['a wake in the future', [], { kind: 'log_sleep', entry: 'wake', timestamp: NOW + 1 }, 'Choose a valid time in the past.'],
    ['a bed that is no number', [], { kind: 'log_sleep', entry: 'bed', timestamp: Number.NaN }, 'Choose a valid time in the past.'],
    ['a plan without wakes', [{ kind: 'clear_sleep' }], { kind: 'start_plan' }, 'Log a wake time before starting a plan.'],
    ['settings that drop a task', [],
      { kind: 'save_settings', settings: { ...defaultSettings(), habits: { ...defaultSettings().habits, tasks: TASKS.slice(1) } } },
      'Use Rename or Archive to preserve task history.'],
    ['settings that change the archived list', [],
      { kind: 'save_settings', settings: { ...defaultSettings(), habits: { ...defaultSettings().habits, archivedTasks: ['Old'] } } },
      'Use Rename or Archive to preserve task history.'],
    ['settings with another log id', [],
      { kind: 'save_settings', settings: { ...defaultSettings(), habits: { ...defaultSettings().habits, logId: 'Tasks' } } },
      'Log ID is stable and cannot be changed. Use the same log ID to preserve history.'],
    ['settings that fail their check', [],
      { kind: 'save_settings', settings: { ...defaultSettings(), habits: { ...defaultSettings().habits, dayCompleteMin: 9 } } },
      'Completion minimum exceeds task count'],
  ];

  test.each(cases)('%s', async (_name, before, operation, message) => {
    const { backend } = demo();
    for (const step of before) await backend.mutate(step);
    const stored = await backend.snapshot();
    let told = 0;
    await backend.subscribe(() => {
      told += 1;
    });
    expect(await failure(backend.mutate(operation))).toBe(message);
    expect(await backend.snapshot()).toEqual(stored);
    expect(told).toBe(0);
  });

  test('an open data issue refuses every change first', async () => {
    const start = sampleSnapshot(NOW);
    start.issues = [{ file: 'settings.json', message: 'Invalid JSON' }];
    const { backend } = demo(start);
    for (const operation of [
      { kind: 'set_task', date: '2099-01-01', task: 'Nap', done: true },
      { kind: 'stop_timer' },
    ] as Operation[]) {
      expect(await failure(backend.mutate(operation))).toBe(
        'Resolve file errors before writing. No data was changed.',
      );
    }
  });

  test.each([
    ['dataFolder', '/home/ada/Orvane'],
    ['realData', true],
    ['launchAtLogin', true],
    ['hideDock', true],
    ['globalShortcut', 'Ctrl+Alt+O'],
    ['trayDisplay', 'countdown'],
  ] as const)('preferences changing %s need the desktop app', async (key, value) => {
    const { backend } = demo();
    const stored = await backend.snapshot();
    const changed = { ...stored.preferences, [key]: value } as Preferences;
    expect(await failure(backend.setPreferences(changed))).toBe(
      'OS preferences and real folders require the desktop app. Browser demo has no filesystem access.',
    );
    expect(await backend.snapshot()).toEqual(stored);
  });

  test('conflicts are never resolved in the browser', async () => {
    const { backend } = demo();
    expect(await failure(backend.resolveConflict('settings 2.json', 'merge'))).toBe(
      'Conflict resolution requires the desktop app. No files were changed.',
    );
    expect(SAMPLE_MESSAGES.desktopConflicts).toBe('Conflict resolution requires the desktop app. No files were changed.');
  });
});

describe('ticking tasks and subtasks', () => {
  const SUB = ' › ';
  async function withSubtasks() {
    const made = demo();
    const file = defaultSpacesFile();
    file.main.subtasks = { 'Take a walk': ['Shoes', 'Route'] };
    await made.backend.mutate({ kind: 'save_spaces', spaces: file });
    return made;
  }

  test('the last open subtask ticks its task; unticking one unticks it', async () => {
    const { backend } = await withSubtasks();
    const tick = (subtask: string, done: boolean) =>
      backend.mutate({ kind: 'set_subtask', date: '2026-04-23', task: 'Take a walk', subtask, done });
    let log = (await tick('Shoes', true)).snapshot.dailyLog['2026-04-23'];
    expect(log).toEqual(['Read a chapter', 'Sketch a scene', `Take a walk${SUB}Shoes`]);
    log = (await tick('Route', true)).snapshot.dailyLog['2026-04-23'];
    expect(log).toEqual(['Read a chapter', 'Sketch a scene', `Take a walk${SUB}Shoes`, `Take a walk${SUB}Route`, 'Take a walk']);
    log = (await tick('Shoes', false)).snapshot.dailyLog['2026-04-23'];
    expect(log).toEqual(['Read a chapter', 'Sketch a scene', `Take a walk${SUB}Route`]);
  });

  test('a task carries its subtasks both ways', async () => {
    const { backend } = await withSubtasks();
    const set = (done: boolean) => backend.mutate({ kind: 'set_task', date: TODAY, task: 'Take a walk', done });
    expect((await set(true)).snapshot.dailyLog[TODAY]).toEqual([
      'Read a chapter', 'Take a walk', `Take a walk${SUB}Shoes`, `Take a walk${SUB}Route`,
    ]);
    expect((await set(false)).snapshot.dailyLog[TODAY]).toEqual(['Read a chapter']);
  });

  test('clearing the last key of a day removes the day', async () => {
    const { backend } = demo();
    const { snapshot } = await backend.mutate({ kind: 'set_task', date: TODAY, task: 'Read a chapter', done: false });
    expect(TODAY in snapshot.dailyLog).toBe(false);
  });

  test('a space keeps its own log', async () => {
    const { backend } = demo();
    await backend.mutate({ kind: 'save_spaces', spaces: withSpaces(space('work', 'Space_work', ['Plan'])) });
    const { snapshot } = await backend.mutate({ kind: 'set_task', date: TODAY, task: 'Plan', done: true, space: 'work' });
    expect(snapshot.spaceLogs).toEqual({ work: { [TODAY]: ['Plan'] } });
    expect(snapshot.dailyLog[TODAY]).toEqual(['Read a chapter']);
  });
});

describe('renaming and archiving', () => {
  test('a main task is renamed everywhere it is named', async () => {
    const { backend, clock } = demo();
    const file = defaultSpacesFile();
    file.main.subtasks = { 'Read a chapter': ['Notes'] };
    await backend.mutate({ kind: 'save_spaces', spaces: file });
    const settings = defaultSettings();
    settings.habits.focusThresholds = { 'Read a chapter': 30 };
    await backend.mutate({ kind: 'save_settings', settings });
    await backend.mutate({ kind: 'set_subtask', date: TODAY, task: 'Read a chapter', subtask: 'Notes', done: true });
    await backend.mutate({ kind: 'start_timer', timerType: 'focus', minutes: 25, task: 'Read a chapter' });
    clock.now += 10 * MINUTE;
    await backend.mutate({ kind: 'stop_timer' });
    await backend.mutate({ kind: 'start_timer', timerType: 'focus', minutes: 25, task: 'Read a chapter' });
    const { snapshot } = await backend.mutate({ kind: 'rename_task', from: 'Read a chapter', to: '  Read a book ' });
    expect(snapshot.settings.habits.tasks).toEqual(['Read a book', ...TASKS.slice(1)]);
    expect(snapshot.settings.habits.focusThresholds).toEqual({ 'Read a book': 30 });
    expect(snapshot.spaces.main.subtasks).toEqual({ 'Read a book': ['Notes'] });
    expect(snapshot.dailyLog[TODAY]).toEqual(['Read a book', 'Read a book › Notes']);
    expect(snapshot.dailyLog['2026-04-23']).toEqual(['Read a book', 'Sketch a scene']);
    expect(snapshot.focus.state?.task).toBe('Read a book');
    expect(Object.values(snapshot.focus.sessions ?? {}).map((s) => s.task)).toEqual(['Read a book']);
  });

  test('a space task is renamed in its list, log and session tags', async () => {
    const { backend } = demo();
    await backend.mutate({ kind: 'save_spaces', spaces: withSpaces(space('work', 'Space_work', ['Plan', 'Ship'])) });
    await backend.mutate({ kind: 'set_task', date: TODAY, task: 'Plan', done: true, space: 'work' });
    await backend.mutate({ kind: 'start_timer', timerType: 'focus', minutes: 25, task: 'Plan', space: 'work' });
    const { snapshot } = await backend.mutate({ kind: 'rename_task', from: 'Plan', to: 'Prepare', space: 'work' });
    expect(snapshot.spaces.spaces[0]?.habits.tasks).toEqual(['Prepare', 'Ship']);
    expect(snapshot.spaceLogs['work']).toEqual({ [TODAY]: ['Prepare'] });
    expect(snapshot.spaces.focus).toEqual({ [String(NOW)]: { space: 'work', task: 'Prepare' } });
    expect(snapshot.settings.habits.tasks).toEqual(TASKS);
  });

  test('archiving moves the task once and lowers the completion minimum', async () => {
    const { backend } = demo();
    const settings = defaultSettings();
    settings.habits.dayCompleteMin = 4;
    await backend.mutate({ kind: 'save_settings', settings });
    const { snapshot } = await backend.mutate({ kind: 'archive_task', task: 'Take a walk' });
    expect(snapshot.settings.habits.tasks).toEqual(['Read a chapter', 'Sketch a scene', 'Water the plants']);
    expect(snapshot.settings.habits.archivedTasks).toEqual(['Take a walk']);
    expect(snapshot.settings.habits.dayCompleteMin).toBe(3);
  });
});

describe('timers', () => {
  test.each([
    [30_000, 0],
    [25 * MINUTE, 25],
    [40 * MINUTE, 25],
    [12 * MINUTE + 59_000, 12],
  ])('stopping a 25-minute focus timer after %i ms credits %i minutes', async (after, credit) => {
    const { backend, clock } = demo();
    await backend.mutate({ kind: 'start_timer', timerType: 'focus', minutes: 25 });
    clock.now += after;
    const result = await backend.mutate({ kind: 'stop_timer' });
    expect(result.creditedMinutes).toBe(credit);
    expect(result.snapshot.focus.state).toBeNull();
    expect(result.snapshot.focus.days[TODAY]).toEqual({ count: Math.floor((85 + credit) / 25), minutes: 85 + credit });
    expect(result.snapshot.focus.baseline).toEqual({ [TODAY]: { count: 3, minutes: 85 } });
  });

  test('a break credits nothing, and only a stop answers with credited minutes', async () => {
    const { backend, clock } = demo();
    const started = await backend.mutate({ kind: 'start_timer', timerType: 'break', minutes: 5 });
    expect(started.creditedMinutes).toBeUndefined();
    expect(started.snapshot.focus.state).toEqual({ type: 'break', minutes: 5, start: NOW, end: NOW + 5 * MINUTE });
    clock.now += 4 * MINUTE;
    expect((await backend.mutate({ kind: 'stop_timer' })).creditedMinutes).toBe(0);
  });

  test('a finished timer settles once, at its end, with its full minutes', async () => {
    const { backend, clock } = demo();
    await backend.mutate({ kind: 'start_timer', timerType: 'focus', minutes: 25, task: 'Take a walk' });
    clock.now += 30 * MINUTE;
    const first = await backend.mutate({ kind: 'settle_timer' });
    expect(first.creditedMinutes).toBeUndefined();
    expect(first.snapshot.focus.sessions).toEqual({
      [String(NOW)]: {
        type: 'focus', minutes: 25, creditedMinutes: 25, end: NOW + 25 * MINUTE, date: TODAY, task: 'Take a walk',
      },
    });
    const second = await backend.mutate({ kind: 'settle_timer' });
    expect(second.snapshot.focus).toEqual(first.snapshot.focus);
    expect(second.snapshot.focus.days[TODAY]).toEqual({ count: 4, minutes: 110 });
  });

  test('a running timer is not settled before its end', async () => {
    const { backend, clock } = demo();
    await backend.mutate({ kind: 'start_timer', timerType: 'focus', minutes: 25 });
    clock.now += 24 * MINUTE;
    const { snapshot } = await backend.mutate({ kind: 'settle_timer' });
    expect(snapshot.focus.state?.start).toBe(NOW);
  });

  test('a space timer carries no task; the spaces file tags its session', async () => {
    const { backend } = demo();
    await backend.mutate({ kind: 'save_spaces', spaces: withSpaces(space('work', 'Space_work', ['Plan'])) });
    const { snapshot } = await backend.mutate({
      kind: 'start_timer', timerType: 'focus', minutes: 50, task: 'Plan', space: 'work',
    });
    expect(snapshot.focus.state).toEqual({ type: 'focus', minutes: 50, start: NOW, end: NOW + 50 * MINUTE });
    expect(snapshot.spaces.focus).toEqual({ [String(NOW)]: { space: 'work', task: 'Plan' } });
  });

  test('focus minutes that reach a task threshold tick the task that day', async () => {
    const { backend, clock } = demo();
    const settings = defaultSettings();
    settings.habits.focusThresholds = { 'Take a walk': 20, 'Water the plants': 30 };
    await backend.mutate({ kind: 'save_settings', settings });
    await backend.mutate({ kind: 'start_timer', timerType: 'focus', minutes: 25, task: 'Take a walk' });
    clock.now += 25 * MINUTE;
    await backend.mutate({ kind: 'stop_timer' });
    await backend.mutate({ kind: 'start_timer', timerType: 'focus', minutes: 25, task: 'Water the plants' });
    clock.now += 25 * MINUTE;
    const { snapshot } = await backend.mutate({ kind: 'stop_timer' });
    expect(snapshot.dailyLog[TODAY]).toEqual(['Read a chapter', 'Take a walk']);
  });

  test('new settings rebuild the focus days with their block length', async () => {
    const { backend } = demo();
    const settings = defaultSettings();
    settings.focus.blockMinutes = 20;
    const { snapshot } = await backend.mutate({ kind: 'save_settings', settings });
    expect(snapshot.focus.days[TODAY]).toEqual({ count: 4, minutes: 85 });
    expect(snapshot.settings.focus.blockMinutes).toBe(20);
  });
});

describe('sleep', () => {
  test('a wake goes under its date, a bed before noon under the evening before', async () => {
    const { backend } = demo();
    await backend.mutate({ kind: 'log_sleep', entry: 'wake', timestamp: new Date(2026, 3, 24, 7, 15, 40).getTime() });
    await backend.mutate({ kind: 'log_sleep', entry: 'bed', timestamp: new Date(2026, 3, 24, 1, 30).getTime() });
    const { snapshot } = await backend.mutate({
      kind: 'log_sleep', entry: 'bed', timestamp: new Date(2026, 3, 22, 23, 5).getTime(),
    });
    expect(snapshot.sleep.wakes[TODAY]).toBe(435);
    expect(snapshot.sleep.beds['2026-04-23']).toBe(90);
    expect(snapshot.sleep.beds['2026-04-22']).toBe(1385);
  });

  test('a plan starts today at the baseline; stopping and clearing remove it', async () => {
    const { backend } = demo();
    const started = await backend.mutate({ kind: 'start_plan' });
    expect(started.snapshot.sleep.plan).toEqual({ start: TODAY, wake: 525, bed: 45 });
    expect((await backend.mutate({ kind: 'stop_plan' })).snapshot.sleep.plan).toBeNull();
    await backend.mutate({ kind: 'start_plan' });
    expect((await backend.mutate({ kind: 'clear_sleep' })).snapshot.sleep).toEqual({ wakes: {}, beds: {}, plan: null });
  });
});

describe('spaces', () => {
  test('saving keeps the stored session tags and drops logs of removed spaces', async () => {
    const { backend } = demo();
    await backend.mutate({
      kind: 'save_spaces',
      spaces: withSpaces(space('work', 'Space_work', ['Plan']), space('home', 'Space_home', ['Tidy'])),
    });
    await backend.mutate({ kind: 'set_task', date: TODAY, task: 'Tidy', done: true, space: 'home' });
    await backend.mutate({ kind: 'start_timer', timerType: 'focus', minutes: 25, space: 'work' });
    const edited = withSpaces(space('work', 'Space_work', ['Plan', 'Review']));
    edited.focus = { '123': { space: 'work' } };
    const { snapshot } = await backend.mutate({ kind: 'save_spaces', spaces: edited });
    expect(snapshot.spaces.spaces.map((s) => s.id)).toEqual(['work']);
    expect(snapshot.spaces.focus).toEqual({ [String(NOW)]: { space: 'work' } });
    expect(snapshot.spaceLogs).toEqual({});
  });

  test('a task may move to the archived list', async () => {
    const { backend } = demo();
    await backend.mutate({ kind: 'save_spaces', spaces: withSpaces(space('work', 'Space_work', ['Plan', 'Ship'])) });
    const { snapshot } = await backend.mutate({
      kind: 'save_spaces', spaces: withSpaces(space('work', 'Space_work', ['Plan'], ['Ship'])),
    });
    expect(snapshot.spaces.spaces[0]?.habits.archivedTasks).toEqual(['Ship']);
  });
});

describe('starting over', () => {
  test('reset_starter leaves one placeholder task and empty logs', async () => {
    const { backend } = demo();
    await backend.mutate({ kind: 'save_spaces', spaces: withSpaces(space('work', 'Space_work', ['Plan'])) });
    await backend.mutate({ kind: 'start_timer', timerType: 'focus', minutes: 25 });
    const { snapshot } = await backend.mutate({ kind: 'reset_starter' });
    const defaults = defaultSettings();
    expect(snapshot.settings).toEqual({
      ...defaults,
      countdown: { title: 'Countdown', startDate: TODAY, endDate: '2027-04-24' },
      habits: { ...defaults.habits, startDate: TODAY, tasks: ['First habit'], archivedTasks: [], focusThresholds: {} },
    });
    expect(snapshot.dailyLog).toEqual({});
    expect(snapshot.focus).toEqual({ state: null, days: {}, sessions: {} });
    expect(snapshot.sleep).toEqual({ wakes: {}, beds: {}, plan: null });
    expect(snapshot.spaces).toEqual(defaultSpacesFile());
    expect(snapshot.spaceLogs).toEqual({});
    expect(snapshot.preferences).toEqual(sampleSnapshot(NOW).preferences);
  });
});

describe('preferences and subscribers', () => {
  test('a theme change is stored and told to every subscriber until it stops', async () => {
    const { backend } = demo();
    const seen: string[] = [];
    const stopA = await backend.subscribe(() => seen.push('a'));
    await backend.subscribe(() => seen.push('b'));
    const stored = await backend.snapshot();
    const answer = await backend.setPreferences({ ...stored.preferences, themeMode: 'day' });
    expect(answer.preferences.themeMode).toBe('day');
    expect((await backend.snapshot()).preferences.themeMode).toBe('day');
    expect(seen).toEqual(['a', 'b']);
    stopA();
    await backend.mutate({ kind: 'stop_plan' });
    expect(seen).toEqual(['a', 'b', 'b']);
  });

  test('features and setup flags are stored; a bad record is refused', async () => {
    const { backend } = demo();
    const stored = (await backend.snapshot()).preferences;
    const features = defaultFeatures();
    features.radar.enabled = false;
    const answer = await backend.setPreferences({ ...stored, features, setupDone: false, featuresVersion: 3 });
    expect(answer.preferences).toMatchObject({ setupDone: false, featuresVersion: 3 });
    expect(answer.preferences.features.radar.enabled).toBe(false);
    const bad = { ...stored, themeMode: 'dusk' } as unknown as Preferences;
    expect(await failure(backend.setPreferences(bad))).toMatch(/^Expected one of/);
  });

  test('a subscriber that throws does not undo the change', async () => {
    const { backend } = demo();
    await backend.subscribe(() => {
      throw new Error('view gone');
    });
    await backend.mutate({ kind: 'set_task', date: TODAY, task: 'Take a walk', done: true });
    expect((await backend.snapshot()).dailyLog[TODAY]).toEqual(['Read a chapter', 'Take a walk']);
  });
});
