// The Sleep view: the day card, logging wake and bed times, the sleep plan and the log.

import { useId, useState } from 'preact/hooks';

import { failureText } from '../../logic/failure_text';
import { dateText } from '../../logic/calendar';
import type { LogSleep, Operation } from '../../logic/model';
import {
  SLEEP_TEXTS,
  canClear,
  formDate,
  formFilled,
  formOperation,
  loggedDays,
  loggedTag,
  nowOperation,
  planSection,
  type PlanSection as PlanModel,
} from '../../logic/views/sleep_view';
import type { ViewContract } from '../../shell/contract';
import { Section } from '../../shell/Section';
import { DayCard } from './DayCard';

type SleepProps = Pick<ViewContract, 'snapshot' | 'now' | 'busy' | 'run' | 'confirm'>;

function Problem({ reason }: { reason: unknown }) {
  return (
    <p class="form-error" role="alert">
      {failureText(reason)}
    </p>
  );
}

function LogRhythm({ now, busy, run }: SleepProps) {
  const dateId = useId();
  const timeId = useId();
  // Null until the user picks a day: the field then follows today across midnight.
  const [picked, setPicked] = useState<string | null>(null);
  const [time, setTime] = useState<string>(SLEEP_TEXTS.defaultTime);
  const date = formDate(picked, now);
  const filled = formFilled(date, time);

  const log = (entry: LogSleep['entry']) => {
    const operation = formOperation(entry, date, time, now);
    if (operation !== null) void run(operation);
  };

  return (
    <Section title={SLEEP_TEXTS.logTitle} index="02" aside={<span class="tag">{SLEEP_TEXTS.logTag}</span>}>
      <div class="button-row">
        <button type="button" class="primary" disabled={busy} onClick={() => void run(nowOperation('wake', now))}>
          {SLEEP_TEXTS.wokeNow}
        </button>
        <button type="button" class="primary" disabled={busy} onClick={() => void run(nowOperation('bed', now))}>
          {SLEEP_TEXTS.bedNow}
        </button>
      </div>
      <form class="sleep-form" onSubmit={(event) => event.preventDefault()}>
        <div class="field-grid">
          <div class="field">
            <label for={dateId}>Date</label>
            <input
              id={dateId}
              type="date"
              required
              max={dateText(now)}
              value={date}
              onInput={(event) => setPicked((event.currentTarget as HTMLInputElement).value)}
            />
          </div>
          <div class="field">
            <label for={timeId}>Time</label>
            <input
              id={timeId}
              type="time"
              required
              value={time}
              onInput={(event) => setTime((event.currentTarget as HTMLInputElement).value)}
            />
          </div>
        </div>
        <div class="button-row">
          <button type="button" disabled={busy || !filled} onClick={() => log('wake')}>
            {SLEEP_TEXTS.logWake}
          </button>
          <button type="button" disabled={busy || !filled} onClick={() => log('bed')}>
            {SLEEP_TEXTS.logBed}
          </button>
        </div>
      </form>
      <p class="caption">{SLEEP_TEXTS.formCaption}</p>
    </Section>
  );
}

function PlanBody({ model, busy, run, confirm }: { model: PlanModel } & Pick<SleepProps, 'busy' | 'run' | 'confirm'>) {
  const ask = async (question: string, operation: Operation) => {
    if (await confirm(question)) await run(operation);
  };
  return (
    <>
      <dl class="stats">
        {model.stats.map(([term, value]) => (
          <div key={term}>
            <dt>{term}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <p class="caption">{model.caption}</p>
      {model.baselineLine !== null && <p class="plan-baseline">{model.baselineLine}</p>}
      {model.adjustment !== null ? (
        <div class="adjustment">
          <p class="muted">{SLEEP_TEXTS.adjustment}</p>
          <p>{model.adjustment.changes}</p>
          <p class="muted">{model.adjustment.detail}</p>
        </div>
      ) : (
        <p class="empty muted">{SLEEP_TEXTS.noBaseline}</p>
      )}
      {(model.canStart || model.hasPlan) && (
        <div class="button-row">
          {model.canStart && (
            <button type="button" class="primary" disabled={busy} onClick={() => void run({ kind: 'start_plan' })}>
              {SLEEP_TEXTS.startPlan}
            </button>
          )}
          {model.hasPlan && (
            <button
              type="button"
              class="primary"
              disabled={busy}
              onClick={() => void ask(SLEEP_TEXTS.restartQuestion, { kind: 'start_plan' })}
            >
              {SLEEP_TEXTS.restartPlan}
            </button>
          )}
          {model.hasPlan && (
            <button
              type="button"
              class="danger"
              disabled={busy}
              onClick={() => void ask(SLEEP_TEXTS.stopQuestion, { kind: 'stop_plan' })}
            >
              {SLEEP_TEXTS.stopPlan}
            </button>
          )}
        </div>
      )}
      {model.rows.length > 0 && (
        <ol class="night-list">
          {model.rows.map((row) => (
            <li key={row.night} class={row.current ? 'data-row current-night' : 'data-row'}>
              <span>
                {row.current ? '▶ ' : ''}
                {row.label}
              </span>
              <span>{row.times}</span>
            </li>
          ))}
        </ol>
      )}
    </>
  );
}

function GentlerLanding(props: SleepProps) {
  let body;
  try {
    body = <PlanBody model={planSection(props.snapshot, props.now)} {...props} />;
  } catch (reason) {
    body = <Problem reason={reason} />;
  }
  return (
    <Section title={SLEEP_TEXTS.planTitle} index="03" aside={<span class="tag">{SLEEP_TEXTS.planTag}</span>}>
      {body}
    </Section>
  );
}

function LoggedDays({ snapshot, busy, run, confirm }: SleepProps) {
  const { sleep } = snapshot;
  const days = loggedDays(sleep);
  const clear = async () => {
    if (await confirm(SLEEP_TEXTS.clearQuestion)) await run({ kind: 'clear_sleep' });
  };
  return (
    <Section title={SLEEP_TEXTS.loggedTitle} index="04" aside={<span class="tag">{loggedTag(days.length)}</span>}>
      {days.length === 0 ? (
        <p class="empty muted">{SLEEP_TEXTS.noEntries}</p>
      ) : (
        <ul class="logged-days">
          {days.map((day) => (
            <li key={day.date} class="data-row">
              <span class="muted">{day.date}</span>
              <span>{day.text}</span>
            </li>
          ))}
        </ul>
      )}
      <div class="button-row">
        <button type="button" class="danger" disabled={busy || !canClear(sleep)} onClick={() => void clear()}>
          {SLEEP_TEXTS.clear}
        </button>
      </div>
    </Section>
  );
}

export function SleepView(props: SleepProps) {
  return (
    <div class="view-stack">
      <DayCard snapshot={props.snapshot} now={props.now} />
      <LogRhythm {...props} />
      <GentlerLanding {...props} />
      <LoggedDays {...props} />
    </div>
  );
}
