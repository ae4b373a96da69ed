// The machine preferences form: its wording on each platform, the tray choices, and the rules
// for its draft (what counts as unsaved, when a folder change needs consent, what is sent).
// No Preact here.

import { isSwitchedOn } from '../gating';
import type { Features, Preferences, ThemeMode, TrayDisplay } from '../model';
import type { Platform } from '../platform';
import { check } from '../schema';
import { preferencesSchema } from '../feature_records';

export interface MachineWording {
  title: string;
  trayLabel: string;
  appearanceHint: string;
  trayHint: string;
  folderHintConnected: string;
  folderHintPrivate: string;
  warningHead: string;
  warningText: string;
  consent: string;
  hideDock: string;
  shortcutHint: string;
  save: string;
  caption: string;
  connectQuestion: string;
}

const NETWORK = '; Orvane uses no location access, and uses the network only when you click Check for updates or sign in with Google.';
const TRAY_TAIL = (area: string) =>
  ` Focus totals count credited minutes only; the browser demo cannot change the ${area}.`;
const CAPTION = (area: string) =>
  `Browser demo cannot connect folders or change OS preferences; appearance changes stay in memory. Notification scheduling, the ${area}, and global keys run only in the desktop shell.`;
const CONNECT = 'Connect this real data folder? Orvane will read its JSON files and back up managed files before its first write.';
const DRIVE_TAIL =
  ' It makes a Orvane folder in My Drive; point your other computers at the same folder to share tasks and history. Orvane makes a timestamped backup before its first write, and invalid files are never silently replaced. Avoid editing on two computers at the same moment.';

const PC: MachineWording = {
  title: 'On this PC',
  trayLabel: 'Tray label',
  appearanceHint: `Auto follows Windows appearance. Choose light or dark under Settings → Personalization → Colors in Windows${NETWORK}`,
  trayHint: `Shown when you point at Orvane’s icon in the notification area.${TRAY_TAIL('tray')}`,
  folderHintConnected: 'Connected: every computer that uses this folder shares these files.',
  folderHintPrivate:
    'Not synced: Orvane keeps its data in a private folder on this PC until you connect a Google Drive folder.',
  warningHead: 'Your Google Drive data stays yours.',
  warningText: `“Use a Google Drive folder” needs Google Drive for desktop.${DRIVE_TAIL}`,
  consent: 'I understand this connects real data, shared with my other computers.',
  hideDock: 'Hide taskbar button (keep Orvane in the notification area)',
  shortcutHint:
    'Modifier names such as CommandOrControl, Ctrl, Alt or Shift, joined to one key with “+”. Empty disables it.',
  save: 'Save PC preferences ↗',
  caption: CAPTION('tray'),
  connectQuestion: `${CONNECT} Every computer that uses this folder will share changes.`,
};

const WORDINGS: Readonly<Record<Platform, MachineWording>> = {
  mac: {
    title: 'On this Mac',
    trayLabel: 'Menu-bar label',
    appearanceHint: `Auto follows macOS appearance. Set macOS to Auto for its scheduled day/night changes${NETWORK}`,
    trayHint: `Mac-only display.${TRAY_TAIL('menu bar')}`,
    folderHintConnected: 'Connected: the iPhone widgets and this Mac share these files.',
    folderHintPrivate:
      'Not synced: Orvane keeps its data in a private folder on this Mac until you connect your iPhone’s Scriptable folder.',
    warningHead: 'Your iCloud data stays yours.',
    warningText:
      'Back up iCloud Drive → Scriptable before you connect it. Once connected, Orvane reads and writes the same files as the iPhone widgets and makes a timestamped backup before its first write. Invalid files are never silently replaced. In Finder, choose Keep Downloaded for the Scriptable folder. A Google Drive folder works too, and shares your data with Orvane on Windows.',
    consent: 'I understand this connects real data, shared with my phone.',
    hideDock: 'Hide Dock icon (keep Orvane in the menu bar)',
    shortcutHint:
      'Modifier names such as CommandOrControl, Command, Option or Shift, joined to one key with “+”. Empty disables it.',
    save: 'Save Mac preferences ↗',
    caption: CAPTION('menu bar'),
    connectQuestion: `${CONNECT} The phone and Mac will share changes.`,
  },
  windows: PC,
  linux: {
    ...PC,
    appearanceHint: `Auto follows your desktop’s appearance. Choose light or dark in your desktop’s appearance settings${NETWORK}`,
    trayHint: `Shown beside Orvane’s tray icon on desktops that show indicator labels.${TRAY_TAIL('tray')}`,
    folderHintPrivate:
      'Not synced: Orvane keeps its data in a private folder on this PC until you connect a Google Drive or other synced folder.',
    warningHead: 'Your synced data stays yours.',
    warningText: `“Use a Google Drive folder” needs My Drive synced to a folder with Insync or mounted with rclone or google-drive-ocamlfuse.${DRIVE_TAIL}`,
    shortcutHint:
      'Modifier names such as CommandOrControl, Ctrl, Alt, Shift or Super, joined to one key with “+”. Empty disables it.',
  },
};

