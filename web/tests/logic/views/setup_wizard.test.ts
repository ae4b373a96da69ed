import { describe, expect, test, vi } from 'vitest';

import type { Operation, Settings, Snapshot, SpacesFile } from '../../../src/logic/model';
import {
  doneTips, modulesDraft, newSpaceNames, nextStep, offeredSuggestions, existingSpacesHint, planCountdown,
  planModules, planSpaces, planTasks, previousStep, quickLength, sendInOrder, tasksDraft, typedHours,
  welcomeCallout, type TasksDraft,
} from '../../../src/logic/views/setup_wizard';
import { at, snapshotWith, space } from './fixtures';

const NOW = at('2026-04-24T10:00:00+02:00');

function settingsWith(tasks: string[], change: (s: Settings) => void = () => {}): Settings {
  const s = snapshotWith({ tasks, archivedTasks: ['Old'], dayCompleteMin: 1 }).settings;
  change(s);
  return s;
}

const draft = (rows: string[], minimum = '1', title = 'Daily'): TasksDraft => ({ rows, title, minimum });

/** The writes of a plan, the settings' habits in place of the whole settings. */
function writes(plan: ReturnType<typeof planTasks>) {
  if ('error' in plan) return plan;
  return plan.operations.map((op: Operation) => (op.kind === 'save_settings' ? { save: op.settings.habits } : op));
}

describe('the Tasks step plans renames, archives and the settings', () => {
  test.each([
    {
      what: 'editing the second of three renames it',
      current: ['A', 'B', 'C'], rows: ['A', 'X', 'C'],
      ops: [{ kind: 'rename_task', from: 'B', to: 'X' }], tasks: ['A', 'X', 'C'], archived: ['Old'],
    },
    {
      what: 'deleting the first and adding one at the end renames the first to the new name',
      current: ['A', 'B', 'C'], rows: ['B', 'C', 'D'],
      ops: [{ kind: 'rename_task', from: 'A', to: 'D' }], tasks: ['B', 'C', 'D'], archived: ['Old'],
    },
    {
      what: 'deleting two and adding one renames the first deleted and archives the second',
      current: ['A', 'B', 'C'], rows: ['C', 'D'],
      ops: [{ kind: 'rename_task', from: 'A', to: 'D' }, { kind: 'archive_task', task: 'B' }],
      tasks: ['C', 'D'], archived: ['Old', 'B'],
    },
    {
      what: 'the placeholder becomes the first new task, the others are plain new ones',
      current: ['First habit'], rows: ['  Read ', '', 'Walk'],
      ops: [{ kind: 'rename_task', from: 'First habit', to: 'Read' }], tasks: ['Read', 'Walk'], archived: ['Old'],
    },
    {
      what: 'an unchanged list sends only the settings',
      current: ['A', 'B'], rows: ['B', 'A'], ops: [], tasks: ['B', 'A'], archived: ['Old'],
    },
  ])('$what', ({ current, rows, ops, tasks, archived }) => {
    const out = writes(planTasks(settingsWith(current), draft(rows)));
    expect(Array.isArray(out)).toBe(true);
    const list = out as unknown[];
    expect(list.slice(0, -1)).toEqual(ops);
    expect(list.at(-1)).toMatchObject({ save: { tasks, archivedTasks: archived } });
  });

  test.each([
    ['5', 3],
    ['', 1],
    ['0', 1],
    ['2', 2],
    ['-4', 1],
  ])('a day minimum typed as "%s" with three tasks is saved as %i', (minimum, saved) => {
    const plan = planTasks(settingsWith(['A', 'B', 'C']), draft(['A', 'B', 'C'], minimum));
    expect(writes(plan)).toEqual([{ save: expect.objectContaining({ dayCompleteMin: saved }) }]);
  });

  test.each([
    [['', '  '], 'Add at least one task.'],
    [['Read', ' Read'], 'Each task needs a different name.'],
    [['Read', 'Old'], 'One of those names belongs to an archived task. Pick another.'],
    [['x'.repeat(121)], 'Name must be 120 characters or fewer'],
  ])('rows %j stop with "%s" and plan no write', (rows, error) => {
    expect(planTasks(settingsWith(['A']), draft(rows))).toEqual({ error });
  });

  test('focus thresholds follow renames and drop archived tasks; the title falls back when empty', () => {
    const settings = settingsWith(['A', 'B', 'C'], (s) => {
      s.habits.focusThresholds = { A: 30, B: 45, C: 60 };
      s.habits.title = 'My list';
    });
    const plan = planTasks(settings, draft(['C', 'D'], '1', '   '));
    const habits = (writes(plan) as { save?: Settings['habits'] }[]).at(-1)!.save!;
    expect(habits.focusThresholds).toEqual({ D: 30, C: 60 });
    expect(habits.title).toBe('My list');
    const renamed = writes(planTasks(settings, draft(['A', 'B', 'C'], '1', ' New name '))) as { save?: Settings['habits'] }[];
    expect(renamed.at(-1)!.save!.title).toBe('New name');
  });

  test('the whole settings go out, with only the list changed', () => {
    const settings = settingsWith(['A']);
    const plan = planTasks(settings, draft(['A', 'B']));
    if ('error' in plan) throw new Error(plan.error);
    const save = plan.operations.at(-1) as Extract<Operation, { kind: 'save_settings' }>;
    expect({ ...save.settings, habits: settings.habits }).toEqual(settings);
  });

  test('the rows a step starts from: three empty ones for the placeholder, else the tasks', () => {
    expect(tasksDraft(settingsWith(['First habit'])).rows).toEqual(['', '', '']);
    expect(tasksDraft(settingsWith(['A', 'B'])).rows).toEqual(['A', 'B']);
  });
});

