// The shell's discipline for reading and writing the data: one write at a time (a second one is
// dropped, not queued), loads numbered so only the latest answer counts, a change announced
// during a write turned into one reload after it, and a finished focus timer settled once.
// Pure: the client and the time are handed in; the page's clock only calls `setNow`.

import { failureText } from './failure_text';
import type { Conflict, MutationResult, Operation, Preferences, Snapshot } from './model';

/** What the sequencer needs of the data client (the bridge's or the sample backend). */
export interface SequencerClient {
  snapshot(): Promise<Snapshot>;
  mutate(operation: Operation): Promise<MutationResult>;
  setPreferences(preferences: Preferences): Promise<Snapshot>;
  resolveConflict(file: string, action: 'merge' | 'discard'): Promise<Snapshot>;
  /** Resolves (or answers at once) with the function that stops listening. */
  subscribe(handler: () => void): Promise<() => void> | (() => void);
}

/** What the shell renders from. */
export interface SequencerState {
  /** The last snapshot shown; null before the first answer. */
  readonly snapshot: Snapshot | null;
  /** The latest tick; null before the first one. */
  readonly now: number | null;
  /** True while a write runs. */
  readonly writing: boolean;
  readonly errorText: string;
  readonly statusText: string;
}

export const SAVED = 'Saved.';
export const NOTHING_COUNTED = 'Less than a minute, so nothing was counted.';
export const LIVE_UPDATES_UNAVAILABLE = 'Live updates unavailable: ';
export const CONFLICT_MERGED = 'Conflict merged.';
export const CONFLICT_DISCARDED = 'Conflict copy discarded.';

export function countedText(minutes: number): string {
  if (minutes === 0) return NOTHING_COUNTED;
  return `Counted ${minutes} whole ${minutes === 1 ? 'minute' : 'minutes'} of focus.`;
}

/** The success text of a saved preferences record; `machine` is "Mac" or "PC". */
export function preferencesSavedText(machine: string): string {
  return `${machine} preferences saved.`;
}

/** The question asked before merging a conflict copy. */
export function mergeQuestion(conflict: Conflict): string {
  return (
    `Merge “${conflict.file}” into “${conflict.canonical}”? Conflicting values may require ` +
    'manual repair; only a successful merge resolves the copy.'
  );
}

/** The question asked before discarding a conflict copy. */
export function discardQuestion(conflict: Conflict): string {
  return (
    `Permanently discard conflict copy “${conflict.file}”? Keep “${conflict.canonical}” ` +
    'unchanged. This cannot be undone.'
  );
}

function isMutationResult(answer: Snapshot | MutationResult): answer is MutationResult {
  return typeof answer === 'object' && answer !== null && 'snapshot' in answer;
}

/**
 * The status text after a successful write: the credited minutes when a focus timer ran before
 * it and the answer counts them, else the answer's own message, else the caller's text.
 */
export function statusAfterWrite(
  answer: Snapshot | MutationResult,
  focusRanBefore: boolean,
  successText?: string,
): string {
  if (isMutationResult(answer)) {
    if (answer.creditedMinutes !== undefined && focusRanBefore) {
      return countedText(answer.creditedMinutes);
    }
    if (typeof answer.message === 'string' && answer.message !== '') return answer.message;
  }
  return successText !== undefined && successText !== '' ? successText : SAVED;
}

/** True when the snapshot lists any problem; writes are paused then. */
export function hasIssues(snapshot: Snapshot | null): boolean {
  return snapshot !== null && snapshot.issues.length > 0;
}

export class ShellSequencer {
  private current: SequencerState = {
    snapshot: null,
    now: null,
    writing: false,
    errorText: '',
    statusText: '',
  };
  private mounted = true;
  private requests = 0;
  private reloadPending = false;
  private settledTimer: number | null = null;
  private stopListening: (() => void) | null = null;

  constructor(
    private readonly client: SequencerClient | null,
    private readonly onChange: (state: SequencerState) => void = () => {},
  ) {}

  get state(): SequencerState {
    return this.current;
  }

  /** Listens for announced changes, then loads the first snapshot. */
  start(): void {
    this.listen();
    void this.load(false);
  }

  /** The page goes away: stop listening and drop every answer still in flight. */
  stop(): void {
    this.mounted = false;
    const stop = this.stopListening;
    this.stopListening = null;
    if (stop !== null) stop();
  }

  /** A tick of the page's clock. */
  setNow(now: number): void {
    this.update({ now });
  }

