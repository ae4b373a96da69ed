// The space editor: a draft of the stored space (name, colour, list, countdowns) checked like
// the spaces file, the task manager (renames and archiving keep history, new tasks) and the
// removal of the space. The draft follows the stored space whenever that changes.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import type { ExtraCountdown, Space } from '../../logic/model';
import {
  archivedText, archiveOperation, archiveQuestion, canRename, checkDraft, completesValue, countdownFieldNames,
  editTitle, isDirty, MAX_COUNTDOWNS, newCountdown, planNewTask, removeOperation, removeQuestion, renameOperation,
  renameQuestion, saveLabel, SPACE_TEXTS, TEXT_MAX,
} from '../../logic/views/space_page';
import { SPACE_NAME_MAX } from '../../logic/views/overview';
import { Section } from '../../shell/Section';
import { spaces as css } from '../../styles/modules';
import type { PageProps } from './SpacePage';

interface Draft {
  /** The stored space's JSON text the draft was taken from. */
  base: string;
  space: Space;
  /** "Tasks that complete a day" as typed. */
  completes: string;
  message: string | null;
}

const fresh = (stored: Space, base: string): Draft => ({
  base,
  space: stored,
  completes: String(stored.habits.dayCompleteMin),
  message: null,
});

const value = (event: Event) => (event.currentTarget as HTMLInputElement).value;

