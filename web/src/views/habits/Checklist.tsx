// The Habits view: the checklist of one day of the main list or of a space's list, with the heat
// map, legend, stats, toolbar and per-task rates; compact (Today's card) it is only the head and
// today's checklist.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import { dateText } from '../../logic/calendar';
import type { HabitStats } from '../../logic/habit_stats';
import type { LocalDate, Operation, Snapshot } from '../../logic/model';
import {
  checklistRows, checkNewSubtask, CHECKLIST_TEXTS, removeSubtaskLabel, saveSubtasksOperation, setSubtaskOperation,
  setTaskOperation, SUBTASK_INPUT_MAX, subtaskButton, subtaskInputLabel, type ChecklistRow,
} from '../../logic/views/checklist';
import { editedDay, pickDay, type DayPick } from '../../logic/views/edited_day';
import { habitList, type HabitListView } from '../../logic/views/habit_list';
import {
  archivedCaption, completesText, doneTag, habitStats, HABITS_TEXTS, heatMapGrid, legendColors, statPairs, taskRates,
} from '../../logic/views/habits_view';
import type { StatPair } from '../../logic/views/squares';
import { Section } from '../../shell/Section';
import { checklist as css } from '../../styles/modules';
import { useBoxWidth } from '../measure';
import { SquareGrid } from './SquareGrid';
import { Stats } from './Stats';

export interface ChecklistProps {
  snapshot: Snapshot;
  now: number;
  busy: boolean;
  run: (operation: Operation) => Promise<boolean>;
  /** A space's id; absent for the main list. */
  space?: string;
  /** Today's card: no heat map, legend, stats, toolbar or per-task rows. */
  compact?: boolean;
}

type Attempt<T> = { ok: true; value: T } | { ok: false; text: string };

/** A figure, or the text of the helper that refused the data. */
function attempt<T>(compute: () => T): Attempt<T> {
  try {
    return { ok: true, value: compute() };
  } catch (error) {
    return { ok: false, text: error instanceof Error ? error.message : String(error) };
  }
}

function Failure({ text }: { text: string }) {
  return (
    <p class="notice error" role="alert">
      {text}
    </p>
  );
}

const classes = (...names: (string | false | undefined)[]) => names.filter(Boolean).join(' ');

export function Checklist({ snapshot, now, busy, run, space, compact = false }: ChecklistProps) {
  const [pick, setPick] = useState<DayPick>(null);
  const latest = useRef(snapshot);
  latest.current = snapshot;

  const listAttempt = useMemo(
    () => attempt(() => habitList(snapshot, space)),
    // The list reads only these parts; the day look's fresh snapshot object keeps them.
    [snapshot.settings.habits, snapshot.dailyLog, snapshot.spaces, snapshot.spaceLogs, space],
  );
  const today = dateText(now);
  const day = compact ? today : editedDay(pick, now);
  // Once per list and day, shared by the stats and the per-task rates.
  const stats = useMemo(
    () => (compact || !listAttempt.ok ? null : attempt(() => habitStats(listAttempt.value, now))),
    [listAttempt, today, compact],
  );

  if (!listAttempt.ok) {
    return (
      <Section title={snapshot.settings.habits.title} index={HABITS_TEXTS.index}>
        <Failure text={listAttempt.text} />
      </Section>
    );
  }
  // Colours come from the snapshot as given, so the day look repaints the grid.
  const list: HabitListView = {
    ...listAttempt.value,
    settings: { ...listAttempt.value.settings, appearance: snapshot.settings.appearance },
  };
  const tag = attempt(() => doneTag(list, day));

  return (
    <Section title={list.settings.habits.title} index={HABITS_TEXTS.index} aside={tag.ok ? <span class="tag">{tag.value}</span> : undefined}>
      {!compact && stats !== null && (
        <HabitsOverview
          list={list}
          now={now}
          today={today}
          day={day}
          stats={stats}
          onPick={(date) => setPick((current) => pickDay(current, date, now))}
        />
      )}
      <DayChecklist list={list} day={day} busy={busy} run={run} latest={latest} />
      {!compact && stats !== null && <TaskRates list={list} stats={stats} />}
    </Section>
  );
}

interface OverviewProps {
  list: HabitListView;
  now: number;
  today: LocalDate;
  day: LocalDate;
  stats: Attempt<HabitStats>;
  onPick: (date: LocalDate) => void;
}

