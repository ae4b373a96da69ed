import { describe, expect, test } from 'vitest';

import type { Settings } from '../../../src/logic/model';
import {
  archivedCaption, canArchive, canRename, hasUnsavedSettings, isStale, keyboardLines, keysText, labelOf,
  listText, numberValue, planNewTask, planSave, renameOperation, renameQuestion, sectionFields,
  settingsText, startFreshCaption, withField, withListDraft, withThreshold, type ListDraft,
} from '../../../src/logic/views/settings_form';
import { snapshotWith } from './fixtures';

const settings = (change: (s: Settings) => void = () => {}): Settings =>
  snapshotWith({ tasks: ['Read', 'Walk', 'Write'], archivedTasks: ['Old'], focusThresholds: { Read: 30 } }, {}, (s) =>
    change(s.settings)).settings;

describe('the label rule', () => {
  test.each([
    ['dayCompleteMin', 'Day Complete Min'],
    ['appearance', 'Appearance'],
    ['focusOptions', 'Focus Options'],
    ['logId', 'Log Id'],
    ['gap', 'Gap'],
  ])('%s shows as %s', (key, label) => expect(labelOf(key)).toBe(label));
});

describe('the fields of a section', () => {
  test('habits keep their key order and leave the managed keys to the task manager', () => {
    const fields = sectionFields(settings(), 'habits');
    expect(fields.map((f) => f.key)).toEqual(['startDate', 'endDate', 'title', 'logId', 'dayCompleteMin']);
    expect(fields.map((f) => f.kind)).toEqual(['date', 'date', 'text', 'text', 'number']);
    expect(fields.find((f) => f.key === 'logId')).toMatchObject({
      readOnly: true, hint: 'Stable identifier for the habit log file. Cannot be changed here.',
    });
    expect(fields.find((f) => f.key === 'title')?.hint).toBeNull();
  });

  test('controls follow the value: lists, times, checks, read-only rows', () => {
    const kinds = (section: Parameters<typeof sectionFields>[1]) =>
      Object.fromEntries(sectionFields(settings(), section).map((f) => [f.key, f.kind]));
    expect(kinds('focus')).toMatchObject({ focusOptions: 'list', breakOptions: 'list', blockMinutes: 'number', alerts: 'check' });
    expect(kinds('sleep')).toMatchObject({ targetWake: 'time', targetBed: 'time', awakeHours: 'number', title: 'text' });
    const rows = sectionFields(settings(), 'appearance').find((f) => f.key === 'rows');
    expect(rows).toMatchObject({ kind: 'number', readOnly: true, hint: 'Legacy grids always have seven rows.' });
  });

  test('an empty number field is 0', () => {
    expect([numberValue(''), numberValue(' '), numberValue('0.05'), numberValue('12')]).toEqual([0, 0, 0.05, 12]);
  });
});

describe('list drafts', () => {
  test('keep the order of first edit and show the list joined until typed', () => {
    let drafts: ListDraft[] = [];
    drafts = withListDraft(drafts, 'breakOptions', '5');
    drafts = withListDraft(drafts, 'focusOptions', '20');
    drafts = withListDraft(drafts, 'breakOptions', '5, 7');
    expect(drafts).toEqual([{ key: 'breakOptions', text: '5, 7' }, { key: 'focusOptions', text: '20' }]);
    expect(listText(drafts, 'longBreakOptions', [15, 30])).toBe('15, 30');
    expect(listText(drafts, 'breakOptions', [5, 10])).toBe('5, 7');
  });

  test.each([
    ['25,,50', 'Focus Options: enter comma-separated whole minutes.'],
    ['25, 50,', 'Focus Options: enter comma-separated whole minutes.'],
    ['   ', 'Focus Options: enter comma-separated whole minutes.'],
  ])('a blank piece in %j stops the save', (text, error) => {
    expect(planSave(settings(), [{ key: 'focusOptions', text }])).toEqual({ ok: false, text: error });
  });

  test('the first edited field is named first', () => {
    const plan = planSave(settings(), [{ key: 'longBreakOptions', text: '' }, { key: 'focusOptions', text: ',' }]);
    expect(plan).toEqual({ ok: false, text: 'Long Break Options: enter comma-separated whole minutes.' });
  });

  test('a piece that is not a number passes to the schema, which refuses it', () => {
    const plan = planSave(settings(), [{ key: 'focusOptions', text: '25, ten' }]);
    expect(plan.ok).toBe(false);
    if (!plan.ok) expect(plan.text).toMatch(/^focus\.focusOptions\.1: /);
  });

  test('pieces are trimmed and read as numbers; the draft itself is left alone', () => {
    const draft = settings();
    const plan = planSave(draft, [{ key: 'focusOptions', text: ' 15 ,45' }, { key: 'breakOptions', text: '3' }]);
    expect(plan.ok && plan.settings.focus).toMatchObject({ focusOptions: [15, 45], breakOptions: [3] });
    expect(draft.focus.focusOptions).toEqual([25, 50]);
  });
});

