import { describe, expect, test } from 'vitest';

import {
  BROWSER_REFUSAL, BUSY_REFUSAL, browserUpdater, desktopUpdater, UNCHECKED_REFUSAL,
  UPDATE_PROGRESS_EVENT, updaterFor, type UpdateProgress,
} from '../../src/backend/updater';
import { deferred, FakeBridge, settle } from './fake_bridge';

describe('the browser Updater', () => {
  test('is unsupported, reports the page version and refuses every action', async () => {
    const updater = browserUpdater();
    expect(updater.supported).toBe(false);
    await expect(updater.version()).resolves.toBe('0.4.0');
    await expect(updater.check()).rejects.toThrow(BROWSER_REFUSAL);
    await expect(updater.downloadAndInstall(() => {})).rejects.toThrow(BROWSER_REFUSAL);
    await expect(updater.restart()).rejects.toThrow(BROWSER_REFUSAL);
    expect(BROWSER_REFUSAL).toBe('Updates are only available in the desktop app.');
  });

  test('is the form chosen without a bridge', () => {
    expect(updaterFor(null).supported).toBe(false);
    expect(updaterFor(new FakeBridge()).supported).toBe(true);
  });
});

/** An install of the update `found` under way, the shell holding its answer. */
async function installHeld(found: object) {
  const installing = deferred<unknown>();
  const bridge = new FakeBridge()
    .answer('shell:update_check', () => found)
    .answer('shell:update_install', () => installing.promise);
  const updater = desktopUpdater(bridge);
  await updater.check();
  const reports: UpdateProgress[] = [];
  const done = updater.downloadAndInstall((p) => reports.push(p));
  await settle();
  return { installing, bridge, updater, reports, done };
}

