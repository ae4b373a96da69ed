import { describe, expect, test } from 'vitest';

import type { ExtraCountdown, Snapshot, Space } from '../../../src/logic/model';
import {
  archiveOperation, archiveQuestion, canRename, checkDraft, completesValue, countdownFieldNames, countdownItem,
  focusTagOf, isDirty, newCountdown, nextCountdownId, pageSpace, planNewTask, removeOperation, removeQuestion,
  renameOperation, renameQuestion, spaceFocusCaption, spaceFocusState, spaceStartOperation,
} from '../../../src/logic/views/space_page';
import { at, snapshotWith, space } from './fixtures';

const NOW = at('2026-04-24T10:00:00+02:00');
const START = at('2026-04-24T09:50:00+02:00');

const work = (change: (s: Space) => void = () => {}) =>
  space('work', (w) => {
    w.name = 'Work';
    w.habits = { ...w.habits, tasks: ['Plan', 'Ship'], archivedTasks: ['Old'], dayCompleteMin: 2 };
    change(w);
  });

function fixture(change: (s: Snapshot) => void = () => {}): Snapshot {
  return snapshotWith({}, {}, (s) => {
    s.spaces.main.name = 'Personal';
    s.spaces.spaces = [work(), space('study', (x) => (x.name = 'Study'))];
    change(s);
  });
}

describe('the focus section', () => {
  const running = (type: 'focus' | 'break', link?: { space: string }) =>
    fixture((s) => {
      s.focus.state = { type, minutes: 25, start: START, end: START + 25 * 60_000 };
      if (link) s.spaces.focus[String(START)] = link;
    });

  test.each([
    ['no timer', fixture(), { kind: 'ready' }, 'READY'],
    ['a focus session of this space', running('focus', { space: 'work' }), { kind: 'here' }, 'IN PROGRESS'],
    [
      'a focus session of another space', running('focus', { space: 'study' }),
      { kind: 'busy', caption: 'A focus session is running in Study. One timer runs at a time; stop it on the Focus page first.' },
      'TIMER BUSY',
    ],
    [
      'an untagged focus session', running('focus'),
      { kind: 'busy', caption: 'A focus session is running in Personal. One timer runs at a time; stop it on the Focus page first.' },
      'TIMER BUSY',
    ],
    [
      'a session of a removed space', running('focus', { space: 'gone' }),
      { kind: 'busy', caption: 'A focus session is running in Personal. One timer runs at a time; stop it on the Focus page first.' },
      'TIMER BUSY',
    ],
    [
      'a break, even one recorded elsewhere', running('break', { space: 'study' }),
      { kind: 'busy', caption: 'A break is running. One timer runs at a time; stop it on the Focus page first.' },
      'TIMER BUSY',
    ],
  ] as const)('%s', (_what, snapshot, expected, tag) => {
    const state = spaceFocusState(snapshot, 'work');
    expect(state).toMatchObject(expected);
    expect(focusTagOf(state)).toBe(tag);
  });

  test('a start carries the space, and the task only when one is linked', () => {
    expect(JSON.stringify(spaceStartOperation('work', 25, null))).toBe(
      '{"kind":"start_timer","timerType":"focus","minutes":25,"space":"work"}',
    );
    expect(JSON.stringify(spaceStartOperation('work', 50, 'Ship'))).toBe(
      '{"kind":"start_timer","timerType":"focus","minutes":50,"space":"work","task":"Ship"}',
    );
  });

  test('today and the last seven days of the space\'s credited focus', () => {
    const snapshot = fixture((s) => {
      const session = (date: string, credited: number) =>
        ({ type: 'focus' as const, minutes: 90, creditedMinutes: credited, end: at(`${date}T12:00:00+02:00`), date });
      s.focus = { state: null, days: {}, sessions: { '1': session('2026-04-24', 65), '2': session('2026-04-18', 40), '3': session('2026-04-17', 9) } };
      s.spaces.focus = { '1': { space: 'work' }, '2': { space: 'work' }, '3': { space: 'work' } };
    });
    expect(spaceFocusCaption(snapshot, 'work', NOW)).toEqual({ today: 'Today 1h 05m', week: 'Last 7 days 1h 45m' });
    expect(spaceFocusCaption(snapshot, 'study', NOW)).toEqual({ today: 'Today 0m', week: 'Last 7 days 0m' });
  });
});

describe('countdowns', () => {
  const settings = fixture().settings;
  const c = (startDate: string, endDate: string, title = 'Launch'): ExtraCountdown => ({ id: 'c1', title, startDate, endDate });

  test.each([
    ['running', c('2026-04-20', '2026-04-30'), '6 days left'],
    ['ending tomorrow', c('2026-04-20', '2026-04-25'), '1 day left'],
    ['not started', c('2026-04-25', '2026-05-01'), 'Starts in 1 day'],
    ['finished', c('2026-04-01', '2026-04-23'), 'Finished'],
  ])('%s: %s', (_what, countdown, status) => {
    expect(countdownItem(countdown, settings, NOW).status).toBe(status);
  });

  test('the bar\'s name and the caption carry the elapsed per cent', () => {
    const item = countdownItem(c('2026-04-01', '2026-04-23'), settings, NOW);
    expect(item).toMatchObject({ percent: 100, progressLabel: 'Launch: 100% elapsed', caption: '2026-04-01 → 2026-04-23 · 100%' });
    expect(countdownItem(c('2026-04-25', '2026-05-01'), settings, NOW).percent).toBe(0);
  });

  test.each([
    [[], 'c1'],
    [['c1', 'c3'], 'c4'],
    [['c2', 'c5'], 'c3'],
    [['a', 'b', 'c3'], 'c4'],
  ])('with ids %j a new countdown gets %s', (ids, expected) => {
    expect(nextCountdownId(ids.map((id) => ({ ...c('2026-04-01', '2026-04-02'), id })))).toBe(expected);
  });

  test('a new countdown: "Deadline" from today for thirty days', () => {
    expect(newCountdown([], NOW)).toEqual({ id: 'c1', title: 'Deadline', startDate: '2026-04-24', endDate: '2026-05-24' });
  });

  test('rows are named by their title, or by their place while it is empty', () => {
    expect(countdownFieldNames(c('2026-04-01', '2026-04-02', 'Launch'), 0)).toEqual({
      title: 'Title of countdown 1', start: 'Start of Launch', end: 'End of Launch', remove: 'Remove Launch',
    });
    expect(countdownFieldNames(c('2026-04-01', '2026-04-02', ' '), 1)).toEqual({
      title: 'Title of countdown 2', start: 'Start of countdown 2', end: 'End of countdown 2', remove: 'Remove countdown 2',
    });
  });
});

