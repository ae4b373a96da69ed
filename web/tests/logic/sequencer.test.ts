import { describe, expect, test } from 'vitest';

import { GENERIC_FAILURE } from '../../src/logic/failure_text';
import type {
  MutationResult,
  Operation,
  Preferences,
  Snapshot,
  TimerState,
} from '../../src/logic/model';
import {
  ShellSequencer,
  discardQuestion,
  mergeQuestion,
  preferencesSavedText,
  statusAfterWrite,
  type SequencerClient,
  type SequencerState,
} from '../../src/logic/sequencer';

// ---- Fixtures ----

function snapshot(
  tag: string,
  options: { timer?: TimerState | null; issues?: number } = {},
): Snapshot {
  return {
    // The tag tells answers apart; the sequencer never looks inside the settings.
    settings: { tag } as unknown as Snapshot['settings'],
    dailyLog: {},
    focus: { state: options.timer ?? null, days: {} },
    sleep: { wakes: {}, beds: {}, plan: null },
    spaces: { version: 1, main: { name: 'Personal', color: '#58a6ff', subtasks: {} }, spaces: [], focus: {} },
    spaceLogs: {},
    preferences: {} as Preferences,
    issues: Array.from({ length: options.issues ?? 0 }, (_, i) => ({
      file: `runtime:source${i}`,
      message: 'broken',
    })),
    conflicts: [],
  };
}

const tagOf = (state: SequencerState): string | null =>
  state.snapshot === null ? null : (state.snapshot.settings as unknown as { tag: string }).tag;

const focusTimer = (start: number, minutes = 25): TimerState => ({
  type: 'focus',
  minutes,
  start,
  end: start + minutes * 60_000,
});

interface Pending<T> {
  resolve(value: T): void;
  reject(reason: unknown): void;
}

/** A client whose every answer the test gives by hand, in any order. */
class FakeClient implements SequencerClient {
  loads: Pending<Snapshot>[] = [];
  mutations: { operation: Operation; answer: Pending<MutationResult> }[] = [];
  preferences: Pending<Snapshot>[] = [];
  conflicts: { file: string; action: string; answer: Pending<Snapshot> }[] = [];
  handler: (() => void) | null = null;
  unsubscribed = 0;
  subscribeFailure: unknown = null;

  private held<T>(list: Pending<T>[]): Promise<T> {
    return new Promise<T>((resolve, reject) => list.push({ resolve, reject }));
  }

  snapshot(): Promise<Snapshot> {
    return this.held(this.loads);
  }

  mutate(operation: Operation): Promise<MutationResult> {
    return new Promise((resolve, reject) =>
      this.mutations.push({ operation, answer: { resolve, reject } }),
    );
  }

  setPreferences(): Promise<Snapshot> {
    return this.held(this.preferences);
  }

  resolveConflict(file: string, action: 'merge' | 'discard'): Promise<Snapshot> {
    return new Promise((resolve, reject) =>
      this.conflicts.push({ file, action, answer: { resolve, reject } }),
    );
  }

  subscribe(handler: () => void): Promise<() => void> {
    if (this.subscribeFailure !== null) return Promise.reject(this.subscribeFailure);
    this.handler = handler;
    return Promise.resolve(() => {
      this.unsubscribed++;
    });
  }

  announce(): void {
    this.handler?.();
  }
}

// Lets every settled promise run its continuations.
const flush = async (): Promise<void> => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

async function started(first = snapshot('first')) {
  const client = new FakeClient();
  const changes: SequencerState[] = [];
  const sequencer = new ShellSequencer(client, (state) => changes.push(state));
  sequencer.start();
  await flush();
  client.loads.shift()?.resolve(first);
  await flush();
  return { client, sequencer, changes };
}

// ---- One write at a time ----

