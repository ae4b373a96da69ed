import { describe, expect, test } from 'vitest';

import { SUBTASK_SEPARATOR } from '../../../src/logic/model';
import {
  checklistRows, checkNewSubtask, removeSubtaskLabel, saveSubtasksOperation, setSubtaskOperation, setTaskOperation,
  SUBTASK_INPUT_MAX, subtaskButton, subtaskInputLabel,
} from '../../../src/logic/views/checklist';
import { habitList } from '../../../src/logic/views/habit_list';
import { snapshotWith, space } from './fixtures';

const x = (n: number) => 'x'.repeat(n);
const thirty = Array.from({ length: 30 }, (_, i) => `Step ${i + 1}`);

describe('a new subtask', () => {
  test('the input takes 117 characters: 120 less the separator', () => {
    expect(SUBTASK_INPUT_MAX).toBe(117);
    expect(SUBTASK_SEPARATOR).toHaveLength(3);
  });

  test.each([
    { name: 'blank text does nothing', task: 'T', existing: [], input: '   ', expected: { kind: 'nothing' } },
    { name: 'trimmed and added', task: 'T', existing: ['a'], input: '  b ', expected: { kind: 'add', subtask: 'b' } },
    {
      name: 'a duplicate after trimming', task: 'T', existing: ['a'], input: ' a',
      expected: { kind: 'problem', text: 'That subtask already exists.' },
    },
    {
      name: 'a key of exactly 120 fits', task: 'T', existing: [], input: x(116),
      expected: { kind: 'add', subtask: x(116) },
    },
    {
      name: '117 under a one-character task makes 121', task: 'T', existing: [], input: x(117),
      expected: { kind: 'problem', text: 'Too long: the task and subtask together must fit 120 characters.' },
    },
    {
      name: 'a 31st subtask', task: 'T', existing: thirty, input: 'New',
      expected: { kind: 'problem', text: 'A task can have at most 30 subtasks.' },
    },
    {
      name: 'a 30th subtask is still fine', task: 'T', existing: thirty.slice(1), input: 'New',
      expected: { kind: 'add', subtask: 'New' },
    },
    // First match wins.
    {
      name: 'a duplicate in a full list is a duplicate', task: 'T', existing: thirty, input: 'Step 3',
      expected: { kind: 'problem', text: 'That subtask already exists.' },
    },
    {
      name: 'too long in a full list is too long', task: x(100), existing: thirty, input: x(20),
      expected: { kind: 'problem', text: 'Too long: the task and subtask together must fit 120 characters.' },
    },
  ])('$name', ({ task, existing, input, expected }) => {
    expect(checkNewSubtask(task, existing, input)).toEqual(expected);
  });
});

describe('operations', () => {
  test.each([
    { space: undefined, extra: {} },
    { space: 'main', extra: {} },
    { space: 'work', extra: { space: 'work' } },
  ])('set_task and set_subtask with space $space', ({ space: id, extra }) => {
    const task = setTaskOperation('2026-04-24', 'Read', true, id);
    expect(task).toStrictEqual({ kind: 'set_task', date: '2026-04-24', task: 'Read', done: true, ...extra });
    expect(Object.keys(task)).toEqual(['kind', 'date', 'task', 'done', ...Object.keys(extra)]);
    const sub = setSubtaskOperation('2026-04-23', 'Read', 'Notes', false, id);
    expect(sub).toStrictEqual({ kind: 'set_subtask', date: '2026-04-23', task: 'Read', subtask: 'Notes', done: false, ...extra });
    expect(Object.keys(sub)).toEqual(['kind', 'date', 'task', 'subtask', 'done', ...Object.keys(extra)]);
  });

  test('save_spaces: the main space’s subtasks replaced, removed when empty, the rest untouched', () => {
    const s = snapshotWith({}, {}, (s) => {
      s.spaces.main.subtasks = { Read: ['Notes'], Walk: ['Park'] };
      s.spaces.spaces = [space('work', (w) => { w.subtasks = { Plan: ['Draft'] }; })];
    });
    const added = saveSubtasksOperation(s.spaces, 'Read', ['Notes', 'Quotes']);
    expect(Object.keys(added)).toEqual(['kind', 'spaces']);
    expect(added.spaces).toEqual({ ...s.spaces, main: { ...s.spaces.main, subtasks: { Read: ['Notes', 'Quotes'], Walk: ['Park'] } } });
    expect(Object.keys(added.spaces.main)).toEqual(Object.keys(s.spaces.main));
    expect(saveSubtasksOperation(s.spaces, 'Walk', []).spaces.main.subtasks).toEqual({ Read: ['Notes'] });
    // The snapshot's own file is not changed.
    expect(s.spaces.main.subtasks).toEqual({ Read: ['Notes'], Walk: ['Park'] });
  });

  test('save_spaces in a space, and a space that is gone', () => {
    const s = snapshotWith({}, {}, (s) => {
      s.spaces.spaces = [space('home'), space('work', (w) => { w.subtasks = { Plan: ['Draft'] }; })];
    });
    const op = saveSubtasksOperation(s.spaces, 'Plan', ['Draft', 'Send'], 'work');
    expect(op.spaces.spaces.map((w) => w.subtasks)).toEqual([{}, { Plan: ['Draft', 'Send'] }]);
    expect(op.spaces.main).toBe(s.spaces.main);
    expect(saveSubtasksOperation(s.spaces, 'Plan', [], 'work').spaces.spaces[1]?.subtasks).toEqual({});
    expect(() => saveSubtasksOperation(s.spaces, 'Plan', ['x'], 'gone')).toThrow('That space no longer exists.');
  });
});

describe('checklist rows', () => {
  const s = snapshotWith(
    { tasks: ['Read', 'Walk'] },
    { '2026-04-24': ['Walk', 'Read › Notes', 'Gone'], '2026-04-23': ['Read'] },
    (s) => { s.spaces.main.subtasks = { Read: ['Notes', 'Quotes'] }; },
  );
  const list = habitList(s);

  test('rows of the day: done, position, subtasks ticked that day', () => {
    expect(checklistRows(list, '2026-04-24')).toEqual([
      {
        task: 'Read', position: '01', done: false, subtasksDone: 1,
        subtasks: [{ name: 'Notes', done: true }, { name: 'Quotes', done: false }],
      },
      { task: 'Walk', position: '02', done: true, subtasksDone: 0, subtasks: [] },
    ]);
    expect(checklistRows(list, '2026-04-23').map((r) => r.done)).toEqual([true, false]);
  });

  test('subtask buttons and the editor’s names', () => {
    const [read, walk] = checklistRows(list, '2026-04-24');
    expect(subtaskButton(read!, false)).toEqual({
      text: '▸', count: '1/2', title: 'Subtasks', label: 'Show subtasks of Read, 1 of 2 done',
    });
    expect(subtaskButton(read!, true).label).toBe('Hide subtasks of Read, 1 of 2 done');
    expect(subtaskButton(walk!, false)).toEqual({ text: '+', count: '', title: 'Add subtasks', label: 'Add subtasks to Walk' });
    expect(subtaskInputLabel('Walk')).toBe('New subtask for Walk');
    expect(removeSubtaskLabel('Notes')).toBe('Remove subtask Notes');
  });
});
