// The form the small feature panels share: a draft of the stored configuration with the
// user's edits on top, whole-number fields read from what was typed, and the texts around it.

export const PANEL_TEXTS = {
  save: 'Save',
  saveFailed: 'Could not save. Check the message at the top of the window and try again.',
} as const;

/** A configuration as edited: number fields may hold the text typed into them. */
export type Draft<T> = { [K in keyof T]: T[K] | string };

/** The user's edits over a stored configuration. */
export type Edits<T> = Partial<Draft<T>>;

/** The whole number a field holds, or null (an empty field is not a number). */
export function wholeNumber(text: string | number): number | null {
  if (typeof text === 'number') return Number.isInteger(text) ? text : null;
  if (text.trim() === '') return null;
  const value = Number(text);
  return Number.isInteger(value) ? value : null;
}

/** The whole number in min..max a field holds, or null. */
export function wholeIn(text: string | number, min: number, max: number): number | null {
  const value = wholeNumber(text);
  return value !== null && value >= min && value <= max ? value : null;
}

export function wholeNumberMessage(label: string, min: number, max: number): string {
  return `${label} must be a whole number from ${min} to ${max}.`;
}

export function draftOf<T extends object>(stored: T, edits: Edits<T>): Draft<T> {
  return { ...stored, ...edits } as Draft<T>;
}

/** An edit equals the stored value; a typed number equals the number it reads as. */
function same(stored: unknown, edit: unknown): boolean {
  if (typeof stored === 'number' && typeof edit === 'string') return wholeNumber(edit) === stored;
  return Object.is(stored, edit);
}

/** Dirty when any edited key differs from the stored value. */
export function isDirty<T extends object>(stored: T, edits: Edits<T>): boolean {
  return (Object.keys(edits) as (keyof T)[]).some((key) => !same(stored[key], edits[key]));
}

/** The configuration to save once the check passed: typed numbers become numbers. */
export function savedValue<T extends object>(stored: T, edits: Edits<T>): T {
  const out = { ...stored } as Record<keyof T, unknown>;
  for (const key of Object.keys(edits) as (keyof T)[]) {
    const edit = edits[key];
    out[key] = typeof stored[key] === 'number' && typeof edit === 'string' ? wholeNumber(edit) : edit;
  }
  return out as T;
}
