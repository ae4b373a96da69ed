// Calls over the bridge that reject with an `Error` whenever the shell sent a text, so the page
// can show the text as it is (`failureText` in logic/failure_text.ts).

import type { Bridge, Unlisten } from './bridge';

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
