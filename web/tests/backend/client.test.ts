import { describe, expect, test } from 'vitest';

import { bridgeBackendClient, CHANGED_EVENT, preferencesRecord } from '../../src/backend/client';
import { failureText, GENERIC_FAILURE } from '../../src/logic/failure_text';
import { bridgeRadarClient, RADAR_EVENT } from '../../src/backend/radar';
import { directCommands, shortcutRefusal } from '../../src/backend/commands';
import { chooseFolder, homeDir, joinPath } from '../../src/backend/paths';
import { holdSubscription } from '../../src/backend/subscription';

import { samplePreferences } from '../../src/logic/sample_backend';
import type { Operation, Preferences } from '../../src/logic/model';
import { deferred, FakeBridge, settle } from './fake_bridge';

function preferences(): Preferences {
  return { ...samplePreferences('/home/ada/Orvane'), realData: true };
}

describe('BackendClient sends exactly the fixed argument objects', () => {
  test('snapshot, mutate, resolveConflict', async () => {
    const bridge = new FakeBridge();
    const client = bridgeBackendClient(bridge);
    const start: Operation = { kind: 'start_timer', timerType: 'focus', minutes: 25 };
    await client.snapshot();
    await client.mutate(start);
    await client.mutate({ kind: 'stop_timer' });
    await client.resolveConflict('settings 2.json', 'merge');
    await client.resolveConflict('focus 2.json', 'discard');
    expect(bridge.calls).toEqual([
      { command: 'get_snapshot', args: {} },
      { command: 'mutate', args: { operation: { kind: 'start_timer', timerType: 'focus', minutes: 25 } } },
      { command: 'mutate', args: { operation: { kind: 'stop_timer' } } },
      { command: 'resolve_conflict', args: { file: 'settings 2.json', action: 'merge' } },
      { command: 'resolve_conflict', args: { file: 'focus 2.json', action: 'discard' } },
    ]);
  });

  test('setPreferences sends all ten keys in order and nothing else', async () => {
    const bridge = new FakeBridge();
    const extra = { ...preferences(), issues: [], stray: 1 } as Preferences;
    await bridgeBackendClient(bridge).setPreferences(extra);
    const [sent] = bridge.calls;
    expect(sent?.command).toBe('set_preferences');
    expect(Object.keys(sent?.args ?? {})).toEqual(['preferences']);
    const record = sent?.args['preferences'] as Record<string, unknown>;
    expect(Object.keys(record)).toEqual([
      'dataFolder', 'realData', 'launchAtLogin', 'hideDock', 'globalShortcut',
      'themeMode', 'trayDisplay', 'features', 'featuresVersion', 'setupDone',
    ]);
    expect(record).toEqual(preferencesRecord(preferences()));
  });

  test('answers are handed on as the native side gave them', async () => {
    const bridge = new FakeBridge().answer('mutate', () => ({ snapshot: 'S', creditedMinutes: 0 }));
    await expect(bridgeBackendClient(bridge).mutate({ kind: 'stop_timer' })).resolves.toEqual({
      snapshot: 'S',
      creditedMinutes: 0,
    });
  });
});

describe('rejections', () => {
  test.each([
    ['a plain text', 'Future days cannot be edited.', 'Future days cannot be edited.'],
    ['an Error', new Error('Command “mutate”: argument “operation” is missing'),
      'Command “mutate”: argument “operation” is missing'],
  ])('%s reaches the caller as an Error with that text', async (_name, thrown, text) => {
    const bridge = new FakeBridge().answer('get_snapshot', () => {
      throw thrown;
    });
    const failure = await bridgeBackendClient(bridge).snapshot().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(text);
    expect(failureText(failure)).toBe(text);
  });

  test('anything else is passed on and reads as the generic sentence', async () => {
    const odd = { status: 500 };
    const bridge = new FakeBridge().answer('get_snapshot', () => Promise.reject(odd));
    const failure = await bridgeBackendClient(bridge).snapshot().catch((e: unknown) => e);
    expect(failure).toBe(odd);
    expect(failureText(failure)).toBe(GENERIC_FAILURE);
  });

  test('a failed listen rejects with its text', async () => {
    const bridge = new FakeBridge();
    bridge.listenFailure = 'event stream refused';
    const failure = await bridgeBackendClient(bridge).subscribe(() => {}).catch((e: unknown) => e);
    expect((failure as Error).message).toBe('event stream refused');
  });
});