export function machineWording(platform: Platform): MachineWording {
  return WORDINGS[platform];
}

export const MACHINE_TEXTS = {
  tag: 'APP-LOCAL PREFERENCES',
  appearance: 'Appearance',
  dataFolder: 'Data folder path',
  driveButton: 'Use a Google Drive folder',
  folderButton: 'Choose a synced folder',
  driveFailed: 'Could not find Google Drive.',
  chooserFailed: 'Could not open the folder chooser.',
  realData: 'This is my real shared data (explicit opt-in)',
  launchAtLogin: 'Launch at login',
  shortcut: 'Global focus shortcut',
  shortcutPlaceholder: 'CommandOrControl+Shift+F',
  invalid: 'Enter a data folder and valid desktop preferences.',
} as const;

export const THEME_CHOICES: readonly { value: ThemeMode; label: string }[] = [
  { value: 'day', label: 'Day' },
  { value: 'night', label: 'Night' },
  { value: 'auto', label: 'Auto · follow system appearance' },
];

const TRAY_LABELS: Readonly<Record<TrayDisplay, string>> = {
  auto: 'Auto · timer, then bedtime',
  focusMinutes: "Today's focus minutes",
  focusHours: "Today's focus hours",
  focusBlocks: "Today's focus blocks",
  activeTimer: 'Active timer',
  bedtime: 'Time until bed',
  nextTask: 'Next task',
  countdown: 'Countdown days left',
  nextDeadline: 'Next deadline',
};

export interface TrayChoice {
  value: TrayDisplay;
  label: string;
  disabled: boolean;
}

/**
 * The tray figures on offer. The next deadline needs the stored radar switch on; while it is off
 * a draft that holds it still shows it, disabled, so the choice is not silently changed.
 */
export function trayChoices(drafted: TrayDisplay, storedFeatures: Features): TrayChoice[] {
  const radarOn = isSwitchedOn(storedFeatures, 'radar');
  const choices: TrayChoice[] = [];
  for (const value of Object.keys(TRAY_LABELS) as TrayDisplay[]) {
    if (value !== 'nextDeadline' || radarOn) {
      choices.push({ value, label: TRAY_LABELS[value], disabled: false });
    } else if (drafted === 'nextDeadline') {
      choices.push({ value, label: 'Next deadline (Radar is off)', disabled: true });
    }
  }
  return choices;
}

/** The preferences without their feature switches, which the Features page saves on its own. */
export function machineText(preferences: Preferences): string {
  const { features: _features, ...rest } = preferences;
  return JSON.stringify([
    rest.dataFolder, rest.realData, rest.launchAtLogin, rest.hideDock, rest.globalShortcut,
    rest.themeMode, rest.trayDisplay, rest.featuresVersion, rest.setupDone,
  ]);
}

export function isUnsaved(draft: Preferences, stored: Preferences): boolean {
  return machineText(draft) !== machineText(stored);
}

export function folderChanged(draft: Preferences, stored: Preferences): boolean {
  return draft.dataFolder !== stored.dataFolder || draft.realData !== stored.realData;
}

/** Connecting a real folder needs the explicit tick first. */
export function needsConsent(draft: Preferences, stored: Preferences): boolean {
  return draft.realData && folderChanged(draft, stored);
}

export function canSave(draft: Preferences, stored: Preferences, consent: boolean): boolean {
  return consent || !needsConsent(draft, stored);
}

/** The folder hint follows what is stored, not the draft. */
export function folderHint(wording: MachineWording, stored: Preferences): string {
  return stored.realData ? wording.folderHintConnected : wording.folderHintPrivate;
}

/** The folder buttons exist inside the desktop shell, until a real folder is stored. */
export function showsFolderButtons(bridgePresent: boolean, stored: Preferences): boolean {
  return bridgePresent && !stored.realData;
}

export type MachinePlan = { ok: true; preferences: Preferences } | { ok: false; text: string };

/**
 * The draft checked like the preferences file. Whether the folder exists, may be used, and
 * whether the shortcut is valid is the backend's to say.
 */
export function checkMachineDraft(draft: Preferences): MachinePlan {
  const result = check(preferencesSchema, draft);
  if (!result.ok || draft.dataFolder.trim() === '') return { ok: false, text: MACHINE_TEXTS.invalid };
  return { ok: true, preferences: result.value };
}

/** What is sent: the checked draft with the feature switches as they are stored now. */
export function toSave(checked: Preferences, storedFeatures: Features): Preferences {
  return { ...checked, features: storedFeatures };
}

/** The draft pointed at a connected folder (a folder button's answer). */
export function connectedTo(draft: Preferences, folder: string): Preferences {
  return { ...draft, dataFolder: folder, realData: true };
}

/** A failed folder call's text: the error's message, a thrown text, else `fallback`. */
export function failureOr(reason: unknown, fallback: string): string {
  if (reason instanceof Error && reason.message !== '') return reason.message;
  if (typeof reason === 'string' && reason !== '') return reason;
  return fallback;
}
