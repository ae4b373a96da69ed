// The setup wizard: a modal dialog of six steps, each writing its choices as it goes. The shell
// mounts it afresh for each opening, so every opening starts on Welcome. It is a native modal
// dialog: a confirmation opened over it takes Escape for itself, so Escape there only answers
// the question and never closes the wizard too.

import { useEffect, useId, useLayoutEffect, useRef, useState } from 'preact/hooks';

import { pagePlatform } from '../../backend/platform';
import type { ModuleKey, Operation, Snapshot } from '../../logic/model';
import {
  HEADINGS, LIMITS, MODULE_SWITCHES, QUICK_LENGTHS, STEPS, TEXTS, countdownDraft, doneTips,
  existingSpacesHint, filledRows, finishedPreferences, modulesDraft, nextStep, offeredSuggestions,
  planCountdown, planModules, planSpaces, planTasks, previousStep, quickLength, resetQuestion,
  sendInOrder, spacesDraft, taskPlaceholder, tasksDraft, welcomeCallout,
  type CountdownDraft, type ModulesDraft, type Plan, type SpacesDraft, type Step, type TasksDraft,
} from '../../logic/views/setup_wizard';
import type { SetupContract } from '../../shell/contract';
import { WORKSPACE_ID } from '../../shell/texts';
import { setup as styles } from '../../styles/modules';

const valueOf = (event: Event) => (event.currentTarget as HTMLInputElement).value;

interface Drafts {
  tasks: TasksDraft | null;
  countdown: CountdownDraft | null;
  spaces: SpacesDraft | null;
  modules: ModulesDraft | null;
}

// A step's draft reads the current snapshot until the user edits it; entering a step drops it,
// so going back shows what was saved, not what was typed.
const NO_DRAFTS: Drafts = { tasks: null, countdown: null, spaces: null, modules: null };

/**
 * Opens the dialog as a modal one once mounted; when it goes, gives the focus back to where it
 * was, else to the workspace. `leaving` is set first, so the close that follows is not taken
 * for the user's.
 */
function useModal(dialog: { current: HTMLDialogElement | null }, leaving: { current: boolean }): void {
  useLayoutEffect(() => {
    const element = dialog.current;
    const before = document.activeElement;
    if (element !== null && !element.open) {
      if (typeof element.showModal === 'function') element.showModal();
      else element.setAttribute('open', '');
    }
    return () => {
      leaving.current = true;
      // Everything outside a modal dialog is inert: it has to close before focus can go back.
      if (element?.open === true) {
        if (typeof element.close === 'function') element.close();
        else element.removeAttribute('open');
      }
      const target =
        before instanceof HTMLElement && before !== document.body && before.isConnected
          ? before
          : document.getElementById(WORKSPACE_ID);
      target?.focus();
    };
  }, []);
}

