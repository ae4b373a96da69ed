// The pieces the feature panels are made of: a clock of their own for the previews, the draft
// of the common form, its fields and its frame.

import type { ComponentChildren } from 'preact';
import { useEffect, useId, useState } from 'preact/hooks';

import { isClockText } from '../../logic/kinds';
import {
  PANEL_TEXTS, draftOf, isDirty, savedValue, type Draft, type Edits,
} from '../../logic/views/panel_form';

/** The current moment, renewed every second: the panel contract carries no clock. */
export function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export interface PanelDraft<T> {
  draft: Draft<T>;
  dirty: boolean;
  /** The check's sentence or the save failure; any edit clears it. */
  message: string | null;
  edit: <K extends keyof T>(key: K, value: Draft<T>[K]) => void;
  submit: (event: Event) => void;
}

/**
 * The common form's state: the stored configuration with the edits on top. Saving runs the
 * check first; a success drops the edits, a failure says so.
 */
export function usePanelDraft<T extends object>(
  stored: T,
  save: (value: T) => Promise<boolean>,
  check: (draft: Draft<T>) => string | null,
): PanelDraft<T> {
  const [edits, setEdits] = useState<Edits<T>>({});
  const [message, setMessage] = useState<string | null>(null);
  const draft = draftOf(stored, edits);
  return {
    draft,
    dirty: isDirty(stored, edits),
    message,
    edit: (key, value) => {
      setEdits((current) => ({ ...current, [key]: value }));
      setMessage(null);
    },
    submit: (event) => {
      event.preventDefault();
      const problem = check(draft);
      if (problem !== null) {
        setMessage(problem);
        return;
      }
      void save(savedValue(stored, edits)).then((saved) => {
        if (saved) setEdits({});
        else setMessage(PANEL_TEXTS.saveFailed);
      });
    },
  };
}

export function FormMessage({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <p class="form-error" role="alert">
      {text}
    </p>
  );
}

const inputText = (event: Event) => (event.currentTarget as HTMLInputElement).value;

interface FieldProps {
  label: string;
  hint?: string | undefined;
  value: string;
  disabled?: boolean;
  onInput: (value: string) => void;
}

function Hint({ id, hint }: { id: string; hint: string | undefined }) {
  return hint === undefined ? null : (
    <small id={id} class="hint">
      {hint}
    </small>
  );
}

/** A time field; a value that is not a whole HH:MM shows as an empty field. */
export function TimeField({ label, hint, value, disabled = false, onInput }: FieldProps) {
  const id = useId();
  const hintId = useId();
  return (
    <div class="field">
      <label for={id}>{label}</label>
      <input
        id={id}
        type="time"
        value={isClockText(value) ? value : ''}
        disabled={disabled}
        aria-describedby={hint === undefined ? undefined : hintId}
        onInput={(event) => onInput(inputText(event))}
      />
      <Hint id={hintId} hint={hint} />
    </div>
  );
}

/**
 * A whole-number field; what was typed is kept as typed until the check reads it, or until the
 * field is left when `onLeave` takes it.
 */
export function NumberField({ label, hint, value, disabled = false, onInput, onLeave, min, max }: FieldProps & {
  min: number;
  max: number;
  onLeave?: (value: string) => void;
}) {
  const id = useId();
  const hintId = useId();
  return (
    <div class="field">
      <label for={id}>{label}</label>
      <input
        id={id}
        type="number"
        inputMode="numeric"
        min={min}
        max={max}
        step={1}
        value={value}
        disabled={disabled}
        aria-describedby={hint === undefined ? undefined : hintId}
        onInput={(event) => onInput(inputText(event))}
        onBlur={onLeave === undefined ? undefined : (event) => onLeave(inputText(event))}
      />
      <Hint id={hintId} hint={hint} />
    </div>
  );
}

/** A switch inside a panel: a check box the assistive tools read as a switch. */
export function Toggle({ label, on, onChange }: { label: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <label class="toggle">
      <input
        type="checkbox"
        role="switch"
        checked={on}
        onChange={(event) => onChange((event.currentTarget as HTMLInputElement).checked)}
      />
      <span>{label}</span>
    </label>
  );
}

export interface PanelFormProps {
  /** The panel's name, which labels the form. */
  name: string;
  busy: boolean;
  form: Pick<PanelDraft<unknown>, 'dirty' | 'message' | 'submit'>;
  /** The next notification; none while the draft cannot tell. */
  preview: string | null;
  /** A line under the fields, before the message. */
  note?: string;
  children: ComponentChildren;
}

/** The common form: the fields in a grid, the message, the preview and "Save". */
export function PanelForm({ name, busy, form, preview, note, children }: PanelFormProps) {
  return (
    <form class="feature-panel" aria-label={name} noValidate onSubmit={form.submit}>
      <div class="field-grid">{children}</div>
      {note !== undefined && <p class="caption">{note}</p>}
      <FormMessage text={form.message} />
      {preview !== null && <p class="caption panel-preview">{preview}</p>}
      <div class="button-row">
        <button type="submit" class="primary" disabled={busy || !form.dirty}>
          {PANEL_TEXTS.save}
        </button>
      </div>
    </form>
  );
}
