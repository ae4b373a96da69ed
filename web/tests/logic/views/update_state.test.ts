import { describe, expect, test, vi } from 'vitest';

import {
  canRestart, checkFailureMessage, createUpdateState, isRunning, progressText, releaseDate,
  statusLine, updateStateFor, versionLine, type UpdateInfo, type UpdateProgress, type UpdateSource,
  type UpdateStatus,
} from '../../../src/logic/views/update_state';
import { deferred } from '../../backend/fake_bridge';

const FOUND: UpdateInfo = { version: '0.5.0', notes: 'Faster start.\n', date: '2026-05-01T10:00:00Z' };

/** A source whose every answer the test settles by hand. */
function heldSource() {
  const checks: ReturnType<typeof deferred<UpdateInfo | null>>[] = [];
  const installs: { done: ReturnType<typeof deferred<void>>; report: (p: UpdateProgress) => void }[] = [];
  const restarts: ReturnType<typeof deferred<void>>[] = [];
  const source: UpdateSource = {
    check: () => {
      const next = deferred<UpdateInfo | null>();
      checks.push(next);
      return next.promise;
    },
    downloadAndInstall: (report) => {
      const done = deferred<void>();
      installs.push({ done, report });
      return done.promise;
    },
    restart: () => {
      const next = deferred<void>();
      restarts.push(next);
      return next.promise;
    },
  };
  return { source, checks, installs, restarts };
}

const settle = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
};

function watched(source: UpdateSource) {
  const warn = vi.fn();
  const store = createUpdateState(source, 'linux', warn);
  const seen: UpdateStatus[] = [];
  store.subscribe(() => seen.push(store.getState()));
  return { store, warn, seen, kinds: () => seen.map((s) => s.kind) };
}