export function SetupWizard({ snapshot, now, busy, run, confirm, savePreferences, close }: SetupContract) {
  const id = useId();
  const [step, setStep] = useState<Step>('Welcome');
  const [drafts, setDrafts] = useState<Drafts>(NO_DRAFTS);
  const [error, setError] = useState('');
  // Bumped to focus the heading again without a step change (after a reset).
  const [focusTurn, setFocusTurn] = useState(0);
  const dialog = useRef<HTMLDialogElement>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const mounted = useRef(true);
  const leaving = useRef(false);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  useModal(dialog, leaving);
  useLayoutEffect(() => {
    heading.current?.focus();
  }, [step, focusTurn]);

  const enter = (next: Step) => {
    setDrafts(NO_DRAFTS);
    setError('');
    setStep(next);
  };
  // A chain keeps going after the wizard closed; only what follows it needs the wizard.
  const afterChain = (done: boolean) => {
    if (done && mounted.current) enter(nextStep(step));
  };
  const sendAll = (operations: readonly Operation[]) => sendInOrder(operations.map((operation) => () => run(operation)));
  const follow = async (plan: Plan) => {
    if ('error' in plan) {
      setError(plan.error);
      return;
    }
    afterChain(await sendAll(plan.operations));
  };

  const tasks = drafts.tasks ?? tasksDraft(snapshot.settings);
  const countdown = drafts.countdown ?? countdownDraft(snapshot.settings);
  const spaces = drafts.spaces ?? spacesDraft(snapshot.spaces);
  const modules = drafts.modules ?? modulesDraft(snapshot);
  const edit = (change: Partial<Drafts>) => setDrafts((current) => ({ ...current, ...change }));

  const finish = async () => {
    if (await savePreferences(finishedPreferences(snapshot))) close();
  };

  const primary = async () => {
    setError('');
    switch (step) {
      case 'Welcome':
        enter('Tasks');
        return;
      case 'Tasks':
        return follow(planTasks(snapshot.settings, tasks));
      case 'Countdown':
        return follow(planCountdown(snapshot.settings, countdown));
      case 'Spaces':
        return follow(planSpaces(snapshot, spaces, now));
      case 'Modules': {
        const plan = planModules(snapshot, modules);
        const settings = plan.settings;
        const done = await sendInOrder([
          () => savePreferences(plan.preferences),
          async () => {
            if (settings === null) return true;
            if ('error' in settings) {
              if (mounted.current) setError(settings.error);
              return false;
            }
            return run({ kind: 'save_settings', settings });
          },
        ]);
        afterChain(done);
        return;
      }
      case 'Done':
        return finish();
    }
  };

  const removeSample = async () => {
    if (!(await confirm(resetQuestion(snapshot)))) return;
    if ((await run({ kind: 'reset_starter' })) && mounted.current) {
      enter('Welcome');
      setFocusTurn((turn) => turn + 1);
    }
  };

  const headingId = `${id}-heading`;
  const index = STEPS.indexOf(step);
  return (
    <div class={styles.backdrop}>
      <dialog
        ref={dialog}
        class={styles.dialog}
        aria-labelledby={headingId}
        aria-modal="true"
        onCancel={(event) => {
          // Escape closes the wizard without saving; the shell unmounts it.
          event.preventDefault();
          close();
        }}
        onClose={() => {
          if (!leaving.current) close();
        }}
      >
        <form
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            if (!busy) void primary();
          }}
        >
          <ol class={styles.progress} aria-label={TEXTS.progress}>
            {STEPS.map((name, i) => (
              <li key={name} class={i < index ? styles.done : undefined} aria-current={i === index ? 'step' : undefined}>
                {name}
              </li>
            ))}
          </ol>
          <h2 id={headingId} ref={heading} tabIndex={-1}>
            {HEADINGS[step]}
          </h2>
          <div class={styles.body}>
            {step === 'Welcome' && <Welcome snapshot={snapshot} busy={busy} onRemove={() => void removeSample()} />}
            {step === 'Tasks' && <Tasks id={id} draft={tasks} onEdit={(draft) => edit({ tasks: draft })} />}
            {step === 'Countdown' && (
              <Countdown id={id} draft={countdown} now={now} onEdit={(draft) => edit({ countdown: draft })} />
            )}
            {step === 'Spaces' && (
              <Spaces id={id} snapshot={snapshot} draft={spaces} onEdit={(draft) => edit({ spaces: draft })} />
            )}
            {step === 'Modules' && <Modules id={id} draft={modules} onEdit={(draft) => edit({ modules: draft })} />}
            {step === 'Done' && <Done />}
          </div>
          {error !== '' && (
            <p class="form-error" role="alert">
              {error}
            </p>
          )}
          <div class={styles.actions}>
            {step !== 'Done' && (
              <button type="button" class={styles.skip} disabled={busy} onClick={() => void finish()}>
                {TEXTS.skipSetup}
              </button>
            )}
            {index > 0 && step !== 'Done' && (
              <>
                <button type="button" disabled={busy} onClick={() => enter(previousStep(step))}>
                  {TEXTS.back}
                </button>
                <button type="button" disabled={busy} onClick={() => enter(nextStep(step))}>
                  {TEXTS.skipStep}
                </button>
              </>
            )}
            <button type="submit" class="primary" disabled={busy}>
              {step === 'Welcome' ? TEXTS.getStarted : step === 'Done' ? TEXTS.finish : TEXTS.saveContinue}
            </button>
          </div>
        </form>
      </dialog>
    </div>
  );
}

