// "Tasks, with their history": renames and archiving that carry history along, and a new task
// added to the stored list (not the draft), which leaves the draft stale until reloaded.

import { useState } from 'preact/hooks';

import type { Settings } from '../../logic/model';
import {
  archivedCaption, archiveQuestion, canArchive, canRename, planNewTask, renameLabel, renameOperation,
  renameQuestion, SETTINGS_TEXTS, TASK_NAME_MAX,
} from '../../logic/views/settings_form';
import type { ViewContract } from '../../shell/contract';
import { Section } from '../../shell/Section';
import { inputValue } from './fields';

interface TasksSectionProps extends Pick<ViewContract, 'run' | 'confirm'> {
  stored: Settings;
  locked: boolean;
  /** The page's form error line (shown under the shared settings form). */
  setError: (text: string) => void;
}

export function TasksSection({ stored, locked, run, confirm, setError }: TasksSectionProps) {
  const [renames, setRenames] = useState<Record<string, string>>({});
  const [newTask, setNewTask] = useState('');
  const tasks = stored.habits.tasks;
  const archived = archivedCaption(stored);

  const rename = async (task: string) => {
    const typed = renames[task] ?? task;
    if (!canRename(task, typed)) return;
    if (!(await confirm(renameQuestion(task, typed)))) return;
    if (await run(renameOperation(task, typed))) {
      setRenames(({ [task]: _done, ...rest }) => rest);
    }
  };

  const archive = async (task: string) => {
    if (!(await confirm(archiveQuestion(task)))) return;
    await run({ kind: 'archive_task', task });
  };

  const add = async (event: Event) => {
    event.preventDefault();
    const plan = planNewTask(stored, newTask);
    if (!plan.ok) {
      setError(plan.text);
      return;
    }
    if (await run(plan.operation)) setNewTask('');
  };

  return (
    <Section title={SETTINGS_TEXTS.tasksTitle} aside={<span class="tag">{SETTINGS_TEXTS.tasksTag}</span>} collapsible>
      <p class="caption">{SETTINGS_TEXTS.tasksCaption}</p>
      <fieldset class="task-manager" disabled={locked}>
        {tasks.map((task) => {
          const typed = renames[task] ?? task;
          return (
            <div key={task} class="task-edit" role="group" aria-label={task}>
              <span class="task-name">{task}</span>
              <input
                type="text"
                aria-label={renameLabel(task)}
                maxLength={TASK_NAME_MAX}
                value={typed}
                onInput={(event) => {
                  const text = inputValue(event);
                  setRenames((current) => ({ ...current, [task]: text }));
                }}
              />
              <button type="button" disabled={!canRename(task, typed)} onClick={() => void rename(task)}>
                {SETTINGS_TEXTS.rename}
              </button>
              <button type="button" class="subtle-danger" disabled={!canArchive(tasks)} onClick={() => void archive(task)}>
                {SETTINGS_TEXTS.archive}
              </button>
            </div>
          );
        })}
        <form class="task-add" noValidate onSubmit={(event) => void add(event)}>
          <label class="field">
            <span>{SETTINGS_TEXTS.newTask}</span>
            <input
              type="text"
              required
              maxLength={TASK_NAME_MAX}
              value={newTask}
              onInput={(event) => setNewTask(inputValue(event))}
            />
          </label>
          <button type="submit">{SETTINGS_TEXTS.addTask}</button>
        </form>
        {archived !== null && <p class="caption">{archived}</p>}
      </fieldset>
    </Section>
  );
}
