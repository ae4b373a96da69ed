// Turning whatever a failed call rejected with into the sentence the page shows.

import type { Bridge, Unlisten } from './bridge';

/** Shown when a failure carries no text of its own. */
export const GENERIC_FAILURE =
  'Something went wrong. Your changes may not have been saved; refresh before trying again.';

/** The error's message, the text itself when a text was thrown, else the generic sentence. */
export function failureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  return GENERIC_FAILURE;
}

/**
 * The shell's script may reject with an `Error` or a bare text; callers get an `Error` either
 * way. Anything else is passed on as it is, so the generic sentence still applies to it.
 */
export function asError(reason: unknown): unknown {
  if (reason instanceof Error) return reason;
  if (typeof reason === 'string') return new Error(reason);
  return reason;
}

/** `bridge.invoke` with its rejection made an `Error` when it carries a text. */
export async function call<T>(
  bridge: Bridge,
  command: string,
  args: Record<string, unknown>,
): Promise<T> {
  try {
    return (await bridge.invoke(command, args)) as T;
  } catch (reason) {
    throw asError(reason);
  }
}

/** `bridge.listen` for an event whose payload the handler does not need. */
export async function listenFor(
  bridge: Bridge,
  event: string,
  handler: () => void,
): Promise<Unlisten> {
  try {
    return await bridge.listen(event, () => handler());
  } catch (reason) {
    throw asError(reason);
  }
}
