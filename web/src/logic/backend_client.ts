// What the page's data client answers. Declared with the logic, which implements it in the
// sample backend and drives it through the sequencer, so neither needs to know the bridge.

import type { MutationResult, Operation, Preferences, Snapshot } from './model';

export type ConflictAction = 'merge' | 'discard';

/**
 * What the shell talks to: the bridge in the desktop application, the sample backend in an
 * ordinary browser. A failed call rejects with an `Error` whose message is shown as it is.
 */
export interface BackendClient {
  snapshot(): Promise<Snapshot>;
  mutate(operation: Operation): Promise<MutationResult>;
  setPreferences(preferences: Preferences): Promise<Snapshot>;
  resolveConflict(file: string, action: ConflictAction): Promise<Snapshot>;
  /** Resolves, once listening, to the function that stops listening. */
  subscribe(handler: () => void): Promise<() => void>;
}