describe('the Countdown step', () => {
  const settings = settingsWith(['A']);

  test.each([
    { title: 'Trip', startDate: '2026-05-01', endDate: '2026-04-30' },
    { title: '   ', startDate: '2026-05-01', endDate: '2026-06-01' },
    { title: 'Trip', startDate: '2026-05-01', endDate: '' },
  ])('%j is refused with the one message', (countdown) => {
    expect(planCountdown(settings, countdown)).toEqual({
      error: 'Give the countdown a title and an end date after its start.',
    });
  });

  test('the title is trimmed; a one-day countdown is fine', () => {
    const plan = planCountdown(settings, { title: ' Trip ', startDate: '2026-05-01', endDate: '2026-05-01' });
    expect(plan).toEqual({
      operations: [
        { kind: 'save_settings', settings: { ...settings, countdown: { startDate: '2026-05-01', endDate: '2026-05-01', title: 'Trip' } } },
      ],
    });
  });

  test.each([
    [30, '2026-04-24', '2026-05-24'],
    [100, '2026-04-24', '2026-08-02'],
    [365, '2026-04-24', '2027-04-24'],
  ])('a quick length of %i days from today', (days, startDate, endDate) => {
    expect(quickLength(NOW, days)).toEqual({ startDate, endDate });
  });

  test('a quick length counts calendar days across the clock change, late in the evening', () => {
    // 23:30 on the Saturday before summer time: 30 days on is still a date, not an hour off.
    expect(quickLength(at('2026-03-28T23:30:00+01:00'), 30)).toEqual({ startDate: '2026-03-28', endDate: '2026-04-27' });
  });
});

