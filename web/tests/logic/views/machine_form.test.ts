import { describe, expect, test } from 'vitest';

import type { Preferences } from '../../../src/logic/model';
import type { Platform } from '../../../src/logic/platform';
import {
  canSave, checkMachineDraft, connectedTo, failureOr, folderChanged, folderHint, isUnsaved, machineWording,
  needsConsent, showsFolderButtons, toSave, trayChoices,
} from '../../../src/logic/views/machine_form';
import { snapshotWith } from './fixtures';

const stored = (change: Partial<Preferences> = {}): Preferences => ({ ...snapshotWith({}).preferences, ...change });
const PRIVATE = '/home/me/.local/share/app/.dev-data';

describe('three wordings', () => {
  test('Linux speaks like Windows except where the table says', () => {
    const pc = machineWording('windows');
    const linux = machineWording('linux');
    expect(linux).toEqual({
      ...pc,
      appearanceHint:
        'Auto follows your desktop’s appearance. Choose light or dark in your desktop’s appearance settings; Orvane uses no location access, and uses the network only when you click Check for updates or sign in with Google.',
      trayHint:
        'Shown beside Orvane’s tray icon on desktops that show indicator labels. Focus totals count credited minutes only; the browser demo cannot change the tray.',
      folderHintPrivate:
        'Not synced: Orvane keeps its data in a private folder on this PC until you connect a Google Drive or other synced folder.',
      warningHead: 'Your synced data stays yours.',
      warningText:
        '“Use a Google Drive folder” needs My Drive synced to a folder with Insync or mounted with rclone or google-drive-ocamlfuse. It makes a Orvane folder in My Drive; point your other computers at the same folder to share tasks and history. Orvane makes a timestamped backup before its first write, and invalid files are never silently replaced. Avoid editing on two computers at the same moment.',
      shortcutHint:
        'Modifier names such as CommandOrControl, Ctrl, Alt, Shift or Super, joined to one key with “+”. Empty disables it.',
    });
  });

  test.each<[Platform, Record<string, string>]>([
    ['mac', {
      title: 'On this Mac', trayLabel: 'Menu-bar label', save: 'Save Mac preferences ↗',
      hideDock: 'Hide Dock icon (keep Orvane in the menu bar)',
      consent: 'I understand this connects real data, shared with my phone.',
      folderHintConnected: 'Connected: the iPhone widgets and this Mac share these files.',
      connectQuestion:
        'Connect this real data folder? Orvane will read its JSON files and back up managed files before its first write. The phone and Mac will share changes.',
      caption:
        'Browser demo cannot connect folders or change OS preferences; appearance changes stay in memory. Notification scheduling, the menu bar, and global keys run only in the desktop shell.',
      trayHint: 'Mac-only display. Focus totals count credited minutes only; the browser demo cannot change the menu bar.',
    }],
    ['windows', {
      title: 'On this PC', trayLabel: 'Tray label', save: 'Save PC preferences ↗',
      hideDock: 'Hide taskbar button (keep Orvane in the notification area)',
      consent: 'I understand this connects real data, shared with my other computers.',
      folderHintConnected: 'Connected: every computer that uses this folder shares these files.',
      connectQuestion:
        'Connect this real data folder? Orvane will read its JSON files and back up managed files before its first write. Every computer that uses this folder will share changes.',
      caption:
        'Browser demo cannot connect folders or change OS preferences; appearance changes stay in memory. Notification scheduling, the tray, and global keys run only in the desktop shell.',
      appearanceHint:
        'Auto follows Windows appearance. Choose light or dark under Settings → Personalization → Colors in Windows; Orvane uses no location access, and uses the network only when you click Check for updates or sign in with Google.',
      warningHead: 'Your Google Drive data stays yours.',
    }],
    ['linux', { title: 'On this PC', trayLabel: 'Tray label', save: 'Save PC preferences ↗' }],
  ])('%s', (platform, texts) => {
    const wording = machineWording(platform);
    expect(wording).toMatchObject(texts);
    expect(wording.shortcutHint.endsWith('Empty disables it.')).toBe(true);
  });

  test('the folder hint follows the stored switch, not the draft', () => {
    const linux = machineWording('linux');
    expect(folderHint(linux, stored({ realData: true }))).toBe(linux.folderHintConnected);
    expect(folderHint(linux, stored({ realData: false }))).toBe(linux.folderHintPrivate);
  });
});