describe('the editor draft', () => {
  test('a draft is dirty once it differs; the check gives the first problem or the file to send', () => {
    const snapshot = fixture();
    const stored = pageSpace(snapshot, 'work')!;
    expect(isDirty(structuredClone(stored), stored)).toBe(false);

    const renamed = { ...stored, name: '  Deep work ' };
    expect(isDirty(renamed, stored)).toBe(true);
    const ok = checkDraft(snapshot.spaces, renamed);
    expect(ok.ok && ok.spaces.spaces.map((s) => s.name)).toEqual(['Deep work', 'Study']);

    const untitled = {
      ...stored,
      countdowns: [
        { id: 'c1', title: 'Launch', startDate: '2026-04-24', endDate: '2026-05-24' },
        { id: 'c2', title: '', startDate: '2026-04-24', endDate: '2026-05-24' },
      ],
    };
    expect(checkDraft(snapshot.spaces, untitled)).toEqual({ ok: false, text: 'Name cannot be empty' });
    const tooMany = { ...stored, habits: { ...stored.habits, dayCompleteMin: 3 } };
    expect(checkDraft(snapshot.spaces, tooMany).ok).toBe(false);
    const endFirst = { ...stored, habits: { ...stored.habits, endDate: '2026-04-01' } };
    expect(checkDraft(snapshot.spaces, endFirst).ok).toBe(false);
  });

  test.each([
    ['', 1], ['0', 1], ['2', 2], [' 3 ', 3], ['1.5', 1.5], ['abc', 1],
  ])('"Tasks that complete a day" of %j counts as %s', (text, expected) => {
    expect(completesValue(text)).toBe(expected);
  });

  test('a missing space has no page', () => {
    expect(pageSpace(fixture(), 'gone')).toBeNull();
    expect(pageSpace(fixture(), undefined)).toBeNull();
  });
});

describe('the task manager', () => {
  const snapshot = fixture();
  const stored = pageSpace(snapshot, 'work')!;

  test.each([
    ['', 'Choose a new, unique task name.'],
    ['   ', 'Choose a new, unique task name.'],
    [' Ship ', 'Choose a new, unique task name.'],
    ['Old', 'Choose a new, unique task name.'],
  ])('a new task %j: %s', (name, text) => {
    expect(planNewTask(snapshot.spaces, stored, name)).toEqual({ ok: false, text });
  });

  test('the fiftieth task is the last; a new one goes onto the stored space, the others untouched', () => {
    const full = { ...stored, habits: { ...stored.habits, tasks: Array.from({ length: 50 }, (_, i) => `Task ${i}`) } };
    expect(planNewTask(snapshot.spaces, full, 'One more')).toEqual({ ok: false, text: 'A space can have at most 50 tasks.' });
    const plan = planNewTask(snapshot.spaces, stored, '  Review ');
    expect(plan.ok).toBe(true);
    if (!plan.ok) return;
    expect(plan.operation.spaces.spaces[0]!.habits.tasks).toEqual(['Plan', 'Ship', 'Review']);
    expect(plan.operation.spaces.spaces[1]).toBe(snapshot.spaces.spaces[1]);
    expect(plan.operation.spaces.main).toBe(snapshot.spaces.main);
  });

  test('renames need a new, non-blank name', () => {
    expect([canRename('Plan', ''), canRename('Plan', ' Plan '), canRename('Plan', 'Plan it')]).toEqual([false, false, true]);
  });

  test('questions and operations, byte for byte', () => {
    expect(renameQuestion('Plan', ' Plan it ', stored)).toBe('Rename “Plan” to “Plan it” across all of Work\'s history?');
    expect(JSON.stringify(renameOperation('Plan', ' Plan it ', stored))).toBe(
      '{"kind":"rename_task","from":"Plan","to":"Plan it","space":"work"}',
    );
    expect(archiveQuestion('Ship', stored)).toBe(
      'Archive “Ship”? History is kept, but it will no longer count toward Work\'s days.',
    );
    expect(JSON.stringify(archiveOperation('Ship', stored))).toBe('{"kind":"archive_task","task":"Ship","space":"work"}');
  });
});

describe('removal', () => {
  test('names the history file that stays, and sends the file without the space', () => {
    const snapshot = fixture();
    const stored = pageSpace(snapshot, 'work')!;
    expect(removeQuestion(stored)).toBe(
      'Remove the Work space? Its history file (daily-log-Space_work.json) stays in your folder, and creating a space with the same name brings it back.',
    );
    const operation = removeOperation(snapshot.spaces, stored);
    expect(operation.spaces.spaces.map((s) => s.id)).toEqual(['study']);
    expect(operation.spaces.focus).toBe(snapshot.spaces.focus);
  });
});