describe('writes', () => {
  test('a second write while one runs answers false and sends nothing', async () => {
    const { client, sequencer } = await started();
    const first = sequencer.run({ kind: 'stop_timer' });
    expect(sequencer.state.writing).toBe(true);
    await expect(sequencer.run({ kind: 'start_plan' })).resolves.toBe(false);
    expect(client.mutations.map((m) => m.operation.kind)).toEqual(['stop_timer']);

    client.mutations[0]?.answer.resolve({ snapshot: snapshot('after') });
    await expect(first).resolves.toBe(true);
    expect(sequencer.state.writing).toBe(false);
    expect(tagOf(sequencer.state)).toBe('after');
    // Once the first has ended the next write goes through.
    void sequencer.run({ kind: 'start_plan' });
    expect(client.mutations).toHaveLength(2);
  });

  test('a write clears the error and status texts when it starts', async () => {
    const { client, sequencer } = await started();
    void sequencer.run({ kind: 'stop_plan' });
    client.mutations[0]?.answer.reject(new Error('No plan runs.'));
    await flush();
    expect(sequencer.state.errorText).toBe('No plan runs.');
    void sequencer.run({ kind: 'stop_plan' });
    expect(sequencer.state.errorText).toBe('');
    client.mutations[1]?.answer.resolve({ snapshot: snapshot('ok') });
    await flush();
    expect(sequencer.state.statusText).toBe('Saved.');
    void sequencer.run({ kind: 'stop_plan' });
    expect(sequencer.state.statusText).toBe('');
  });

  test.each([
    ['an Error', new Error('Future days cannot be edited.'), 'Future days cannot be edited.'],
    ['a plain text', 'Command “mutate”: argument “operation” is missing', 'Command “mutate”: argument “operation” is missing'],
    ['anything else', { code: 7 }, GENERIC_FAILURE],
    ['nothing', undefined, GENERIC_FAILURE],
  ])('a failed write with %s shows its text and answers false', async (_, reason, text) => {
    const { client, sequencer } = await started();
    const done = sequencer.run({ kind: 'clear_sleep' });
    client.mutations[0]?.answer.reject(reason);
    await expect(done).resolves.toBe(false);
    expect(sequencer.state).toMatchObject({ errorText: text, statusText: '', writing: false });
    expect(tagOf(sequencer.state)).toBe('first');
  });

  test('preferences and conflicts go through the same discipline with their texts', async () => {
    const { client, sequencer } = await started();
    const saved = sequencer.savePreferences({} as Preferences, preferencesSavedText('PC'));
    await expect(sequencer.resolveConflict('focus-timer 2.json', 'merge')).resolves.toBe(false);
    client.preferences[0]?.resolve(snapshot('themed'));
    await expect(saved).resolves.toBe(true);
    expect(sequencer.state.statusText).toBe('PC preferences saved.');
    expect(tagOf(sequencer.state)).toBe('themed');

    for (const [action, text] of [
      ['merge', 'Conflict merged.'],
      ['discard', 'Conflict copy discarded.'],
    ] as const) {
      const done = sequencer.resolveConflict('focus-timer 2.json', action);
      const call = client.conflicts.at(-1);
      expect(call).toMatchObject({ file: 'focus-timer 2.json', action });
      call?.answer.resolve(snapshot(action));
      await expect(done).resolves.toBe(true);
      expect(sequencer.state.statusText).toBe(text);
    }
  });
});

// ---- Status texts ----

describe('status after a write', () => {
  const result = (extra: Partial<MutationResult>): MutationResult => ({
    snapshot: snapshot('x'),
    ...extra,
  });
  test.each([
    ['stopped after 30 s', result({ creditedMinutes: 0 }), true, undefined, 'Less than a minute, so nothing was counted.'],
    ['stopped after one minute', result({ creditedMinutes: 1 }), true, undefined, 'Counted 1 whole minute of focus.'],
    ['stopped after 25 minutes', result({ creditedMinutes: 25 }), true, undefined, 'Counted 25 whole minutes of focus.'],
    ['a break stopped, with a message', result({ creditedMinutes: 0, message: 'Break ended.' }), false, undefined, 'Break ended.'],
    ['a break stopped, no message', result({ creditedMinutes: 0 }), false, undefined, 'Saved.'],
    ['an empty message', result({ message: '' }), false, 'Done.', 'Done.'],
    ['a message wins over the success text', result({ message: 'Renamed.' }), false, 'Done.', 'Renamed.'],
    ['a snapshot with a success text', snapshot('y'), false, 'PC preferences saved.', 'PC preferences saved.'],
    ['a snapshot alone', snapshot('y'), true, undefined, 'Saved.'],
  ])('%s', (_, answer, focusRan, successText, expected) => {
    expect(statusAfterWrite(answer, focusRan, successText)).toBe(expected);
  });

  test('credited minutes count only when a focus timer ran before the write', async () => {
    const { client, sequencer } = await started(snapshot('running', { timer: focusTimer(0) }));
    void sequencer.run({ kind: 'stop_timer' });
    client.mutations[0]?.answer.resolve({ snapshot: snapshot('stopped'), creditedMinutes: 25 });
    await flush();
    expect(sequencer.state.statusText).toBe('Counted 25 whole minutes of focus.');
  });

  test.each([
    ['Mac', 'Mac preferences saved.'],
    ['PC', 'PC preferences saved.'],
  ])('preferences saved on a %s', (machine, text) => {
    expect(preferencesSavedText(machine)).toBe(text);
  });

  test('the conflict questions quote both files', () => {
    const conflict = { file: 'sleep-data 2.json', canonical: 'sleep-data.json' };
    expect(mergeQuestion(conflict)).toBe(
      'Merge “sleep-data 2.json” into “sleep-data.json”? Conflicting values may require manual repair; only a successful merge resolves the copy.',
    );
    expect(discardQuestion(conflict)).toBe(
      'Permanently discard conflict copy “sleep-data 2.json”? Keep “sleep-data.json” unchanged. This cannot be undone.',
    );
  });
});