export function SpaceEditor({ snapshot, now, busy, run, confirm, navigate, space: stored }: PageProps) {
  const storedText = JSON.stringify(stored);
  const [kept, setKept] = useState<Draft>(() => fresh(stored, storedText));
  const latest = useRef({ stored, storedText });
  latest.current = { stored, storedText };
  // A changed stored space replaces the draft and clears the message.
  const draft = kept.base === storedText ? kept : fresh(stored, storedText);
  // Keep the replacement, so later renders reuse it (and its check) rather than make another.
  useEffect(() => {
    if (draft !== kept) setKept(draft);
  }, [draft, kept]);
  const update = (change: (draft: Draft) => Draft) =>
    setKept((previous) => {
      const { stored: now, storedText: text } = latest.current;
      return change(previous.base === text ? previous : fresh(now, text));
    });
  const edit = (change: (space: Space) => Space) => update((d) => ({ ...d, space: change(d.space) }));
  const editHabits = (change: Partial<Space['habits']>) =>
    edit((s) => ({ ...s, habits: { ...s.habits, ...change } }));
  const editCountdown = (index: number, change: Partial<ExtraCountdown>) =>
    edit((s) => ({ ...s, countdowns: s.countdowns.map((c, i) => (i === index ? { ...c, ...change } : c)) }));
  const setMessage = (message: string | null) => update((d) => ({ ...d, message }));

  const file = snapshot.spaces;
  const dirty = isDirty(draft.space, stored);
  const checked = useMemo(() => checkDraft(file, draft.space), [file, draft.space]);
  const shownMessage = draft.message ?? (dirty && !checked.ok ? checked.text : null);

  const [renames, setRenames] = useState<Record<string, string>>({});
  const [newTask, setNewTask] = useState('');

  const save = async (event: Event) => {
    event.preventDefault();
    const result = checkDraft(file, draft.space);
    if (!result.ok) {
      setMessage(result.text);
      return;
    }
    setMessage(null);
    await run({ kind: 'save_spaces', spaces: result.spaces });
  };

  const rename = async (task: string) => {
    const to = renames[task] ?? '';
    if (!canRename(task, to)) return;
    if (!(await confirm(renameQuestion(task, to, stored)))) return;
    if (await run(renameOperation(task, to, stored))) {
      setRenames(({ [task]: _done, ...rest }) => rest);
    }
  };

  const archive = async (task: string) => {
    if (!(await confirm(archiveQuestion(task, stored)))) return;
    await run(archiveOperation(task, stored));
  };

  const addTask = async (event: Event) => {
    event.preventDefault();
    const plan = planNewTask(file, stored, newTask);
    if (!plan.ok) {
      setMessage(plan.text);
      return;
    }
    setMessage(null);
    if (await run(plan.operation)) setNewTask('');
  };

  const remove = async () => {
    if (!(await confirm(removeQuestion(stored)))) return;
    if (await run(removeOperation(file, stored))) {
      navigate('Overview');
    }
  };

  const s = draft.space;
  const tasks = stored.habits.tasks;
  const archived = archivedText(stored);

  return (
    <Section title={editTitle(stored)} aside={<span class="tag">{SPACE_TEXTS.editTag}</span>} collapsible>
      <form noValidate onSubmit={(event) => void save(event)}>
        <fieldset class={css['fields']} disabled={busy}>
          <label class="field">
            <span>{SPACE_TEXTS.name}</span>
            <input
              type="text"
              required
              maxLength={SPACE_NAME_MAX}
              value={s.name}
              onInput={(event) => edit((d) => ({ ...d, name: value(event) }))}
            />
          </label>
          <label class="field">
            <span>{SPACE_TEXTS.colour}</span>
            <input type="color" value={s.color} onInput={(event) => edit((d) => ({ ...d, color: value(event) }))} />
          </label>
          <label class="field">
            <span>{SPACE_TEXTS.listTitle}</span>
            <input
              type="text"
              required
              maxLength={TEXT_MAX}
              value={s.habits.title}
              onInput={(event) => editHabits({ title: value(event) })}
            />
          </label>
          <label class="field">
            <span>{SPACE_TEXTS.completes}</span>
            <input
              type="number"
              min={1}
              max={s.habits.tasks.length}
              step={1}
              value={draft.completes}
              onInput={(event) => {
                const text = value(event);
                update((d) => ({
                  ...d,
                  completes: text,
                  space: { ...d.space, habits: { ...d.space.habits, dayCompleteMin: completesValue(text) } },
                }));
              }}
            />
          </label>
          <label class="field">
            <span>{SPACE_TEXTS.started}</span>
            <input
              type="date"
              required
              value={s.habits.startDate}
              onInput={(event) => editHabits({ startDate: value(event) })}
            />
          </label>
          <label class="field">
            <span>{SPACE_TEXTS.ends}</span>
            <input
              type="date"
              min={s.habits.startDate || undefined}
              value={s.habits.endDate}
              onInput={(event) => editHabits({ endDate: value(event) })}
            />
          </label>
        </fieldset>

        <h3 class={css['subhead']}>{SPACE_TEXTS.countdownsHead}</h3>
        <fieldset class={css['countdownFields']} disabled={busy}>
          {s.countdowns.map((countdown, index) => {
            const names = countdownFieldNames(countdown, index);
            return (
              <div key={index} class={css['countdownRow']}>
                <input
                  type="text"
                  aria-label={names.title}
                  maxLength={TEXT_MAX}
                  value={countdown.title}
                  onInput={(event) => editCountdown(index, { title: value(event) })}
                />
                <input
                  type="date"
                  aria-label={names.start}
                  value={countdown.startDate}
                  onInput={(event) => editCountdown(index, { startDate: value(event) })}
                />
                <input
                  type="date"
                  aria-label={names.end}
                  min={countdown.startDate || undefined}
                  value={countdown.endDate}
                  onInput={(event) => editCountdown(index, { endDate: value(event) })}
                />
                <button
                  type="button"
                  class="subtle-danger"
                  aria-label={names.remove}
                  onClick={() => edit((d) => ({ ...d, countdowns: d.countdowns.filter((_, i) => i !== index) }))}
                >
                  ×
                </button>
              </div>
            );
          })}
          <div class="button-row">
            <button
              type="button"
              disabled={s.countdowns.length >= MAX_COUNTDOWNS}
              onClick={() => edit((d) => ({ ...d, countdowns: [...d.countdowns, newCountdown(d.countdowns, now)] }))}
            >
              {SPACE_TEXTS.addCountdown}
            </button>
          </div>
        </fieldset>

        {shownMessage !== null && (
          <p class="form-error" role="alert">
            {shownMessage}
          </p>
        )}
        <div class="button-row">
          <button type="submit" class="primary" disabled={busy || !dirty || !checked.ok}>
            {saveLabel(stored)}
          </button>
          <button type="button" disabled={busy || !dirty} onClick={() => update(() => fresh(stored, storedText))}>
            {SPACE_TEXTS.resetDraft}
          </button>
        </div>
      </form>

      <h3 class={css['subhead']}>{SPACE_TEXTS.tasksHead}</h3>
      <p class="caption">{SPACE_TEXTS.tasksCaption}</p>
      <fieldset class="task-manager" disabled={busy || dirty}>
        {dirty && <p class="caption">{SPACE_TEXTS.dirtyCaption}</p>}
        {tasks.map((task) => {
          const to = renames[task] ?? '';
          return (
            <div key={task} class="task-edit" role="group" aria-label={task}>
              <span class="task-name">{task}</span>
              <input
                type="text"
                aria-label={`New name for ${task}`}
                maxLength={TEXT_MAX}
                value={to}
                onInput={(event) => {
                  const text = value(event);
                  setRenames((current) => ({ ...current, [task]: text }));
                }}
              />
              <button type="button" disabled={!canRename(task, to)} onClick={() => void rename(task)}>
                {SPACE_TEXTS.rename}
              </button>
              <button
                type="button"
                class="subtle-danger"
                disabled={tasks.length <= 1}
                onClick={() => void archive(task)}
              >
                {SPACE_TEXTS.archive}
              </button>
            </div>
          );
        })}
        <form class="task-add" noValidate onSubmit={(event) => void addTask(event)}>
          <label class="field">
            <span>{SPACE_TEXTS.newTask}</span>
            <input
              type="text"
              required
              maxLength={TEXT_MAX}
              value={newTask}
              onInput={(event) => setNewTask(value(event))}
            />
          </label>
          <button type="submit">{SPACE_TEXTS.addTask}</button>
        </form>
      </fieldset>
      {archived !== null && <p class="caption">{archived}</p>}

      <div class={css['danger']}>
        <button type="button" class="subtle-danger" disabled={busy} onClick={() => void remove()}>
          {SPACE_TEXTS.remove}
        </button>
      </div>
    </Section>
  );
}
