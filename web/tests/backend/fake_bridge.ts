// A bridge that records every call and answers from a table the test fills in.

import type { Bridge, BridgeEvent, Unlisten } from '../../src/backend/bridge';

export interface Invocation {
  command: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export class FakeBridge implements Bridge {
  readonly calls: Invocation[] = [];
  readonly listeners = new Map<string, Set<(event: BridgeEvent) => void>>();
  readonly answers = new Map<string, Answer>();
  unlistened = 0;
  /** When set, `listen` waits for this before it resolves. */
  listenGate: Promise<void> | null = null;
  listenFailure: unknown = undefined;

  answer(command: string, answer: Answer): this {
    this.answers.set(command, answer);
    return this;
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    // A copy through JSON, as the wire would carry it.
    this.calls.push({ command, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> });
    const answer = this.answers.get(command);
    if (answer === undefined) return null;
    return answer(args);
  }

  async listen(event: string, callback: (event: BridgeEvent) => void): Promise<Unlisten> {
    if (this.listenGate !== null) await this.listenGate;
    if (this.listenFailure !== undefined) throw this.listenFailure;
    let set = this.listeners.get(event);
    if (set === undefined) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(callback);
    return () => {
      this.unlistened += 1;
      set.delete(callback);
    };
  }

  emit(event: string, payload: unknown = null): void {
    for (const callback of this.listeners.get(event) ?? []) callback({ event, payload });
  }

  listening(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }
}

/** A promise and the functions that settle it. */
export function deferred<T = void>(): {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
} {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every queued promise callback run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}