function HabitsOverview({ list, now, today, day, stats: figures, onPick }: OverviewProps) {
  const { ref, width } = useBoxWidth<HTMLDivElement>();
  const appearanceKey = JSON.stringify(list.settings.appearance);
  // Per list, day and width; a tick within the same day reuses them.
  const grid = useMemo(
    () => attempt(() => heatMapGrid(list, now, width)),
    [list.log, list.settings.habits, appearanceKey, today, width],
  );
  const taskCount = list.settings.habits.tasks.length;
  const stats = useMemo(
    (): Attempt<StatPair[]> => (figures.ok ? attempt(() => statPairs(figures.value, taskCount)) : figures),
    [figures, taskCount],
  );
  const colors = legendColors(list.settings.appearance);

  return (
    <>
      <div ref={ref}>
        {grid.ok ? (
          <SquareGrid grid={grid.value} label={HABITS_TEXTS.gridLabel} selected={day} onPick={onPick} />
        ) : (
          <Failure text={grid.text} />
        )}
      </div>
      <div class="legend">
        <span>{HABITS_TEXTS.less}</span>
        {colors.map((color) => (
          <i key={color} aria-hidden="true" style={{ background: color }} />
        ))}
        <span>{HABITS_TEXTS.more}</span>
      </div>
      {stats.ok ? <Stats pairs={stats.value} /> : <Failure text={stats.text} />}
      <div class="toolbar">
        <label class="inline-field">
          <span>{HABITS_TEXTS.editDay}</span>
          <input
            type="date"
            value={day}
            max={today}
            onChange={(event) => {
              const input = event.currentTarget;
              onPick(input.value);
              // A later or empty value is ignored: the field shows the edited day again.
              input.value = day;
            }}
          />
        </label>
        <span class="muted">{completesText(list.settings.habits.dayCompleteMin)}</span>
      </div>
    </>
  );
}

function TaskRates({ list, stats }: { list: HabitListView; stats: Attempt<HabitStats> }) {
  const rates = useMemo(
    () => (stats.ok ? attempt(() => taskRates(list, stats.value)) : stats),
    [stats, list.settings.habits.focusThresholds],
  );
  const archived = archivedCaption(list);
  return (
    <div class="task-rates">
      <h3>{HABITS_TEXTS.perTask}</h3>
      {rates.ok ? (
        rates.value.map((rate) => (
          <div class={classes('data-row', css['rate'])} key={rate.task}>
            <span>{rate.task}</span>
            <span class="muted">{rate.text}</span>
          </div>
        ))
      ) : (
        <Failure text={rates.text} />
      )}
      {archived !== null && <p class="caption">{archived}</p>}
    </div>
  );
}

interface DayChecklistProps {
  list: HabitListView;
  day: LocalDate;
  busy: boolean;
  run: (operation: Operation) => Promise<boolean>;
  latest: { current: Snapshot };
}

function DayChecklist({ list, day, busy, run, latest }: DayChecklistProps) {
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const rows = attempt(() => checklistRows(list, day));
  const tasks = list.settings.habits.tasks;

  // Editors of tasks that left the list close.
  const taskKey = tasks.join('\n');
  useEffect(() => {
    setOpen((current) => {
      const kept = [...current].filter((task) => tasks.includes(task));
      return kept.length === current.size ? current : new Set(kept);
    });
  }, [taskKey]);

  if (!rows.ok) return <Failure text={rows.text} />;
  const toggle = (task: string) =>
    setOpen((current) => {
      const next = new Set(current);
      if (next.has(task)) next.delete(task);
      else next.add(task);
      return next;
    });

  return (
    <div class={classes('checklist', css['list'])}>
      {rows.value.map((row) => (
        <TaskItem
          key={row.task}
          row={row}
          open={open.has(row.task)}
          onToggle={() => toggle(row.task)}
          list={list}
          day={day}
          busy={busy}
          run={run}
          latest={latest}
        />
      ))}
    </div>
  );
}

interface TaskItemProps {
  row: ChecklistRow;
  open: boolean;
  onToggle: () => void;
  list: HabitListView;
  day: LocalDate;
  busy: boolean;
  run: (operation: Operation) => Promise<boolean>;
  latest: { current: Snapshot };
}