describe('the schema check', () => {
  test('a record-wide problem is reported for Settings', () => {
    const plan = planSave(settings((s) => (s.countdown.endDate = '2026-01-01')), []);
    expect(plan).toEqual({ ok: false, text: 'Settings: End date precedes start date' });
  });

  test('every problem is listed, joined', () => {
    const plan = planSave(settings((s) => {
      s.habits.dayCompleteMin = 4;
      s.sleep.noPhoneMinutes = 90;
      s.sleep.routineMinutes = 60;
    }), []);
    expect(plan).toEqual({
      ok: false,
      text: 'Settings: Completion minimum exceeds task count · Settings: No-phone phase must follow routine',
    });
  });

  test('a problem inside a section names its path', () => {
    const plan = planSave(settings((s) => (s.countdown.startDate = '2026-02-30')), []);
    expect(plan).toEqual({ ok: false, text: 'countdown.startDate: Invalid calendar date' });
  });

  test('a good draft comes back checked', () => {
    const plan = planSave(withField(settings(), 'countdown', 'title', '  Launch  '), []);
    expect(plan.ok && plan.settings.countdown.title).toBe('Launch');
  });
});

describe('the stale draft and unsaved edits', () => {
  test('the same settings in another key order are not stale; another task is', () => {
    const stored = settings();
    const base = settingsText(stored);
    const reordered = Object.fromEntries(Object.entries(stored).reverse()) as unknown as Settings;
    expect(Object.keys(reordered)[0]).not.toBe(Object.keys(stored)[0]);
    expect(isStale(base, reordered)).toBe(false);
    const added = planNewTask(stored, 'Swim');
    expect(added.ok && isStale(base, added.operation.settings)).toBe(true);
  });

  test('an edit or any list draft is unsaved', () => {
    const stored = settings();
    const base = settingsText(stored);
    expect(hasUnsavedSettings(stored, base, [])).toBe(false);
    expect(hasUnsavedSettings(withField(stored, 'focus', 'alerts', false), base, [])).toBe(true);
    expect(hasUnsavedSettings(stored, base, [{ key: 'focusOptions', text: '25, 50' }])).toBe(true);
  });
});

describe('task focus thresholds', () => {
  test('a value sets the entry and an empty field removes it', () => {
    const stored = settings();
    expect(withThreshold(stored, 'Walk', '45').habits.focusThresholds).toEqual({ Read: 30, Walk: 45 });
    const cleared = withThreshold(stored, 'Read', '');
    expect(cleared.habits.focusThresholds).toEqual({});
    expect('Read' in cleared.habits.focusThresholds).toBe(false);
    expect(stored.habits.focusThresholds).toEqual({ Read: 30 });
  });
});

describe('the task manager', () => {
  test.each([
    ['Read', 'Read', false],
    ['Read', '  Read  ', false],
    ['Read', '   ', false],
    ['Read', '', false],
    ['Read', ' Reading ', true],
  ])('renaming %j to %j is allowed: %s', (task, typed, allowed) => {
    expect(canRename(task, typed)).toBe(allowed);
  });

  test('a rename asks and sends the trimmed name', () => {
    expect(renameQuestion('Read', ' Reading ')).toBe('Rename “Read” to “Reading” across ALL history and focus tags?');
    expect(renameOperation('Read', ' Reading ')).toEqual({ kind: 'rename_task', from: 'Read', to: 'Reading' });
  });

  test('the last active task cannot be archived', () => {
    expect(canArchive(['Read'])).toBe(false);
    expect(canArchive(['Read', 'Walk'])).toBe(true);
  });

  test.each(['', '   ', ' Walk ', 'Old'])('a new task %j is refused', (name) => {
    expect(planNewTask(settings(), name)).toEqual({ ok: false, text: 'Choose a new, unique task name.' });
  });

  test('a new task is appended to the stored settings', () => {
    const stored = settings();
    const plan = planNewTask(stored, '  Swim ');
    expect(plan.ok && plan.operation.kind).toBe('save_settings');
    expect(plan.ok && plan.operation.settings.habits.tasks).toEqual(['Read', 'Walk', 'Write', 'Swim']);
    expect(stored.habits.tasks).toEqual(['Read', 'Walk', 'Write']);
  });

  test('archived tasks are listed', () => {
    expect(archivedCaption(settings((s) => (s.habits.archivedTasks = ['Old', 'Older'])))).toBe('Archived: Old · Older');
    expect(archivedCaption(settings((s) => (s.habits.archivedTasks = [])))).toBeNull();
  });
});

test('start fresh says whether a connected folder is safe or the sample can be cleared', () => {
  expect(startFreshCaption(true)).toBe(
    'Walk through tasks, a countdown, spaces and modules again. Your connected folder is never cleared from here.',
  );
  expect(startFreshCaption(false)).toBe(
    'Walk through tasks, a countdown, spaces and modules again, or clear the sample data first. Clearing moves the old files into a sample-data folder; nothing is deleted.',
  );
});

describe('the keyboard lines', () => {
  test('with eleven views the digits reach the first nine', () => {
    const labels = ['Today', 'Countdown', 'Habits', 'Focus', 'Sleep', 'Overview', 'Work', 'Study', 'Deadline Radar', 'Insights', 'Settings'];
    const [digits, modified, focus] = keyboardLines(labels);
    expect(digits).toEqual({
      keys: ['1–9'], text: 'Today / Countdown / Habits / Focus / Sleep / Overview / Work / Study / Deadline Radar',
    });
    expect(keysText(modified!.keys)).toBe('⌘ / Ctrl + 1–9');
    expect(modified!.text).toBe('Same module shortcuts when using a modifier');
    expect(keysText(focus!.keys)).toBe('⌘ / Ctrl + Shift + Enter');
    expect(focus!.text).toBe('Start default focus / stop timer');
  });

  test('fewer views, fewer digits', () => {
    expect(keyboardLines(['Today', 'Overview', 'Settings'])[0]).toEqual({ keys: ['1–3'], text: 'Today / Overview / Settings' });
  });
});
