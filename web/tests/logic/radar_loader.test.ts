import { describe, expect, test } from 'vitest';

import type { RadarConfig } from '../../src/logic/model';
import { RadarLoader, type RadarLoaderState } from '../../src/logic/radar_loader';
import type {
  GoogleStatus, RadarCalendars, RadarClient, RadarItems, RadarStatus,
} from '../../src/logic/radar_records';
import { defaultFeatures } from '../../src/logic/records';
import { loaderKey } from '../../src/logic/views/radar_view';

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

/** Lets every settled promise run its handlers. */
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const STATUS: RadarStatus = { supported: true, events: 'fullAccess', reminders: 'fullAccess', google: false, googleSupported: true };

function answer(name: string, error: string | null = null): RadarItems {
  return {
    items: [{ id: name, title: name, date: 0, allDay: false, source: 'Work', kind: 'event' }],
    status: STATUS, refreshedAt: 0, error,
  };
}

/** A client whose every answer the test gives by hand. */
class FakeClient implements RadarClient {
  readonly itemCalls: { force: boolean; answer: Deferred<RadarItems> }[] = [];
  readonly subscriptions: { handler: () => void; answer: Deferred<() => void> }[] = [];
  readonly accessCalls: Deferred<RadarStatus>[] = [];

  items(refresh = false): Promise<RadarItems> {
    const answer = deferred<RadarItems>();
    this.itemCalls.push({ force: refresh, answer });
    return answer.promise;
  }

  subscribe(handler: () => void): Promise<() => void> {
    const answer = deferred<() => void>();
    this.subscriptions.push({ handler, answer });
    return answer.promise;
  }

  requestAccess(): Promise<RadarStatus> {
    const answer = deferred<RadarStatus>();
    this.accessCalls.push(answer);
    return answer.promise;
  }

  status(): Promise<RadarStatus> {
    return Promise.reject(new Error('not used'));
  }

  calendars(): Promise<RadarCalendars> {
    return Promise.reject(new Error('not used'));
  }

  googleStatus(): Promise<GoogleStatus> {
    return Promise.reject(new Error('not used'));
  }

  googleConnect(): Promise<GoogleStatus> {
    return Promise.reject(new Error('not used'));
  }

  googleDisconnect(): Promise<GoogleStatus> {
    return Promise.reject(new Error('not used'));
  }

  /** The n-th items call (from 0). */
  call(n: number) {
    const call = this.itemCalls[n];
    if (call === undefined) throw new Error(`no items call ${n}`);
    return call;
  }
}

function setup() {
  const client = new FakeClient();
  const states: RadarLoaderState[] = [];
  const loader = new RadarLoader(client, (state) => states.push(state));
  return { client, loader, states };
}

describe('reading', () => {
  test('it starts empty and loading, and the first key reads without force', async () => {
    const { client, loader } = setup();
    expect(loader.state).toEqual({ data: null, error: '', loading: true });
    loader.follow('k');
    expect(client.itemCalls.map((c) => c.force)).toEqual([false]);
    client.call(0).answer.resolve(answer('A'));
    await settle();
    expect(loader.state).toEqual({ data: answer('A'), error: '', loading: false });
  });

  test('only the five values of the key read again', () => {
    const { client, loader } = setup();
    const base = defaultFeatures().radar;
    const follow = (change: Partial<RadarConfig>) => loader.follow(loaderKey({ ...base, ...change }));
    follow({});
    follow({ keywords: ['exam'] });
    follow({ keywords: ['exam'], dueAlerts: !base.dueAlerts, alertTime: '06:15' });
    expect(client.itemCalls).toHaveLength(1);
    follow({ daysAhead: base.daysAhead + 1 });
    expect(client.itemCalls).toHaveLength(2);
    follow({ daysAhead: base.daysAhead + 1, keywords: ['due'] });
    expect(client.itemCalls).toHaveLength(2);
    follow({ daysAhead: base.daysAhead + 1, calendars: ['Work'] });
    expect(client.itemCalls.map((c) => c.force)).toEqual([false, false, false]);
  });

  test.each([
    ['the later answer comes first', [1, 0]],
    ['the answers come in order', [0, 1]],
  ])('of two refreshes only the later counts when %s', async (_name, order) => {
    const { client, loader } = setup();
    loader.refresh(false);
    loader.refresh(true);
    expect(client.itemCalls.map((c) => c.force)).toEqual([false, true]);
    const answers = [answer('old'), answer('new')];
    for (const n of order) {
      client.call(n!).answer.resolve(answers[n!]!);
      await settle();
    }
    expect(loader.state).toEqual({ data: answer('new'), error: '', loading: false });
  });

  test('an older answer arriving alone leaves the newer request loading', async () => {
    const { client, loader } = setup();
    loader.refresh(false);
    loader.refresh(false);
    client.call(0).answer.resolve(answer('old', 'old failure'));
    await settle();
    expect(loader.state).toEqual({ data: null, error: '', loading: true });
  });

  test('an older failure after a newer answer is dropped', async () => {
    const { client, loader } = setup();
    loader.refresh(false);
    loader.refresh(false);
    client.call(1).answer.resolve(answer('new'));
    await settle();
    client.call(0).answer.reject(new Error('late failure'));
    await settle();
    expect(loader.state).toEqual({ data: answer('new'), error: '', loading: false });
  });

  test('the data stays while a new request runs and when it fails', async () => {
    const { client, loader } = setup();
    loader.refresh(false);
    client.call(0).answer.resolve(answer('A'));
    await settle();
    loader.refresh(true);
    expect(loader.state).toEqual({ data: answer('A'), error: '', loading: true });
    client.call(1).answer.reject(new Error('The calendar service stopped.'));
    await settle();
    expect(loader.state).toEqual({ data: answer('A'), error: 'The calendar service stopped.', loading: false });
  });

  test('an answer\'s own error shows with its items, and the next clean answer clears it', async () => {
    const { client, loader } = setup();
    loader.refresh(false);
    client.call(0).answer.resolve(answer('A', 'Google did not answer.'));
    await settle();
    expect(loader.state).toEqual({ data: answer('A', 'Google did not answer.'), error: 'Google did not answer.', loading: false });
    loader.refresh(false);
    client.call(1).answer.resolve(answer('B'));
    await settle();
    expect(loader.state).toEqual({ data: answer('B'), error: '', loading: false });
  });

  test.each<[string, unknown, string]>([
    ['an Error', new Error('Access was refused.'), 'Access was refused.'],
    ['a thrown text', 'The shell is busy.', 'The shell is busy.'],
    ['an empty thrown text', '', ''],
    ['an object', { code: 7 }, 'Something went wrong.'],
    ['nothing', undefined, 'Something went wrong.'],
    ['a number', 404, 'Something went wrong.'],
  ])('a failure with %s', async (_name, reason, text) => {
    const { client, loader } = setup();
    loader.refresh(false);
    client.call(0).answer.reject(reason);
    await settle();
    expect(loader.state).toEqual({ data: null, error: text, loading: false });
  });
});

