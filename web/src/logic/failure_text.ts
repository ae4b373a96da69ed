// Turning whatever a failed call rejected with into the sentence the page shows.

/** Shown when a failure carries no text of its own. */
export const GENERIC_FAILURE =
  'Something went wrong. Your changes may not have been saved; refresh before trying again.';

/** The error's message, the text itself when a text was thrown, else the generic sentence. */
export function failureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  return GENERIC_FAILURE;
}