describe('tray choices', () => {
  const radar = (enabled: boolean) => ({ ...stored().features, radar: { ...stored().features.radar, enabled } });

  test('the next deadline is offered while the radar is on', () => {
    const choices = trayChoices('auto', radar(true));
    expect(choices.map((c) => c.label)).toEqual([
      'Auto · timer, then bedtime', "Today's focus minutes", "Today's focus hours", "Today's focus blocks",
      'Active timer', 'Time until bed', 'Next task', 'Countdown days left', 'Next deadline',
    ]);
    expect(choices.every((c) => !c.disabled)).toBe(true);
  });

  test('with the radar off it is gone, unless the draft holds it: then it shows disabled', () => {
    expect(trayChoices('auto', radar(false)).map((c) => c.value)).not.toContain('nextDeadline');
    const held = trayChoices('nextDeadline', radar(false));
    expect(held).toHaveLength(9);
    expect(held[8]).toEqual({ value: 'nextDeadline', label: 'Next deadline (Radar is off)', disabled: true });
  });
});

describe('the draft', () => {
  test('feature switches are never unsaved edits of this form', () => {
    const base = stored();
    const switched = { ...base, features: { ...base.features, habits: !base.features.habits } };
    expect(isUnsaved(switched, base)).toBe(false);
    expect(isUnsaved({ ...base, globalShortcut: '' }, base)).toBe(true);
    expect(isUnsaved({ ...base, trayDisplay: 'bedtime' }, base)).toBe(true);
  });

  test.each([
    ['another folder, real data on', { dataFolder: '/mnt/drive/Orvane', realData: true }, true],
    ['real data switched on alone', { realData: true }, true],
    ['the same folder and switch', {}, false],
    ['another folder, real data off', { dataFolder: '/elsewhere' }, false],
    ['only the shortcut', { globalShortcut: 'Alt+F' }, false],
  ])('consent with %s: %s', (_name, change, needed) => {
    const base = stored({ dataFolder: PRIVATE, realData: false });
    const draft = { ...base, ...change };
    expect(needsConsent(draft, base)).toBe(needed);
    expect(canSave(draft, base, false)).toBe(!needed);
    expect(canSave(draft, base, true)).toBe(true);
  });

  test('switching real data off again with the stored folder needs no consent', () => {
    const base = stored({ dataFolder: '/mnt/drive/Orvane', realData: true });
    const draft = { ...base, realData: false };
    expect(folderChanged(draft, base)).toBe(true);
    expect(needsConsent(draft, base)).toBe(false);
  });

  test.each([
    ['a folder of spaces', { dataFolder: '   ' }],
    ['an empty folder', { dataFolder: '' }],
    ['an unknown theme', { themeMode: 'dusk' }],
    ['a missing switch', { launchAtLogin: undefined }],
  ])('%s is refused with one text', (_name, change) => {
    expect(checkMachineDraft({ ...stored(), ...change } as Preferences)).toEqual({
      ok: false, text: 'Enter a data folder and valid desktop preferences.',
    });
  });

  test('an empty shortcut is sent as the empty text, with the feature switches as stored now', () => {
    const built = stored();
    const draft = { ...built, globalShortcut: '', launchAtLogin: true };
    const checked = checkMachineDraft(draft);
    expect(checked.ok).toBe(true);
    const now = { ...built.features, insights: { enabled: !built.features.insights.enabled } };
    const sent = toSave(checked.ok ? checked.preferences : draft, now);
    expect(sent).toMatchObject({ globalShortcut: '', launchAtLogin: true });
    expect(sent.features).toBe(now);
    expect(Object.keys(sent).sort()).toEqual([
      'dataFolder', 'features', 'featuresVersion', 'globalShortcut', 'hideDock', 'launchAtLogin', 'realData',
      'setupDone', 'themeMode', 'trayDisplay',
    ]);
  });
});

describe('the folder buttons', () => {
  test('exist inside the desktop shell until a real folder is stored', () => {
    expect(showsFolderButtons(true, stored({ realData: false }))).toBe(true);
    expect(showsFolderButtons(true, stored({ realData: true }))).toBe(false);
    expect(showsFolderButtons(false, stored({ realData: false }))).toBe(false);
  });

  test('an answer connects the draft to it', () => {
    expect(connectedTo(stored({ dataFolder: PRIVATE }), '/srv/sync/Orvane')).toMatchObject({
      dataFolder: '/srv/sync/Orvane', realData: true,
    });
  });

  test.each([
    [new Error('Portal refused'), 'Portal refused'],
    ['plain text', 'plain text'],
    [{ code: 5 }, 'Could not open the folder chooser.'],
    [new Error(''), 'Could not open the folder chooser.'],
  ])('a failure %j shows %j', (reason, text) => {
    expect(failureOr(reason, 'Could not open the folder chooser.')).toBe(text);
  });
});