  /** Asks for the snapshot; only the latest request's answer is shown. */
  async load(clearError: boolean): Promise<void> {
    if (this.client === null) return;
    const request = ++this.requests;
    try {
      const snapshot = await this.client.snapshot();
      if (!this.mounted || request !== this.requests) return;
      // The bridge answers a reload that changed nothing with the snapshot object it gave
      // before: the state stays the same object, so nothing renders again.
      const errorText = clearError ? '' : this.current.errorText;
      if (snapshot === this.current.snapshot && errorText === this.current.errorText) return;
      this.update({ snapshot, errorText });
    } catch (reason) {
      if (!this.mounted || request !== this.requests) return;
      this.update({ errorText: failureText(reason) });
    }
  }

  /** "Refresh data": forgets the settled timer and loads, clearing the error. */
  refresh(): Promise<void> {
    this.settledTimer = null;
    return this.load(true);
  }

  /**
   * Runs one write. Answers false at once while another runs (the second is dropped), else
   * true when the action succeeded. Every load still in flight becomes stale.
   */
  async write(
    action: () => Promise<Snapshot | MutationResult>,
    successText?: string,
  ): Promise<boolean> {
    if (this.current.writing) return false;
    this.requests++;
    const focusRanBefore = this.current.snapshot?.focus.state?.type === 'focus';
    this.update({ writing: true, errorText: '', statusText: '' });
    let succeeded = false;
    try {
      const answer = await action();
      if (this.mounted) {
        this.requests++;
        const snapshot = isMutationResult(answer) ? answer.snapshot : answer;
        this.current = { ...this.current, snapshot };
        this.current = {
          ...this.current,
          statusText: statusAfterWrite(answer, focusRanBefore, successText),
        };
      }
      succeeded = true;
    } catch (reason) {
      if (this.mounted) this.current = { ...this.current, errorText: failureText(reason) };
    }
    if (this.mounted) {
      this.update({ writing: false });
      if (this.reloadPending) {
        this.reloadPending = false;
        void this.load(false);
      }
    } else {
      this.current = { ...this.current, writing: false };
    }
    return succeeded;
  }

  run(operation: Operation): Promise<boolean> {
    const client = this.client;
    if (client === null) return Promise.resolve(false);
    return this.write(() => client.mutate(operation));
  }

  savePreferences(preferences: Preferences, successText: string): Promise<boolean> {
    const client = this.client;
    if (client === null) return Promise.resolve(false);
    return this.write(() => client.setPreferences(preferences), successText);
  }

  resolveConflict(file: string, action: 'merge' | 'discard'): Promise<boolean> {
    const client = this.client;
    if (client === null) return Promise.resolve(false);
    return this.write(
      () => client.resolveConflict(file, action),
      action === 'merge' ? CONFLICT_MERGED : CONFLICT_DISCARDED,
    );
  }

  /** Shows a failure that happened outside a write (a confirmation that could not be asked). */
  fail(text: string): void {
    if (this.mounted) this.update({ errorText: text });
  }

  dismissError(): void {
    this.update({ errorText: '' });
  }

  dismissStatus(): void {
    this.update({ statusText: '' });
  }

  private listen(): void {
    const client = this.client;
    if (client === null) return;
    const failed = (reason: unknown): void => {
      if (this.mounted) this.update({ errorText: LIVE_UPDATES_UNAVAILABLE + failureText(reason) });
    };
    let pending: Promise<() => void>;
    try {
      pending = Promise.resolve(client.subscribe(() => this.changed()));
    } catch (reason) {
      pending = Promise.reject(reason);
    }
    pending.then((stop) => {
      if (this.mounted) this.stopListening = stop;
      else stop();
    }, failed);
  }

  private changed(): void {
    if (!this.mounted) return;
    if (this.current.writing) this.reloadPending = true;
    else void this.load(false);
  }

  private update(change: Partial<SequencerState>): void {
    this.current = { ...this.current, ...change };
    if (!this.mounted) return;
    this.onChange(this.current);
    this.settle();
  }

  // A running timer whose end has passed is settled once, never during a write and never
  // while the snapshot lists an issue (writes are paused then).
  private settle(): void {
    const { snapshot, now, writing } = this.current;
    if (!this.mounted || snapshot === null || now === null || writing) return;
    const timer = snapshot.focus.state;
    if (timer === null || hasIssues(snapshot) || now < timer.end) return;
    if (timer.start === this.settledTimer) return;
    this.settledTimer = timer.start;
    void this.run({ kind: 'settle_timer' });
  }
}