describe('UpdateState', () => {
  test('idle, checking, downloading with each report, ready, restarting', async () => {
    const held = heldSource();
    const { store, kinds, warn } = watched(held.source);
    expect(store.getState()).toEqual({ kind: 'idle' });

    const checked = store.check();
    expect(store.getState()).toEqual({ kind: 'checking' });
    // Ignored while running: no second check reaches the updater.
    void store.check();
    expect(held.checks).toHaveLength(1);

    held.checks[0]?.resolve(FOUND);
    await settle();
    expect(store.getState()).toEqual({ kind: 'downloading', info: FOUND, progress: null });
    held.installs[0]?.report({ downloaded: 0, total: 4096 });
    held.installs[0]?.report({ downloaded: 2048, total: 4096 });
    expect(store.getState()).toEqual({ kind: 'downloading', info: FOUND, progress: { downloaded: 2048, total: 4096 } });
    held.installs[0]?.done.resolve();
    await checked;
    expect(store.getState()).toEqual({ kind: 'ready', info: FOUND });
    expect(canRestart(store.getState())).toBe(true);

    const restarted = store.restart();
    expect(store.getState()).toEqual({ kind: 'restarting', info: FOUND });
    expect(isRunning(store.getState())).toBe(true);
    held.restarts[0]?.resolve();
    await restarted;
    expect(kinds()).toEqual(['checking', 'downloading', 'downloading', 'downloading', 'ready', 'restarting']);
    expect(warn).not.toHaveBeenCalled();
  });

  test('no update: current, and a later check may run again', async () => {
    const held = heldSource();
    const { store } = watched(held.source);
    const first = store.check();
    held.checks[0]?.resolve(null);
    await first;
    expect(store.getState()).toEqual({ kind: 'current' });
    void store.check();
    expect(store.getState().kind).toBe('checking');
    expect(held.checks).toHaveLength(2);
  });

  test('a failed check: error with retry "check", the raw error only in the console', async () => {
    const held = heldSource();
    const { store, warn } = watched(held.source);
    const checked = store.check();
    const raw = new Error('error sending request for URL (https://example.invalid/latest.json): operation timed out');
    held.checks[0]?.reject(raw);
    await checked;
    expect(store.getState()).toEqual({
      kind: 'error',
      message: 'Could not check for updates. Make sure you are online, then try again.',
      retry: 'check',
      info: null,
    });
    expect(canRestart(store.getState())).toBe(false);
    expect(warn).toHaveBeenCalledWith('Update check failed', raw);
    // Restart is refused without an update.
    await store.restart();
    expect(held.restarts).toHaveLength(0);
  });

  test('a failed download keeps the update and promises nothing changed', async () => {
    const held = heldSource();
    const { store, warn } = watched(held.source);
    const checked = store.check();
    held.checks[0]?.resolve(FOUND);
    await settle();
    held.installs[0]?.done.reject(new Error('signature mismatch'));
    await checked;
    expect(store.getState()).toEqual({
      kind: 'error',
      message: 'Could not download or install Orvane 0.5.0. Nothing was changed; try again in a moment.',
      retry: 'check',
      info: FOUND,
    });
    expect(warn).toHaveBeenCalledWith('Update download or install failed', new Error('signature mismatch'));
    await store.restart();
    expect(held.restarts).toHaveLength(0);
  });

  test('a failed restart can be tried again', async () => {
    const held = heldSource();
    const { store, warn } = watched(held.source);
    const checked = store.check();
    held.checks[0]?.resolve(FOUND);
    await settle();
    held.installs[0]?.done.resolve();
    await checked;
    const restarted = store.restart();
    held.restarts[0]?.reject('exec failed');
    await restarted;
    const failed = store.getState();
    expect(failed).toEqual({
      kind: 'error',
      message: 'Orvane 0.5.0 is installed, but it could not restart itself. Try Restart now again, or quit and reopen Orvane to finish updating.',
      retry: 'restart',
      info: FOUND,
    });
    expect(warn).toHaveBeenCalledWith('Restart failed', 'exec failed');
    expect(canRestart(failed)).toBe(true);
    void store.restart();
    expect(store.getState()).toEqual({ kind: 'restarting', info: FOUND });
    expect(held.restarts).toHaveLength(2);
  });

  test('a report arriving after the download ended changes nothing', async () => {
    const held = heldSource();
    const { store } = watched(held.source);
    const checked = store.check();
    held.checks[0]?.resolve(FOUND);
    await settle();
    held.installs[0]?.done.resolve();
    await checked;
    held.installs[0]?.report({ downloaded: 1, total: null });
    expect(store.getState()).toEqual({ kind: 'ready', info: FOUND });
  });

  test('one store per updater, for the page’s life: a new panel sees the running download', async () => {
    const held = heldSource();
    const store = updateStateFor(held.source, 'linux');
    void store.check();
    held.checks[0]?.resolve(FOUND);
    await settle();
    held.installs[0]?.report({ downloaded: 512, total: null });
    // The panel closed and opened again asks for its store anew.
    const again = updateStateFor(held.source, 'linux');
    expect(again).toBe(store);
    expect(again.getState()).toEqual({ kind: 'downloading', info: FOUND, progress: { downloaded: 512, total: null } });
    expect(updateStateFor(heldSource().source, 'linux')).not.toBe(store);
  });

  test('unsubscribing stops the calls', async () => {
    const held = heldSource();
    const store = createUpdateState(held.source, 'linux', () => {});
    const listener = vi.fn();
    const stop = store.subscribe(listener);
    void store.check();
    stop();
    held.checks[0]?.resolve(null);
    await settle();
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe('a failed check’s message', () => {
  const OFFLINE = 'Could not check for updates. Make sure you are online, then try again.';
  const NONE = 'No published update was found.';
  test.each([
    ['Could not fetch a valid release JSON from https://x/latest.json: status 404', 'linux', NONE],
    ['Release Not Found', 'linux', NONE],
    ['ReleaseNotFound', 'linux', NONE],
    ['the platform `linux-x86_64` was not found in the response `platforms` object', 'linux', 'There’s no update published for this PC.'],
    ['None of the fallback platforms were found', 'mac', 'There’s no update published for this Mac.'],
    ['TargetNotFound', 'windows', 'There’s no update published for this PC.'],
    ['error sending request for URL (https://x/latest.json): Connection refused', 'linux', OFFLINE],
    ['The operation TIMED OUT', 'linux', OFFLINE],
    ['Failed to fetch', 'linux', OFFLINE],
    ['DNS lookup failed', 'linux', OFFLINE],
    ['This feature is not built yet.', 'linux', 'Could not check for updates. Try again in a moment.'],
  ] as const)('%s', (text, platform, message) => {
    expect(checkFailureMessage(new Error(text), platform)).toBe(message);
    expect(checkFailureMessage(text, platform)).toBe(message);
  });

  test('an error that is neither text nor Error is read by its text form', () => {
    expect(checkFailureMessage({ toString: () => 'network down' }, 'linux')).toBe(OFFLINE);
    expect(checkFailureMessage(undefined, 'linux')).toBe('Could not check for updates. Try again in a moment.');
  });
});

describe('the panel’s texts', () => {
  test.each([
    [null, 'Starting download…'],
    [{ downloaded: 0, total: null }, '0.0 MB downloaded…'],
    [{ downloaded: 2.5 * 1_048_576, total: null }, '2.5 MB downloaded…'],
    [{ downloaded: 2_621_439, total: null }, '2.5 MB downloaded…'],
    [{ downloaded: 1, total: 3 }, '33%'],
    [{ downloaded: 2, total: 3 }, '67%'],
    [{ downloaded: 5000, total: 4000 }, '100%'],
  ] as const)('progress %j reads "%s"', (progress, text) => {
    expect(progressText(progress)).toBe(text);
  });

  test.each([
    [{ kind: 'idle' }, '0.4.0', ''],
    [{ kind: 'checking' }, '0.4.0', 'Checking for updates…'],
    [{ kind: 'current' }, '0.4.0', 'You’re up to date (v0.4.0).'],
    [{ kind: 'current' }, null, 'You’re up to date.'],
    [{ kind: 'downloading', info: FOUND, progress: null }, '0.4.0', 'Downloading Orvane 0.5.0…'],
    [{ kind: 'ready', info: FOUND }, '0.4.0', 'Orvane 0.5.0 is ready. Restart to finish updating.'],
    [{ kind: 'restarting', info: FOUND }, '0.4.0', 'Restarting…'],
    [{ kind: 'error', message: 'x', retry: 'check', info: null }, '0.4.0', ''],
  ] as const)('status of %j', (state, version, text) => {
    expect(statusLine(state as UpdateStatus, version)).toBe(text);
  });

  test('version line and release date', () => {
    expect(versionLine('0.4.0')).toBe('Version 0.4.0');
    expect(versionLine(null)).toBe('Version unknown');
    expect(releaseDate('2026-05-01T23:30:00Z', 'en-GB')).toBe('2 May 2026');
    expect(releaseDate('soon', 'en-GB')).toBeNull();
    expect(releaseDate(null, 'en-GB')).toBeNull();
  });
});