describe('the radar event', () => {
  test('each event reads again without force, and stopping unsubscribes', async () => {
    const { client, loader } = setup();
    loader.start();
    expect(client.subscriptions).toHaveLength(1);
    let unsubscribed = 0;
    client.subscriptions[0]!.answer.resolve(() => { unsubscribed += 1; });
    await settle();
    client.subscriptions[0]!.handler();
    client.subscriptions[0]!.handler();
    expect(client.itemCalls.map((c) => c.force)).toEqual([false, false]);
    loader.stop();
    expect(unsubscribed).toBe(1);
    // An event that slips through after the stop reads nothing.
    client.subscriptions[0]!.handler();
    expect(client.itemCalls).toHaveLength(2);
  });

  test('a subscription that resolves after the stop is undone at once', async () => {
    const { client, loader } = setup();
    loader.start();
    loader.stop();
    let unsubscribed = 0;
    client.subscriptions[0]!.answer.resolve(() => { unsubscribed += 1; });
    await settle();
    expect(unsubscribed).toBe(1);
  });

  test('a failed subscription is ignored', async () => {
    const { client, loader, states } = setup();
    loader.start();
    client.subscriptions[0]!.answer.reject(new Error('no bridge'));
    await settle();
    expect(states).toEqual([]);
    expect(loader.state).toEqual({ data: null, error: '', loading: true });
  });
});

describe('asking for access', () => {
  test('a granted request reads again with force', async () => {
    const { client, loader } = setup();
    const done = loader.requestAccess();
    client.accessCalls[0]!.resolve(STATUS);
    await done;
    expect(client.itemCalls.map((c) => c.force)).toEqual([true]);
  });

  test('a failed request shows its text until the forced read replaces it', async () => {
    const { client, loader, states } = setup();
    loader.refresh(false);
    client.call(0).answer.resolve(answer('A'));
    await settle();
    const done = loader.requestAccess();
    client.accessCalls[0]!.reject(new Error('The prompt could not open.'));
    await done;
    expect(states.some((s) => s.error === 'The prompt could not open.')).toBe(true);
    expect(client.itemCalls.map((c) => c.force)).toEqual([false, true]);
    expect(loader.state).toEqual({ data: answer('A'), error: 'The prompt could not open.', loading: true });
    client.call(1).answer.resolve(answer('B'));
    await settle();
    expect(loader.state).toEqual({ data: answer('B'), error: '', loading: false });
  });

  test('a failed request whose forced read fails too shows the read\'s failure', async () => {
    const { client, loader } = setup();
    const done = loader.requestAccess();
    client.accessCalls[0]!.reject('denied');
    await done;
    client.call(0).answer.reject(new Error('Could not reach the store.'));
    await settle();
    expect(loader.state).toEqual({ data: null, error: 'Could not reach the store.', loading: false });
  });
});

describe('stopping', () => {
  test('pending answers and failures land nowhere', async () => {
    const { client, loader, states } = setup();
    loader.refresh(false);
    loader.refresh(false);
    const seen = states.length;
    loader.stop();
    client.call(1).answer.resolve(answer('A'));
    client.call(0).answer.reject(new Error('late'));
    await settle();
    expect(states).toHaveLength(seen);
    expect(loader.state.data).toBeNull();
  });

  test('nothing reads after the stop, not even after a failed access request', async () => {
    const { client, loader, states } = setup();
    const done = loader.requestAccess();
    loader.stop();
    client.accessCalls[0]!.reject(new Error('late'));
    await done;
    loader.refresh(true);
    loader.follow('k');
    expect(client.itemCalls).toHaveLength(0);
    expect(states).toEqual([]);
  });
});