describe('the desktop Updater', () => {
  test('asks the shell for its version and to restart', async () => {
    const bridge = new FakeBridge().answer('shell:app_version', () => '0.4.0');
    const updater = desktopUpdater(bridge);
    expect(updater.supported).toBe(true);
    await expect(updater.version()).resolves.toBe('0.4.0');
    await updater.restart();
    expect(bridge.calls.map((c) => c.command)).toEqual(['shell:app_version', 'shell:restart']);
  });

  test('check gives the update found with notes and date filled in, or null', async () => {
    const answers: unknown[] = [
      { version: '0.5.0', notes: 'Faster.', date: '2026-05-01T10:00:00Z' },
      { version: '0.5.1' },
      null,
    ];
    const bridge = new FakeBridge().answer('shell:update_check', () => answers.shift());
    const updater = desktopUpdater(bridge);
    await expect(updater.check()).resolves.toEqual({
      version: '0.5.0', notes: 'Faster.', date: '2026-05-01T10:00:00Z',
    });
    await expect(updater.check()).resolves.toEqual({ version: '0.5.1', notes: '', date: null });
    await expect(updater.check()).resolves.toBeNull();
  });

  test('two quick checks give one check and one refusal', async () => {
    const held = deferred<unknown>();
    const bridge = new FakeBridge().answer('shell:update_check', () => held.promise);
    const updater = desktopUpdater(bridge);
    const first = updater.check();
    await expect(updater.check()).rejects.toThrow(BUSY_REFUSAL);
    await expect(updater.downloadAndInstall(() => {})).rejects.toThrow(BUSY_REFUSAL);
    held.resolve(null);
    await expect(first).resolves.toBeNull();
    expect(bridge.calls.filter((c) => c.command === 'shell:update_check')).toHaveLength(1);
    expect(BUSY_REFUSAL).toBe('An update is already in progress.');
  });

  test('the guard is released when a check fails', async () => {
    let fail = true;
    const bridge = new FakeBridge().answer('shell:update_check', () => {
      if (fail) throw 'release not found';
      return null;
    });
    const updater = desktopUpdater(bridge);
    await expect(updater.check()).rejects.toThrow('release not found');
    fail = false;
    await expect(updater.check()).resolves.toBeNull();
  });

  test.each([
    ['before any check', [] as unknown[]],
    ['after a check that found nothing', [null]],
    ['after a failed check that followed a found update', [{ version: '0.5.0' }, 'fail']],
  ])('downloadAndInstall %s is refused', async (_name, checks) => {
    const answers = [...checks];
    const bridge = new FakeBridge().answer('shell:update_check', () => {
      const next = answers.shift();
      if (next === 'fail') throw new Error('offline');
      return next;
    });
    const updater = desktopUpdater(bridge);
    for (let i = 0; i < checks.length; i += 1) await updater.check().catch(() => null);
    await expect(updater.downloadAndInstall(() => {})).rejects.toThrow(UNCHECKED_REFUSAL);
    expect(bridge.calls.some((c) => c.command === 'shell:update_install')).toBe(false);
    expect(UNCHECKED_REFUSAL).toBe('No update has been checked yet.');
  });

  test('downloadAndInstall installs the found update and reports the counts the shell sends', async () => {
    const { installing, bridge, updater, reports, done } = await installHeld({
      version: '0.5.0', notes: '', date: null,
    });
    bridge.emit(UPDATE_PROGRESS_EVENT, { version: '0.5.0', downloaded: 0, total: 1000 });
    bridge.emit(UPDATE_PROGRESS_EVENT, { version: '0.5.0', downloaded: 400, total: 1000 });
    bridge.emit(UPDATE_PROGRESS_EVENT, { version: '0.5.0', downloaded: 1000, total: 1000 });
    await expect(updater.check()).rejects.toThrow(BUSY_REFUSAL);
    installing.resolve(null);
    await done;
    expect(reports).toEqual([
      { downloaded: 0, total: 1000 },
      { downloaded: 400, total: 1000 },
      { downloaded: 1000, total: 1000 },
    ]);
    expect(bridge.calls.find((c) => c.command === 'shell:update_install')?.args).toEqual({
      version: '0.5.0',
    });
    expect(bridge.listening(UPDATE_PROGRESS_EVENT)).toBe(0);
  });

  test('reports missed while the event stream was down cost nothing; strays are ignored', async () => {
    const { installing, bridge, reports, done } = await installHeld({ version: '0.5.0' });
    const emit = (payload: unknown) => bridge.emit(UPDATE_PROGRESS_EVENT, payload);
    emit({ version: '0.5.0', downloaded: 0, total: null });
    emit({ version: '0.5.0', downloaded: 300, total: null });
    // The stream drops here; the reports for 600 and 900 bytes never arrive.
    emit({ version: '0.5.0', downloaded: 1200, total: 0 });
    // Late, for another version, or not counts at all.
    emit({ version: '0.5.0', downloaded: 900, total: null });
    emit({ version: '0.4.9', downloaded: 5000, total: 6000 });
    emit({ version: '0.5.0', downloaded: '1300', total: null });
    emit({ event: 'progress', chunkLength: 10 });
    emit(null);
    installing.resolve(null);
    await done;
    expect(reports).toEqual([
      { downloaded: 0, total: null },
      { downloaded: 300, total: null },
      { downloaded: 1200, total: null },
    ]);
  });

  test('a failed install releases the guard and stops listening', async () => {
    const bridge = new FakeBridge()
      .answer('shell:update_check', () => ({ version: '0.5.0' }))
      .answer('shell:update_install', () => {
        bridge.emit(UPDATE_PROGRESS_EVENT, { version: '0.5.0', downloaded: 0, total: 2048 });
        throw new Error('signature mismatch');
      });
    const updater = desktopUpdater(bridge);
    await updater.check();
    const reports: UpdateProgress[] = [];
    await expect(updater.downloadAndInstall((p) => reports.push(p))).rejects.toThrow('signature mismatch');
    expect(reports).toEqual([{ downloaded: 0, total: 2048 }]);
    expect(bridge.listening(UPDATE_PROGRESS_EVENT)).toBe(0);
    await expect(updater.check()).resolves.toEqual({ version: '0.5.0', notes: '', date: null });
  });

  test('an install goes on when the progress event cannot be listened to', async () => {
    const bridge = new FakeBridge()
      .answer('shell:update_check', () => ({ version: '0.5.0' }))
      .answer('shell:update_install', () => null);
    bridge.listenFailure = new Error('no event stream');
    const updater = desktopUpdater(bridge);
    await updater.check();
    await expect(updater.downloadAndInstall(() => {})).resolves.toBeUndefined();
    expect(bridge.calls.map((c) => c.command)).toEqual(['shell:update_check', 'shell:update_install']);
  });

  test('the shell refusing the update commands shows its text', async () => {
    const bridge = new FakeBridge().answer('shell:update_check', () => {
      throw 'This feature is not built yet.';
    });
    await expect(desktopUpdater(bridge).check()).rejects.toThrow('This feature is not built yet.');
  });
});
