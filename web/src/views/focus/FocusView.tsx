// The focus timer, its presets and today's blocks, under the away banner. Shown as the Focus
// view and on Today.

import { useId, useState } from 'preact/hooks';

import { failureText } from '../../logic/failure_text';
import type { Minutes, Snapshot, TimerType } from '../../logic/model';
import {
  FOCUS_TEXTS,
  STOP_OPERATION,
  customMinutes,
  focusFooter,
  focusTag,
  linkedTask,
  planStart,
  presetRows,
  stopLabel,
  timerDisplay,
  todaysBlocksBar,
} from '../../logic/views/focus_view';
import type { ViewContract } from '../../shell/contract';
import { Section } from '../../shell/Section';
import { useBoxWidth } from '../measure';
import { AwayBanner } from './AwayBanner';
import { TaskLinkSelect } from './TaskLinkSelect';

type FocusProps = Pick<ViewContract, 'snapshot' | 'now' | 'busy' | 'run' | 'confirm'>;

function Problem({ reason }: { reason: unknown }) {
  return (
    <p class="form-error" role="alert">
      {failureText(reason)}
    </p>
  );
}

function BlocksBar({ snapshot, now, label }: { snapshot: Snapshot; now: number; label: string }) {
  const { ref, width } = useBoxWidth<HTMLDivElement>();
  let content;
  try {
    const bar = todaysBlocksBar(snapshot, now, width);
    content = (
      <div
        class="blocks"
        role="img"
        aria-label={label}
        style={{ gridTemplateColumns: `repeat(${bar.columns}, minmax(0, 1fr))` }}
      >
        {bar.cells.map((cell, index) => (
          <span key={index} class="square" style={{ background: cell.color, opacity: cell.opacity }} />
        ))}
      </div>
    );
  } catch (reason) {
    content = <Problem reason={reason} />;
  }
  return <div ref={ref}>{content}</div>;
}

function Footer({ snapshot, now }: { snapshot: Snapshot; now: number }) {
  try {
    const footer = focusFooter(snapshot, now);
    return (
      <div class="focus-footer">
        <BlocksBar snapshot={snapshot} now={now} label={footer.blocksLabel} />
        <div class="spread muted">
          <span>{footer.today}</span>
          <span>{footer.perBlock}</span>
        </div>
        <p class="room">{footer.roomText}</p>
      </div>
    );
  } catch (reason) {
    return (
      <div class="focus-footer">
        <Problem reason={reason} />
      </div>
    );
  }
}

export function FocusView({ snapshot, now, busy, run, confirm }: FocusProps) {
  const { focus } = snapshot.settings;
  const tasks = snapshot.settings.habits.tasks;
  const [choice, setChoice] = useState<string | null>(null);
  const [custom, setCustom] = useState(() => String(focus.focusOptions[0] ?? ''));
  const customId = useId();
  const task = linkedTask(choice, tasks);
  const timer = snapshot.focus.state;
  const display = timerDisplay(focus, timer, now);

  const start = async (type: TimerType, minutes: Minutes) => {
    const plan = planStart(snapshot, now, type, minutes, task);
    if (plan.question !== null && !(await confirm(plan.question))) return;
    await run(plan.operation);
  };
  const startCustom = (event: Event) => {
    event.preventDefault();
    const minutes = customMinutes(custom);
    if (minutes !== null) void start('focus', minutes);
  };

  const timerClass = `timer-display${display.isBreak ? ' break' : ''}${display.running ? '' : ' idle'}`;

  return (
    <Section
      title={focus.title}
      index="03"
      aside={<span class={timer === null ? 'tag' : 'tag green'}>{focusTag(timer)}</span>}
    >
      <AwayBanner snapshot={snapshot} busy={busy} run={run} />
      <div
        class={timerClass}
        role={display.running ? 'timer' : undefined}
        aria-label={display.running ? FOCUS_TEXTS.timerLabel : undefined}
      >
        {display.text}
      </div>
      <p class="tag timer-line">{display.line}</p>
      {timer !== null ? (
        <button type="button" class="stop-button" disabled={busy} onClick={() => void run(STOP_OPERATION)}>
          <span>{stopLabel(timer)}</span>
          <span>{FOCUS_TEXTS.stopSymbol}</span>
        </button>
      ) : (
        <div class="presets">
          <TaskLinkSelect
            label={FOCUS_TEXTS.linkLabel}
            noTask={FOCUS_TEXTS.noTask}
            tasks={tasks}
            task={task}
            onChoose={setChoice}
          />
          {presetRows(focus).map((row) => (
            <div class="preset-row" key={row.label}>
              <span class="muted">{row.label}</span>
              <div class="button-row">
                {row.buttons.map((button) => (
                  <button
                    type="button"
                    key={button.minutes}
                    class={row.primary ? 'primary' : undefined}
                    disabled={busy}
                    onClick={() => void start(row.type, button.minutes)}
                  >
                    {button.label}
                  </button>
                ))}
              </div>
            </div>
          ))}
          <form class="custom-focus" onSubmit={startCustom}>
            <label class="muted" for={customId}>
              {FOCUS_TEXTS.custom}
            </label>
            <input
              id={customId}
              type="number"
              min={1}
              max={240}
              step={1}
              aria-label={FOCUS_TEXTS.customLabel}
              value={custom}
              onInput={(event) => setCustom((event.currentTarget as HTMLInputElement).value)}
            />
            <button type="submit" disabled={busy}>
              {FOCUS_TEXTS.customStart}
            </button>
          </form>
        </div>
      )}
      <Footer snapshot={snapshot} now={now} />
    </Section>
  );
}
