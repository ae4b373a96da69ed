// The checklist of one day of one list: its rows and subtask buttons, the subtask editor's
// checks, and the operations it sends.

import { doneTasks } from '../calendar';
import type { LocalDate, SaveSpaces, SetSubtask, SetTask, SpacesFile, SubtaskMap } from '../model';
import { MAIN_SPACE_ID, SUBTASK_SEPARATOR } from '../model';
import { doneSubtasks, MISSING_SPACE } from '../spaces';
import type { HabitListView } from './habit_list';

/** A task name, " › " and a subtask name fit this many characters together. */
export const KEY_MAX = 120;
/** The longest subtask the input takes: the key's limit less the separator. */
export const SUBTASK_INPUT_MAX = KEY_MAX - SUBTASK_SEPARATOR.length;
export const SUBTASKS_MAX = 30;

export const CHECKLIST_TEXTS = {
  placeholder: 'Add a subtask…',
  add: 'Add',
  removeTitle: 'Remove (ticks already logged stay in history)',
  duplicate: 'That subtask already exists.',
  tooLong: 'Too long: the task and subtask together must fit 120 characters.',
  tooMany: 'A task can have at most 30 subtasks.',
} as const;

export interface SubtaskRow {
  name: string;
  done: boolean;
}

export interface ChecklistRow {
  task: string;
  /** Its place in the list, two digits from "01". */
  position: string;
  done: boolean;
  subtasks: SubtaskRow[];
  subtasksDone: number;
}

export function checklistRows(list: HabitListView, date: LocalDate): ChecklistRow[] {
  const tasks = list.settings.habits.tasks;
  const done = new Set(doneTasks(list.log, date, tasks));
  return tasks.map((task, i) => {
    const names = list.subtasks[task] ?? [];
    const ticked = new Set(doneSubtasks(list.log, date, task, list.subtasks));
    return {
      task,
      position: String(i + 1).padStart(2, '0'),
      done: done.has(task),
      subtasks: names.map((name) => ({ name, done: ticked.has(name) })),
      subtasksDone: ticked.size,
    };
  });
}

export interface SubtaskButton {
  text: string;
  /** The part shown as a count ("1/2"), empty without subtasks. */
  count: string;
  title: string;
  label: string;
}

export function subtaskButton(row: ChecklistRow, open: boolean): SubtaskButton {
  const total = row.subtasks.length;
  if (total === 0) {
    return { text: '+', count: '', title: 'Add subtasks', label: `Add subtasks to ${row.task}` };
  }
  return {
    text: '▸',
    count: `${row.subtasksDone}/${total}`,
    title: 'Subtasks',
    label: `${open ? 'Hide' : 'Show'} subtasks of ${row.task}, ${row.subtasksDone} of ${total} done`,
  };
}

export function subtaskInputLabel(task: string): string {
  return `New subtask for ${task}`;
}

export function removeSubtaskLabel(name: string): string {
  return `Remove subtask ${name}`;
}

/** What adding the typed text does: nothing, a problem to show, or the subtask to add. */
export type SubtaskCheck = { kind: 'nothing' } | { kind: 'problem'; text: string } | { kind: 'add'; subtask: string };

/** The first problem wins: a duplicate, then a key too long, then a full list. */
export function checkNewSubtask(task: string, existing: readonly string[], input: string): SubtaskCheck {
  const subtask = input.trim();
  if (subtask === '') return { kind: 'nothing' };
  if (existing.includes(subtask)) return { kind: 'problem', text: CHECKLIST_TEXTS.duplicate };
  if ((task + SUBTASK_SEPARATOR + subtask).length > KEY_MAX) return { kind: 'problem', text: CHECKLIST_TEXTS.tooLong };
  if (existing.length >= SUBTASKS_MAX) return { kind: 'problem', text: CHECKLIST_TEXTS.tooMany };
  return { kind: 'add', subtask };
}

// ---- Operations: exactly these keys, `space` only for a space's list ----

function inSpace(space: string | undefined): { space: string } | Record<string, never> {
  return space === undefined || space === MAIN_SPACE_ID ? {} : { space };
}

export function setTaskOperation(date: LocalDate, task: string, done: boolean, space?: string): SetTask {
  return { kind: 'set_task', date, task, done, ...inSpace(space) };
}

export function setSubtaskOperation(
  date: LocalDate, task: string, subtask: string, done: boolean, space?: string,
): SetSubtask {
  return { kind: 'set_subtask', date, task, subtask, done, ...inSpace(space) };
}

function withSubtasks(map: SubtaskMap, task: string, subtasks: readonly string[]): SubtaskMap {
  const next: SubtaskMap = {};
  for (const [key, value] of Object.entries(map)) {
    if (key !== task) next[key] = value;
  }
  if (subtasks.length > 0) next[task] = [...subtasks];
  return next;
}

/**
 * The whole spaces file with one task's subtasks replaced (the entry removed when empty), in
 * the main space or in `space`; throws "That space no longer exists." when it is gone.
 */
export function saveSubtasksOperation(
  file: SpacesFile, task: string, subtasks: readonly string[], space?: string,
): SaveSpaces {
  if (space === undefined || space === MAIN_SPACE_ID) {
    return {
      kind: 'save_spaces',
      spaces: { ...file, main: { ...file.main, subtasks: withSubtasks(file.main.subtasks, task, subtasks) } },
    };
  }
  if (!file.spaces.some((s) => s.id === space)) throw new Error(MISSING_SPACE);
  return {
    kind: 'save_spaces',
    spaces: {
      ...file,
      spaces: file.spaces.map((s) => (s.id === space ? { ...s, subtasks: withSubtasks(s.subtasks, task, subtasks) } : s)),
    },
  };
}