function Welcome({ snapshot, busy, onRemove }: { snapshot: Snapshot; busy: boolean; onRemove: () => void }) {
  const callout = welcomeCallout(snapshot, pagePlatform());
  return (
    <>
      <p>{TEXTS.welcome}</p>
      {callout !== null && (
        <p class={styles.callout}>
          {callout}
          {TEXTS.startBlank}{' '}
          <button type="button" disabled={busy} onClick={onRemove}>
            {TEXTS.removeSample}
          </button>
        </p>
      )}
    </>
  );
}

function Tasks({ id, draft, onEdit }: { id: string; draft: TasksDraft; onEdit: (draft: TasksDraft) => void }) {
  const rows = draft.rows;
  const setRow = (index: number, value: string) => onEdit({ ...draft, rows: rows.map((row, i) => (i === index ? value : row)) });
  const most = Math.max(1, filledRows(rows).length);
  return (
    <>
      <p>{TEXTS.tasksIntro}</p>
      <div class="field">
        <label for={`${id}-list`}>{TEXTS.listName}</label>
        <input
          id={`${id}-list`}
          type="text"
          maxLength={LIMITS.listName}
          value={draft.title}
          onInput={(event) => onEdit({ ...draft, title: valueOf(event) })}
        />
      </div>
      <ol class={styles.list}>
        {rows.map((row, index) => (
          <li key={index} class={styles.row}>
            <input
              type="text"
              aria-label={`Task ${index + 1}`}
              placeholder={taskPlaceholder(index)}
              maxLength={LIMITS.task}
              value={row}
              onInput={(event) => setRow(index, valueOf(event))}
            />
            <button
              type="button"
              aria-label={`Remove task ${index + 1}`}
              disabled={rows.length <= 1}
              onClick={() => onEdit({ ...draft, rows: rows.filter((_, i) => i !== index) })}
            >
              {TEXTS.removeRow}
            </button>
          </li>
        ))}
      </ol>
      <button
        type="button"
        class={styles.add}
        disabled={rows.length >= LIMITS.rows}
        onClick={() => onEdit({ ...draft, rows: [...rows, ''] })}
      >
        {TEXTS.addTask}
      </button>
      <div class="field">
        <label for={`${id}-minimum`}>{TEXTS.dayDone}</label>
        <span>
          <input
            id={`${id}-minimum`}
            type="number"
            min={1}
            max={most}
            step={1}
            value={draft.minimum}
            onInput={(event) => onEdit({ ...draft, minimum: valueOf(event) })}
          />{' '}
          {TEXTS.dayDoneUnit}
        </span>
      </div>
      <p class="caption">{TEXTS.subtaskHint}</p>
    </>
  );
}

function Countdown({
  id, draft, now, onEdit,
}: { id: string; draft: CountdownDraft; now: number; onEdit: (draft: CountdownDraft) => void }) {
  return (
    <>
      <p>{TEXTS.countdownIntro}</p>
      <div class="field">
        <label for={`${id}-title`}>{TEXTS.countdownTitle}</label>
        <input
          id={`${id}-title`}
          type="text"
          maxLength={LIMITS.countdownTitle}
          value={draft.title}
          onInput={(event) => onEdit({ ...draft, title: valueOf(event) })}
        />
      </div>
      <div class={styles.pair}>
        <div class="field">
          <label for={`${id}-from`}>{TEXTS.from}</label>
          <input
            id={`${id}-from`}
            type="date"
            value={draft.startDate}
            onInput={(event) => onEdit({ ...draft, startDate: valueOf(event) })}
          />
        </div>
        <div class="field">
          <label for={`${id}-until`}>{TEXTS.until}</label>
          <input
            id={`${id}-until`}
            type="date"
            min={draft.startDate === '' ? undefined : draft.startDate}
            value={draft.endDate}
            onInput={(event) => onEdit({ ...draft, endDate: valueOf(event) })}
          />
        </div>
      </div>
      <div class={styles.chips} role="group" aria-label={TEXTS.quickLengths}>
        {QUICK_LENGTHS.map(({ label, days }) => (
          <button key={label} type="button" onClick={() => onEdit({ ...draft, ...quickLength(now, days) })}>
            {label}
          </button>
        ))}
      </div>
    </>
  );
}