describe('subscriptions', () => {
  test('subscribe follows the change event until stopped', async () => {
    const bridge = new FakeBridge();
    let changes = 0;
    const stop = await bridgeBackendClient(bridge).subscribe(() => {
      changes += 1;
    });
    bridge.emit(CHANGED_EVENT);
    bridge.emit('orvane://error', { file: 'x', message: 'y' });
    bridge.emit(CHANGED_EVENT);
    stop();
    bridge.emit(CHANGED_EVENT);
    expect(changes).toBe(2);
  });

  test('a holder that stops before listening has begun stops it as soon as it arrives', async () => {
    const bridge = new FakeBridge();
    const gate = deferred();
    bridge.listenGate = gate.promise;
    let changes = 0;
    const stop = holdSubscription(() =>
      bridgeBackendClient(bridge).subscribe(() => {
        changes += 1;
      }),
    );
    stop();
    gate.resolve();
    await settle();
    expect(bridge.unlistened).toBe(1);
    expect(bridge.listening(CHANGED_EVENT)).toBe(0);
    bridge.emit(CHANGED_EVENT);
    expect(changes).toBe(0);
  });

  test('a holder stopped after listening began stops once', async () => {
    const bridge = new FakeBridge();
    const stop = holdSubscription(() => bridgeBackendClient(bridge).subscribe(() => {}));
    await settle();
    expect(bridge.listening(CHANGED_EVENT)).toBe(1);
    stop();
    stop();
    expect(bridge.unlistened).toBe(1);
  });

  test('a failed subscription is reported, unless the holder already stopped', async () => {
    const bridge = new FakeBridge();
    bridge.listenFailure = new Error('no stream');
    const seen: unknown[] = [];
    holdSubscription(() => bridgeBackendClient(bridge).subscribe(() => {}), (e) => seen.push(e));
    const stop = holdSubscription(() => bridgeBackendClient(bridge).subscribe(() => {}), (e) => seen.push(e));
    stop();
    await settle();
    expect(seen.map(failureText)).toEqual(['no stream']);
  });

  test('a start that throws at once is reported, not thrown', async () => {
    const seen: string[] = [];
    holdSubscription(
      () => {
        throw new Error('bridge gone');
      },
      (e) => seen.push(failureText(e)),
    );
    await settle();
    expect(seen).toEqual(['bridge gone']);
  });
});

describe('RadarClient', () => {
  test('sends each command with its argument object', async () => {
    const bridge = new FakeBridge();
    const radar = bridgeRadarClient(bridge);
    await radar.status();
    await radar.requestAccess();
    await radar.calendars();
    await radar.items();
    await radar.items(true);
    await radar.items(false);
    await radar.googleStatus();
    await radar.googleConnect('id.apps', 's3cret');
    await radar.googleDisconnect();
    expect(bridge.calls).toEqual([
      { command: 'radar_status', args: {} },
      { command: 'radar_request_access', args: {} },
      { command: 'radar_calendars', args: {} },
      { command: 'radar_items', args: { refresh: false } },
      { command: 'radar_items', args: { refresh: true } },
      { command: 'radar_items', args: { refresh: false } },
      { command: 'radar_google_status', args: {} },
      { command: 'radar_google_connect', args: { clientId: 'id.apps', clientSecret: 's3cret' } },
      { command: 'radar_google_disconnect', args: {} },
    ]);
  });

  test('subscribe follows the radar event', async () => {
    const bridge = new FakeBridge();
    let seen = 0;
    const stop = await bridgeRadarClient(bridge).subscribe(() => {
      seen += 1;
    });
    bridge.emit(RADAR_EVENT);
    bridge.emit(CHANGED_EVENT);
    stop();
    bridge.emit(RADAR_EVENT);
    expect(seen).toBe(1);
  });
});