describe('the Spaces step', () => {
  const fileWith = (...names: string[]): SpacesFile => {
    const s = snapshotWith({});
    return { ...s.spaces, spaces: names.map((name) => space(name.toLowerCase().replace(/ /g, '-'), (sp) => { sp.name = name; })) };
  };

  test.each([
    { what: 'a chosen suggestion and the same name typed in other letter case make one space',
      spaces: [], chosen: ['Work'], others: 'work, WORK', names: ['Work'] },
    { what: 'typed repeats ignoring case: the first spelling is kept',
      spaces: [], chosen: [], others: 'band, Band , BAND,Freelance', names: ['band', 'Freelance'] },
    { what: 'a name an existing space has, in any case, is dropped',
      spaces: ['work'], chosen: ['Work', 'Study'], others: 'STUDY, Fitness', names: ['Study', 'Fitness'] },
    { what: 'empty entries are dropped',
      spaces: [], chosen: [], others: ' , ,, ', names: [] },
    { what: 'chosen suggestions come first, in the order offered',
      spaces: [], chosen: ['Fitness', 'Work'], others: 'Band', names: ['Work', 'Fitness', 'Band'] },
  ])('$what', ({ spaces, chosen, others, names }) => {
    expect(newSpaceNames(fileWith(...spaces), { chosen, others })).toEqual(names);
  });

  test('suggestions hide only for an exact name; the hint lists the spaces there', () => {
    const file = fileWith('work', 'Study');
    expect(offeredSuggestions(file)).toEqual(['Work', 'Side project', 'Fitness']);
    expect(existingSpacesHint(file)).toBe('Already set up: work, Study.');
    expect(existingSpacesHint(fileWith())).toBeNull();
  });

  test('nothing new and the same main name: no write; a blank main name keeps the current one', () => {
    const s = snapshotWith({});
    s.spaces = fileWith('work');
    expect(planSpaces(s, { mainName: s.spaces.main.name, chosen: ['Work'], others: '' }, NOW)).toEqual({ operations: [] });
    expect(planSpaces(s, { mainName: '   ', chosen: [], others: '' }, NOW)).toEqual({ operations: [] });
  });

  test('the main space renamed and new spaces appended, the whole file sent', () => {
    const s = snapshotWith({ logId: 'Space_work' });
    const plan = planSpaces(s, { mainName: ' Home ', chosen: ['Work'], others: 'Band, work' }, NOW);
    if ('error' in plan) throw new Error(plan.error);
    const [op] = plan.operations as [Extract<Operation, { kind: 'save_spaces' }>];
    expect(op.kind).toBe('save_spaces');
    expect(Object.keys(op.spaces)).toEqual(['version', 'main', 'spaces', 'focus']);
    expect(op.spaces.main).toEqual({ ...s.spaces.main, name: 'Home' });
    expect(op.spaces.spaces.map((sp) => [sp.id, sp.name, sp.habits.logId, sp.habits.startDate, sp.color])).toEqual([
      // The main list's log id is taken.
      ['work', 'Work', 'Space_work_2', '2026-04-24', '#ff9f43'],
      ['band', 'Band', 'Space_band', '2026-04-24', '#39d353'],
    ]);
  });

  test('with 11 further spaces and three new names, only one is added', () => {
    const s = snapshotWith({});
    s.spaces = fileWith(...Array.from({ length: 11 }, (_, i) => `S${i}`));
    const plan = planSpaces(s, { mainName: s.spaces.main.name, chosen: [], others: 'A, B, C' }, NOW);
    if ('error' in plan) throw new Error(plan.error);
    const op = plan.operations[0] as Extract<Operation, { kind: 'save_spaces' }>;
    expect(op.spaces.spaces.map((sp) => sp.name).slice(10)).toEqual(['S10', 'A']);
  });
});

describe('the Modules step', () => {
  const base = () =>
    snapshotWith({}, {}, (s) => {
      s.settings.sleep.targetWake = '07:00';
      s.settings.sleep.sleepHours = 8;
    });

  test('only the four switches change in the preferences; sleep off skips the wake-time write', () => {
    const s = base();
    const draft = { ...modulesDraft(s), wake: '06:00' };
    draft.switches = { habits: false, countdown: true, focus: false, sleep: false };
    const plan = planModules(s, draft);
    expect(plan.preferences).toEqual({
      ...s.preferences,
      features: { ...s.preferences.features, habits: false, countdown: true, focus: false, sleep: false },
    });
    expect(plan.settings).toBeNull();
  });

  test.each([
    { wake: '07:00', hours: '8', sleep: null },
    { wake: '07:00', hours: '', sleep: null },
    { wake: '07:00', hours: '0', sleep: null },
    { wake: '06:30', hours: '7.5', sleep: { targetWake: '06:30', sleepHours: 7.5 } },
    { wake: '07:00', hours: '13', sleep: { targetWake: '07:00', sleepHours: 12 } },
    { wake: '07:00', hours: '6.3', sleep: { targetWake: '07:00', sleepHours: 6.5 } },
    { wake: '', hours: '8', sleep: 'Check the wake time and hours of sleep.' },
  ])('wake $wake and $hours hours', ({ wake, hours, sleep }) => {
    const s = base();
    const plan = planModules(s, { ...modulesDraft(s), wake, hours });
    if (sleep === null) expect(plan.settings).toBeNull();
    else if (typeof sleep === 'string') expect(plan.settings).toEqual({ error: sleep });
    else expect(plan.settings).toEqual({ ...s.settings, sleep: { ...s.settings.sleep, ...sleep } });
  });

  test.each([
    ['', 8], ['0', 8], ['3', 4], ['12.5', 12], ['9.25', 9.5], ['abc', 8],
  ])('hours typed as "%s" are %d', (text, hours) => {
    expect(typedHours(text)).toBe(hours);
  });
});