// ---- Loads and announced changes ----

describe('loads', () => {
  test('a change announced during a write reloads once after it', async () => {
    const { client, sequencer } = await started();
    void sequencer.run({ kind: 'start_plan' });
    client.announce();
    client.announce();
    expect(client.loads).toHaveLength(0);
    client.mutations[0]?.answer.resolve({ snapshot: snapshot('written') });
    await flush();
    expect(client.loads).toHaveLength(1);
    client.loads[0]?.resolve(snapshot('reloaded'));
    await flush();
    expect(tagOf(sequencer.state)).toBe('reloaded');
    // Nothing more is pending.
    expect(client.loads).toHaveLength(1);
  });

  test('a failed write still reloads when a change was announced meanwhile', async () => {
    const { client, sequencer } = await started();
    void sequencer.run({ kind: 'start_plan' });
    client.announce();
    client.mutations[0]?.answer.reject(new Error('Log a wake time before starting a plan.'));
    await flush();
    expect(client.loads).toHaveLength(1);
    client.loads[0]?.resolve(snapshot('reloaded'));
    await flush();
    // The reload keeps the write's error.
    expect(sequencer.state.errorText).toBe('Log a wake time before starting a plan.');
  });

  test('a change announced while no write runs loads at once', async () => {
    const { client, sequencer } = await started();
    client.announce();
    expect(client.loads).toHaveLength(1);
    client.loads[0]?.resolve(snapshot('changed'));
    await flush();
    expect(tagOf(sequencer.state)).toBe('changed');
  });

  test('a reload answering the same snapshot object keeps the state; an error to clear does not', async () => {
    const first = snapshot('first');
    const { client, sequencer, changes } = await started(first);
    const state = sequencer.state;
    const seen = changes.length;
    client.announce();
    client.loads[0]?.resolve(first);
    await flush();
    expect(sequencer.state).toBe(state);
    expect(changes).toHaveLength(seen);

    sequencer.fail('Could not ask.');
    void sequencer.refresh();
    client.loads[1]?.resolve(first);
    await flush();
    expect(sequencer.state).toMatchObject({ snapshot: first, errorText: '' });
    // A different object with the same content is shown: only identity says "unchanged".
    const copy = snapshot('first');
    client.announce();
    client.loads[2]?.resolve(copy);
    await flush();
    expect(sequencer.state.snapshot).toBe(copy);
  });

  test('a load started before a write and answered after it is dropped', async () => {
    const { client, sequencer } = await started();
    client.announce();
    void sequencer.run({ kind: 'stop_plan' });
    client.mutations[0]?.answer.resolve({ snapshot: snapshot('written') });
    await flush();
    client.loads[0]?.resolve(snapshot('stale'));
    await flush();
    expect(tagOf(sequencer.state)).toBe('written');
  });

  test('of two overlapping loads only the later one counts, failures included', async () => {
    const { client, sequencer } = await started();
    client.announce();
    client.announce();
    client.loads[1]?.resolve(snapshot('newer'));
    await flush();
    client.loads[0]?.resolve(snapshot('older'));
    client.loads[0]?.reject(new Error('late'));
    await flush();
    expect(tagOf(sequencer.state)).toBe('newer');
    expect(sequencer.state.errorText).toBe('');
  });

  test('a failed load shows its text; refresh clears it when the load succeeds', async () => {
    const client = new FakeClient();
    const sequencer = new ShellSequencer(client);
    sequencer.start();
    await flush();
    client.loads[0]?.reject('Data folder does not exist');
    await flush();
    expect(sequencer.state).toMatchObject({ snapshot: null, errorText: 'Data folder does not exist' });
    // An announced change keeps the error text.
    client.announce();
    client.loads[1]?.resolve(snapshot('back'));
    await flush();
    expect(sequencer.state.errorText).toBe('Data folder does not exist');
    void sequencer.refresh();
    client.loads[2]?.resolve(snapshot('fresh'));
    await flush();
    expect(sequencer.state.errorText).toBe('');
  });

  test('a failed subscription says live updates are unavailable', async () => {
    const client = new FakeClient();
    client.subscribeFailure = new Error('no event stream');
    const sequencer = new ShellSequencer(client);
    sequencer.start();
    await flush();
    expect(sequencer.state.errorText).toBe('Live updates unavailable: no event stream');
  });

  test('after stop nothing in flight is shown and listening ends', async () => {
    const { client, sequencer, changes } = await started();
    client.announce();
    const write = sequencer.run({ kind: 'stop_plan' });
    sequencer.stop();
    const seen = changes.length;
    client.loads[0]?.resolve(snapshot('late load'));
    client.mutations[0]?.answer.resolve({ snapshot: snapshot('late write') });
    await write;
    expect(changes).toHaveLength(seen);
    expect(tagOf(sequencer.state)).toBe('first');
    expect(client.unsubscribed).toBe(1);
  });

  test('without a client nothing is asked and writes answer false', async () => {
    const sequencer = new ShellSequencer(null);
    sequencer.start();
    await expect(sequencer.run({ kind: 'stop_timer' })).resolves.toBe(false);
    expect(sequencer.state.snapshot).toBeNull();
  });
});