describe('direct commands', () => {
  test('inside the desktop each sends its argument object', async () => {
    const bridge = new FakeBridge()
      .answer('away_status', () => ({ session: null, away: false, awayMinutes: 0 }))
      .answer('export_history', () => '/home/ada/Orvane exports/history.csv');
    const commands = directCommands(bridge, 'linux');
    await expect(commands.awayStatus()).resolves.toEqual({ session: null, away: false, awayMinutes: 0 });
    await commands.awayDismiss(1_777_000_000_000);
    await commands.runFocusShortcut('  Do Not Disturb  ');
    await expect(commands.exportHistory('csv')).resolves.toBe('/home/ada/Orvane exports/history.csv');
    await commands.exportHistory('json');
    await commands.googleDriveFolder();
    expect(bridge.calls).toEqual([
      { command: 'away_status', args: {} },
      { command: 'away_dismiss', args: { session: 1_777_000_000_000 } },
      { command: 'run_focus_shortcut', args: { name: 'Do Not Disturb' } },
      { command: 'export_history', args: { format: 'csv' } },
      { command: 'export_history', args: { format: 'json' } },
      { command: 'google_drive_folder', args: {} },
    ]);
  });

  test('the away event hands its status to the handler', async () => {
    const bridge = new FakeBridge();
    const seen: unknown[] = [];
    await directCommands(bridge, 'linux').subscribeAway((status) => seen.push(status));
    bridge.emit('orvane://away', { session: 5, away: true, awayMinutes: 7 });
    expect(seen).toEqual([{ session: 5, away: true, awayMinutes: 7 }]);
  });

  test.each([
    ['linux', 'Shortcuts only run in the Orvane Linux app.'],
    ['windows', 'Shortcuts only run in the Orvane Windows app.'],
    ['mac', 'Shortcuts only run in the Orvane Mac app.'],
  ] as const)('outside the desktop on %s a Shortcut is refused without sending', async (platform, text) => {
    expect(shortcutRefusal(platform)).toBe(text);
    await expect(directCommands(null, platform).runFocusShortcut('Focus')).rejects.toThrow(text);
  });

  test('outside the desktop the away status is none and nothing is sent', async () => {
    const commands = directCommands(null, 'linux');
    await expect(commands.awayStatus()).resolves.toBeNull();
    await expect(commands.awayDismiss(1)).resolves.toBeNull();
    const stop = await commands.subscribeAway(() => {});
    expect(() => stop()).not.toThrow();
  });

  test('a refused shortcut run carries the native text', async () => {
    const bridge = new FakeBridge().answer('run_focus_shortcut', () => {
      throw 'Shortcut “Focus” failed: not found';
    });
    await expect(directCommands(bridge, 'linux').runFocusShortcut('Focus')).rejects.toThrow(
      'Shortcut “Focus” failed: not found',
    );
  });
});

describe('path helpers', () => {
  test('ask the shell for the home folder and a join', async () => {
    const bridge = new FakeBridge()
      .answer('shell:home_dir', () => '/home/ada')
      .answer('shell:path_join', (args) => (args['parts'] as string[]).join('/'));
    await expect(homeDir(bridge)).resolves.toBe('/home/ada');
    await expect(joinPath(bridge, ['/home/ada', 'Documents', 'Orvane'])).resolves.toBe(
      '/home/ada/Documents/Orvane',
    );
    expect(bridge.calls).toEqual([
      { command: 'shell:home_dir', args: {} },
      { command: 'shell:path_join', args: { parts: ['/home/ada', 'Documents', 'Orvane'] } },
    ]);
  });

  test('the folder chooser answers a path or null, and its refusal as an error', async () => {
    const answers: unknown[] = ['/home/ada/Sync/Orvane', null];
    const bridge = new FakeBridge().answer('shell:choose_folder', () => answers.shift());
    await expect(chooseFolder(bridge)).resolves.toBe('/home/ada/Sync/Orvane');
    await expect(chooseFolder(bridge)).resolves.toBeNull();
    expect(bridge.calls).toEqual([
      { command: 'shell:choose_folder', args: {} },
      { command: 'shell:choose_folder', args: {} },
    ]);
    bridge.answer('shell:choose_folder', () => Promise.reject('No folder chooser is available here.'));
    await expect(chooseFolder(bridge)).rejects.toThrow(new Error('No folder chooser is available here.'));
  });
});
