// A further space's page: its checklist (the Habits view for the space), its focus starter and
// countdowns side by side, and its editor. The shell keys it by space, so another space's page
// starts with a fresh editor.

import { useState } from 'preact/hooks';

import { failureText } from '../../logic/failure_text';
import type { Minutes, Space } from '../../logic/model';
import { linkedTask, planStart, STOP_OPERATION, timerDisplay } from '../../logic/views/focus_view';
import {
  countdownItem, countdownsTag, focusButtons, focusTagOf, focusTitle, pageSpace, SPACE_TEXTS, spaceFocusCaption,
  spaceFocusState, spaceStartOperation,
} from '../../logic/views/space_page';
import type { ViewBodyContract } from '../../shell/contract';
import { Section } from '../../shell/Section';
import { spaces as css } from '../../styles/modules';
import { HabitsView } from '../habits/HabitsView';
import { CardBoundary } from '../today/CardBoundary';
import { SpaceEditor } from './SpaceEditor';
import { ProgressBar } from '../../shell/ProgressBar';
import { TaskLinkSelect } from '../focus/TaskLinkSelect';

export type PageProps = ViewBodyContract & { space: Space };

function Problem({ reason }: { reason: unknown }) {
  return (
    <p class="form-error" role="alert">
      {failureText(reason)}
    </p>
  );
}

function FocusCaption({ snapshot, now, space }: PageProps) {
  try {
    const caption = spaceFocusCaption(snapshot, space.id, now);
    return (
      <p class="caption spread">
        <span>{caption.today}</span>
        <span>{caption.week}</span>
      </p>
    );
  } catch (reason) {
    return <Problem reason={reason} />;
  }
}

function SpaceFocus(props: PageProps) {
  const { snapshot, now, busy, run, confirm, space } = props;
  const [choice, setChoice] = useState<string | null>(null);
  const state = spaceFocusState(snapshot, space.id);
  const tasks = space.habits.tasks;
  const task = linkedTask(choice, tasks);

  const start = async (minutes: Minutes) => {
    const { question } = planStart(snapshot, now, 'focus', minutes, null);
    if (question !== null && !(await confirm(question))) return;
    await run(spaceStartOperation(space.id, minutes, task));
  };

  let body;
  if (state.kind === 'here') {
    const display = timerDisplay(snapshot.settings.focus, state.timer, now);
    body = (
      <>
        <div class="timer-display" role="timer" aria-label="Time remaining">
          {display.text}
        </div>
        <p class="tag timer-line">{display.line}</p>
        <button type="button" class="stop-button" disabled={busy} onClick={() => void run(STOP_OPERATION)}>
          <span>{SPACE_TEXTS.stop}</span>
          <span>{SPACE_TEXTS.stopSymbol}</span>
        </button>
      </>
    );
  } else if (state.kind === 'busy') {
    body = <p class="caption">{state.caption}</p>;
  } else {
    body = (
      <div class="presets">
        <TaskLinkSelect
          label={SPACE_TEXTS.linkLabel}
          noTask={SPACE_TEXTS.noTask}
          tasks={tasks}
          task={task}
          onChoose={setChoice}
        />
        <div class="preset-row" role="group" aria-label={SPACE_TEXTS.focusRow}>
          <span class="muted" aria-hidden="true">
            {SPACE_TEXTS.focusRow}
          </span>
          <div class="button-row">
            {focusButtons(snapshot.settings).map((button) => (
              <button
                type="button"
                key={button.minutes}
                class="primary"
                disabled={busy}
                onClick={() => void start(button.minutes)}
              >
                {button.label}
              </button>
            ))}
          </div>
        </div>
      </div>
    );
  }

  return (
    <Section
      title={focusTitle(space)}
      aside={<span class={state.kind === 'here' ? 'tag green' : 'tag'}>{focusTagOf(state)}</span>}
    >
      {body}
      <FocusCaption {...props} />
    </Section>
  );
}

function Countdowns({ snapshot, now, space }: PageProps) {
  return (
    <Section title={SPACE_TEXTS.countdowns} aside={<span class="tag">{countdownsTag(space)}</span>}>
      {space.countdowns.length === 0 && <p class="caption">{SPACE_TEXTS.noCountdowns}</p>}
      {space.countdowns.map((countdown, index) => {
        let item;
        try {
          item = countdownItem(countdown, snapshot.settings, now);
        } catch (reason) {
          return (
            <div key={`${countdown.id}#${index}`} class={css['countdownItem']}>
              <strong>{countdown.title}</strong>
              <Problem reason={reason} />
            </div>
          );
        }
        return (
          <div key={`${countdown.id}#${index}`} class={css['countdownItem']}>
            <div class="spread">
              <strong>{item.title}</strong>
              <span>{item.status}</span>
            </div>
            <ProgressBar label={item.progressLabel} percent={item.percent} color="var(--space)" />
            <p class="caption">{item.caption}</p>
          </div>
        );
      })}
    </Section>
  );
}

export function SpacePage(contract: ViewBodyContract) {
  const space = pageSpace(contract.snapshot, contract.spaceId);
  if (space === null) {
    return <p class="muted">{SPACE_TEXTS.gone}</p>;
  }
  const props: PageProps = { ...contract, space };
  const reset = contract.snapshot;
  return (
    <div class="view-stack" data-space={space.id} style={{ '--space': space.color }}>
      <HabitsView snapshot={contract.snapshot} now={contract.now} busy={contract.busy} run={contract.run} space={space.id} />
      <div class={css['split']}>
        <CardBoundary resetKey={reset}>
          <SpaceFocus {...props} />
        </CardBoundary>
        <CardBoundary resetKey={reset}>
          <Countdowns {...props} />
        </CardBoundary>
      </div>
      <CardBoundary resetKey={reset}>
        <SpaceEditor {...props} />
      </CardBoundary>
    </div>
  );
}
