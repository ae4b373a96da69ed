// The "Link a task" field of a focus timer: the tasks to choose from and "No task tag".

import type { JSX } from 'preact';
import { useId } from 'preact/hooks';

interface TaskLinkSelectProps {
  label: string;
  noTask: string;
  tasks: readonly string[];
  /** The linked task, or null for none. */
  task: string | null;
  onChoose: (task: string | null) => void;
}

export function TaskLinkSelect({ label, noTask, tasks, task, onChoose }: TaskLinkSelectProps): JSX.Element {
  const id = useId();
  return (
    <div class="inline-field">
      <label for={id}>{label}</label>
      <select
        id={id}
        value={task ?? ''}
        onChange={(event) => {
          const value = (event.currentTarget as HTMLSelectElement).value;
          onChoose(value === '' ? null : value);
        }}
      >
        <option value="">{noTask}</option>
        {tasks.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </select>
    </div>
  );
}