function TaskItem({ row, open, onToggle, list, day, busy, run, latest }: TaskItemProps) {
  const button = subtaskButton(row, open);
  const space = list.space;
  const editorId = `subtasks-${space ?? 'main'}-${row.position}`;

  return (
    <div class={classes(css['item'], open && css['open'])}>
      <div class={classes('check-row', row.done && 'checked', css['line'])}>
        <label class="check-label">
          <input
            type="checkbox"
            checked={row.done}
            disabled={busy}
            onChange={(event) => {
              // The box shows the stored state until the store answers.
              event.currentTarget.checked = row.done;
              void run(setTaskOperation(day, row.task, !row.done, space));
            }}
          />
          <span class="check-text">{row.task}</span>
        </label>
        <small>{row.position}</small>
        <button
          type="button"
          class={classes(css['toggle'], row.subtasks.length === 0 && css['add'])}
          title={button.title}
          aria-label={button.label}
          aria-expanded={open ? 'true' : 'false'}
          aria-controls={open ? editorId : undefined}
          onClick={onToggle}
        >
          <span class={css['expand']} aria-hidden="true">
            {button.text}
          </span>
          {button.count !== '' && <span class={css['count']}>{button.count}</span>}
        </button>
      </div>
      {open && <SubtaskEditor id={editorId} row={row} list={list} day={day} busy={busy} run={run} latest={latest} />}
    </div>
  );
}

interface EditorProps {
  id: string;
  row: ChecklistRow;
  list: HabitListView;
  day: LocalDate;
  busy: boolean;
  run: (operation: Operation) => Promise<boolean>;
  latest: { current: Snapshot };
}

function SubtaskEditor({ id, row, list, day, busy, run, latest }: EditorProps) {
  const [text, setText] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const space = list.space;
  const task = row.task;
  const inputId = `${id}-new`;

  // Built from the snapshot as it is when sent, so a change that arrived meanwhile is kept.
  const currentSubtasks = (): string[] => habitList(latest.current, space).subtasks[task] ?? [];
  const write = (subtasks: string[]) =>
    run(saveSubtasksOperation(latest.current.spaces, task, subtasks, space));

  const add = async (event: Event) => {
    event.preventDefault();
    let existing: string[];
    try {
      existing = currentSubtasks();
    } catch (error) {
      setProblem(error instanceof Error ? error.message : String(error));
      return;
    }
    const check = checkNewSubtask(task, existing, text);
    if (check.kind === 'nothing') return;
    if (check.kind === 'problem') {
      setProblem(check.text);
      return;
    }
    setProblem(null);
    let sent: Promise<boolean>;
    try {
      sent = write([...existing, check.subtask]);
    } catch (error) {
      setProblem(error instanceof Error ? error.message : String(error));
      return;
    }
    if (await sent) setText('');
  };

  const remove = (name: string) => {
    try {
      void write(currentSubtasks().filter((s) => s !== name));
      setProblem(null);
    } catch (error) {
      setProblem(error instanceof Error ? error.message : String(error));
    }
  };

  return (
    <div class={css['subtasks']} id={id}>
      {row.subtasks.map((sub) => (
        <div key={sub.name} class={classes(css['subRow'], sub.done && css['subDone'], css['row'])}>
          <label class="check-label">
            <input
              type="checkbox"
              checked={sub.done}
              disabled={busy}
              onChange={(event) => {
                event.currentTarget.checked = sub.done;
                void run(setSubtaskOperation(day, task, sub.name, !sub.done, space));
              }}
            />
            <span class="check-text">{sub.name}</span>
          </label>
          <button
            type="button"
            class={css['remove']}
            aria-label={removeSubtaskLabel(sub.name)}
            title={CHECKLIST_TEXTS.removeTitle}
            disabled={busy}
            onClick={() => remove(sub.name)}
          >
            ×
          </button>
        </div>
      ))}
      <form class={css['addRow']} onSubmit={(event) => void add(event)}>
        <label class={css['hidden']} for={inputId}>
          {subtaskInputLabel(task)}
        </label>
        <input
          id={inputId}
          type="text"
          maxLength={SUBTASK_INPUT_MAX}
          placeholder={CHECKLIST_TEXTS.placeholder}
          value={text}
          onInput={(event) => setText(event.currentTarget.value)}
        />
        <button type="submit" disabled={busy || text.trim() === ''}>
          {CHECKLIST_TEXTS.add}
        </button>
      </form>
      {problem !== null && (
        <p class={css['problem']} role="alert">
          {problem}
        </p>
      )}
    </div>
  );
}
