// A plain snapshot for the focus and sleep view tests: default settings, empty records.

import { defaultFeatures, defaultSettings } from '../../../src/logic/records';
import type { Snapshot } from '../../../src/logic/model';
import { defaultSpacesFile } from '../../../src/logic/space_records';

export const at = (iso: string) => Date.parse(iso);

export function plainSnapshot(change: (s: Snapshot) => void = () => {}): Snapshot {
  const s: Snapshot = {
    settings: defaultSettings(),
    dailyLog: {},
    focus: { state: null, days: {}, sessions: {}, baseline: {} },
    sleep: { wakes: {}, beds: {}, plan: null },
    spaces: defaultSpacesFile(),
    spaceLogs: {},
    preferences: {
      dataFolder: '/data',
      realData: true,
      launchAtLogin: false,
      hideDock: false,
      globalShortcut: 'CommandOrControl+Shift+F',
      themeMode: 'night',
      trayDisplay: 'auto',
      features: defaultFeatures(),
      featuresVersion: 2,
      setupDone: true,
    },
    issues: [],
    conflicts: [],
  };
  s.settings.habits.tasks = ['Read', 'Walk'];
  s.settings.habits.dayCompleteMin = 1;
  change(s);
  return s;
}