describe('Welcome and Done', () => {
  const folder = (s: Snapshot) => {
    s.preferences.dataFolder = '/home/me/.local/share/orvane';
  };
  const blank = (change: (s: Snapshot) => void = () => {}) =>
    snapshotWith({ tasks: ['First habit'] }, {}, (s) => {
      folder(s);
      s.spaces = { ...s.spaces, spaces: [] };
      change(s);
    });
  const pc = 'This PC has tasks and history in it already, perhaps sample data from an earlier version.';

  test.each([
    { what: 'a blank folder', snapshot: blank(), platform: 'linux', text: null },
    { what: 'another task list', snapshot: blank((s) => { s.settings.habits.tasks = ['Read']; }), platform: 'linux', text: pc },
    { what: 'a logged day, even an empty one', snapshot: blank((s) => { s.dailyLog = { '2026-04-20': [] }; }), platform: 'windows', text: pc },
    { what: 'a further space', snapshot: blank((s) => { s.spaces.spaces = [space('work')]; }), platform: 'mac',
      text: 'This Mac has tasks and history in it already, perhaps sample data from an earlier version.' },
    { what: 'a real shared folder', snapshot: blank((s) => { s.dailyLog = { '2026-04-20': ['x'] }; s.preferences.realData = true; }), platform: 'linux', text: null },
    { what: 'the browser demo', snapshot: snapshotWith({}), platform: 'mac', text: 'This demo is filled with sample tasks and history.' },
  ] as const)('callout for $what on $platform', ({ snapshot, platform, text }) => {
    expect(welcomeCallout(snapshot, platform)).toBe(text);
  });

  test('Linux reads the Windows tips; Spaces always last', () => {
    expect(doneTips('linux')).toEqual(doneTips('windows'));
    expect(doneTips('linux').map((tip) => tip.lead)).toEqual(['Google Drive.', 'Google Calendar and Tasks.', 'Spaces.']);
    expect(doneTips('mac').map((tip) => tip.lead)).toEqual(['Your iPhone.', 'Calendars.', 'Spaces.']);
  });

  test('Next stops at Done, Back at Welcome', () => {
    expect(nextStep('Modules')).toBe('Done');
    expect(nextStep('Done')).toBe('Done');
    expect(previousStep('Tasks')).toBe('Welcome');
    expect(previousStep('Welcome')).toBe('Welcome');
  });
});

describe('a chain of writes', () => {
  test('each write waits for the previous answer; the first failure stops the rest', async () => {
    const order: string[] = [];
    let release: (ok: boolean) => void = () => {};
    const first = vi.fn(() => new Promise<boolean>((done) => { order.push('first'); release = done; }));
    const second = vi.fn(async () => { order.push('second'); return false; });
    const third = vi.fn(async () => true);
    const chain = sendInOrder([first, second, third]);
    await Promise.resolve();
    expect(order).toEqual(['first']);
    release(true);
    expect(await chain).toBe(false);
    expect(order).toEqual(['first', 'second']);
    expect(third).not.toHaveBeenCalled();
    expect(await sendInOrder([])).toBe(true);
  });
});