// ---- Settling a finished timer ----

describe('settle', () => {
  const start = Date.UTC(2026, 3, 24, 8, 0);
  const end = start + 25 * 60_000;
  const settles = (client: FakeClient) =>
    client.mutations.filter((m) => m.operation.kind === 'settle_timer').length;

  test('a timer that runs out is settled exactly once', async () => {
    const { client, sequencer } = await started(snapshot('running', { timer: focusTimer(start) }));
    sequencer.setNow(end - 1000);
    expect(settles(client)).toBe(0);
    sequencer.setNow(end);
    expect(settles(client)).toBe(1);
    sequencer.setNow(end + 1000);
    expect(settles(client)).toBe(1);
    // The answer still shows the timer (another window raced it): no second settle.
    client.mutations[0]?.answer.resolve({
      snapshot: snapshot('still running', { timer: focusTimer(start) }),
      creditedMinutes: 25,
    });
    await flush();
    sequencer.setNow(end + 2000);
    expect(settles(client)).toBe(1);
    expect(sequencer.state.statusText).toBe('Counted 25 whole minutes of focus.');
  });

  test('"Refresh data" forgets the settled timer', async () => {
    const { client, sequencer } = await started(snapshot('running', { timer: focusTimer(start) }));
    sequencer.setNow(end);
    client.mutations[0]?.answer.reject(new Error('Disk full'));
    await flush();
    sequencer.setNow(end + 1000);
    expect(settles(client)).toBe(1);
    void sequencer.refresh();
    client.loads.at(-1)?.resolve(snapshot('running', { timer: focusTimer(start) }));
    await flush();
    expect(settles(client)).toBe(2);
  });

  test('no settle while the snapshot lists an issue', async () => {
    const { client, sequencer } = await started(
      snapshot('broken', { timer: focusTimer(start), issues: 1 }),
    );
    sequencer.setNow(end + 60_000);
    expect(settles(client)).toBe(0);
    // Once the issue is gone the timer is settled.
    client.announce();
    client.loads[0]?.resolve(snapshot('repaired', { timer: focusTimer(start) }));
    await flush();
    expect(settles(client)).toBe(1);
  });

  test('no settle while a write runs; it follows the write', async () => {
    const { client, sequencer } = await started(snapshot('running', { timer: focusTimer(start) }));
    void sequencer.run({ kind: 'log_sleep', entry: 'wake', timestamp: start });
    sequencer.setNow(end);
    expect(settles(client)).toBe(0);
    client.mutations[0]?.answer.resolve({ snapshot: snapshot('logged', { timer: focusTimer(start) }) });
    await flush();
    expect(settles(client)).toBe(1);
  });

  test('a new timer is settled again; a break too', async () => {
    const breakTimer: TimerState = { type: 'break', minutes: 5, start: end, end: end + 300_000 };
    const { client, sequencer } = await started(snapshot('running', { timer: focusTimer(start) }));
    sequencer.setNow(end);
    client.mutations[0]?.answer.resolve({ snapshot: snapshot('break', { timer: breakTimer }) });
    await flush();
    sequencer.setNow(end + 300_000);
    expect(settles(client)).toBe(2);
  });

  test('nothing is settled before the first tick', async () => {
    const { client } = await started(snapshot('running', { timer: focusTimer(0) }));
    expect(settles(client)).toBe(0);
  });
});
