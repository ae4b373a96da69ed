// Small pieces the Settings forms share: a labelled field with its hint, and a number input that
// keeps what is typed while it reads as the number the draft holds.

import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';

import { numberValue } from '../../logic/views/settings_form';

export const inputValue = (event: Event) => (event.currentTarget as HTMLInputElement).value;
export const inputChecked = (event: Event) => (event.currentTarget as HTMLInputElement).checked;

/** The hint's id for a control's id. */
export const hintId = (id: string) => `${id}-hint`;

interface FieldProps {
  id: string;
  label: string;
  hint?: string | null | undefined;
  children: ComponentChildren;
}

/** Label, control and hint; the control carries `id` and is described by the hint. */
export function Field({ id, label, hint, children }: FieldProps) {
  return (
    <div class="field">
      <label for={id}>{label}</label>
      {children}
      {hint !== null && hint !== undefined && <small id={hintId(id)}>{hint}</small>}
    </div>
  );
}

interface NumberInputProps {
  id: string;
  value: number;
  describedBy?: string | undefined;
  onValue: (value: number) => void;
}

/**
 * A number field that reports a number on every change. It shows the typed text while that
 * still means the draft's number, so "0." can become "0.05"; any other value (a reload) shows
 * as the number itself.
 */
export function NumberInput({ id, value, describedBy, onValue }: NumberInputProps) {
  const [typed, setTyped] = useState(String(value));
  const shown = Object.is(numberValue(typed), value) ? typed : String(value);
  return (
    <input
      id={id}
      type="number"
      step="any"
      value={shown}
      aria-describedby={describedBy}
      onInput={(event) => {
        const text = inputValue(event);
        setTyped(text);
        onValue(numberValue(text));
      }}
    />
  );
}
