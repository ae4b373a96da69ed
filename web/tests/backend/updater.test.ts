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

  test('downloadAndInstall installs the found update and reports progress', async () => {
    const installing = deferred<unknown>();
    const bridge = new FakeBridge()
      .answer('shell:update_check', () => ({ version: '0.5.0', notes: '', date: null }))
      .answer('shell:update_install', () => installing.promise);
    const updater = desktopUpdater(bridge);
    await updater.check();
    const reports: UpdateProgress[] = [];
    const done = updater.downloadAndInstall((p) => reports.push(p));
    await settle();
    bridge.emit(UPDATE_PROGRESS_EVENT, { event: 'started', contentLength: 1000 });
    bridge.emit(UPDATE_PROGRESS_EVENT, { event: 'progress', chunkLength: 400 });
    bridge.emit(UPDATE_PROGRESS_EVENT, { event: 'progress', chunkLength: 600 });
    bridge.emit(UPDATE_PROGRESS_EVENT, { event: 'finished' });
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

  test('an unknown length is reported as null, and a failed install releases the guard', async () => {
    const bridge = new FakeBridge()
      .answer('shell:update_check', () => ({ version: '0.5.0' }))
      .answer('shell:update_install', () => {
        bridge.emit(UPDATE_PROGRESS_EVENT, { event: 'started', contentLength: null });
        bridge.emit(UPDATE_PROGRESS_EVENT, { event: 'progress', chunkLength: 10 });
        throw new Error('signature mismatch');
      });
    const updater = desktopUpdater(bridge);
    await updater.check();
    const reports: UpdateProgress[] = [];
    await expect(updater.downloadAndInstall((p) => reports.push(p))).rejects.toThrow('signature mismatch');
    expect(reports).toEqual([
      { downloaded: 0, total: null },
      { downloaded: 10, total: null },
    ]);
    expect(bridge.listening(UPDATE_PROGRESS_EVENT)).toBe(0);
    await expect(updater.check()).resolves.toEqual({ version: '0.5.0', notes: '', date: null });
  });

  test('the shell refusing the update commands shows its text', async () => {
    const bridge = new FakeBridge().answer('shell:update_check', () => {
      throw 'This feature is not built yet.';
    });
    await expect(desktopUpdater(bridge).check()).rejects.toThrow('This feature is not built yet.');
  });
});