function Spaces({
  id, snapshot, draft, onEdit,
}: { id: string; snapshot: Snapshot; draft: SpacesDraft; onEdit: (draft: SpacesDraft) => void }) {
  const hint = existingSpacesHint(snapshot.spaces);
  const toggle = (name: string) =>
    onEdit({
      ...draft,
      chosen: draft.chosen.includes(name) ? draft.chosen.filter((n) => n !== name) : [...draft.chosen, name],
    });
  return (
    <>
      <p>{TEXTS.spacesIntro}</p>
      <div class="field">
        <label for={`${id}-main`}>{TEXTS.firstSpace}</label>
        <input
          id={`${id}-main`}
          type="text"
          maxLength={LIMITS.mainSpace}
          value={draft.mainName}
          onInput={(event) => onEdit({ ...draft, mainName: valueOf(event) })}
        />
      </div>
      <div class={styles.chips} role="group" aria-label={TEXTS.addSpaces}>
        {offeredSuggestions(snapshot.spaces).map((name) => {
          const chosen = draft.chosen.includes(name);
          return (
            <button key={name} type="button" aria-pressed={chosen} onClick={() => toggle(name)}>
              <span aria-hidden="true">{chosen ? '✓ ' : '+ '}</span>
              {name}
            </button>
          );
        })}
      </div>
      <div class="field">
        <label for={`${id}-others`}>{TEXTS.otherSpaces}</label>
        <input
          id={`${id}-others`}
          type="text"
          maxLength={LIMITS.otherSpaces}
          placeholder={TEXTS.otherPlaceholder}
          value={draft.others}
          onInput={(event) => onEdit({ ...draft, others: valueOf(event) })}
        />
      </div>
      {hint !== null && <p class="caption">{hint}</p>}
    </>
  );
}

function Modules({ id, draft, onEdit }: { id: string; draft: ModulesDraft; onEdit: (draft: ModulesDraft) => void }) {
  const flip = (key: ModuleKey) => onEdit({ ...draft, switches: { ...draft.switches, [key]: !draft.switches[key] } });
  return (
    <>
      <p>{TEXTS.modulesIntro}</p>
      <div class={styles.toggles}>
        {MODULE_SWITCHES.map(({ key, label, description }) => (
          <div key={key} class={styles.toggle}>
            <div>
              <strong id={`${id}-${key}-label`}>{label}</strong>
              <p id={`${id}-${key}-description`} class="caption">
                {description}
              </p>
            </div>
            <button
              type="button"
              class="switch"
              role="switch"
              aria-checked={draft.switches[key]}
              aria-labelledby={`${id}-${key}-label`}
              aria-describedby={`${id}-${key}-description`}
              onClick={() => flip(key)}
            />
          </div>
        ))}
      </div>
      {draft.switches.sleep && (
        <div class={styles.pair}>
          <div class="field">
            <label for={`${id}-wake`}>{TEXTS.wake}</label>
            <input
              id={`${id}-wake`}
              type="time"
              value={draft.wake}
              onInput={(event) => onEdit({ ...draft, wake: valueOf(event) })}
            />
          </div>
          <div class="field">
            <label for={`${id}-hours`}>{TEXTS.hours}</label>
            <input
              id={`${id}-hours`}
              type="number"
              min={LIMITS.minHours}
              max={LIMITS.maxHours}
              step={LIMITS.hoursStep}
              value={draft.hours}
              onInput={(event) => onEdit({ ...draft, hours: valueOf(event) })}
            />
          </div>
        </div>
      )}
    </>
  );
}

function Done() {
  return (
    <>
      <p>{TEXTS.doneIntro}</p>
      <ul class={styles.tips}>
        {doneTips(pagePlatform()).map((tip) => (
          <li key={tip.lead}>
            <strong>{tip.lead}</strong>
            {tip.text}
          </li>
        ))}
      </ul>
    </>
  );
}
