// A plain snapshot for the focus and sleep view tests: default settings, empty records.

import { defaultSettings } from '../../../src/logic/records';
import { samplePreferences } from '../../../src/logic/sample_backend';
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
    preferences: { ...samplePreferences('/data'), realData: true },
    issues: [],
    conflicts: [],
  };
  s.settings.habits.tasks = ['Read', 'Walk'];
  s.settings.habits.dayCompleteMin = 1;
  change(s);
  return s;
}
