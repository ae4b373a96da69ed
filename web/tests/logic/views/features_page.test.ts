import { describe, expect, test } from 'vitest';

import { defaultFeatures } from '../../../src/logic/feature_records';
import type { Features, Preferences } from '../../../src/logic/model';
import type { Platform } from '../../../src/logic/platform';
import {
  featureGroups, featuresAside, featuresIntro, switchDisabled, switchedPreferences, type FeatureRow,
} from '../../../src/logic/views/features_page';

function features(change: (f: Features) => void = () => {}): Features {
  const made = defaultFeatures();
  change(made);
  return made;
}

function preferences(f: Features): Preferences {
  return {
    dataFolder: '', realData: false, launchAtLogin: false, hideDock: false, globalShortcut: '',
    themeMode: 'auto', trayDisplay: 'auto', features: f, featuresVersion: 1, setupDone: true,
  };
}

function row(platform: Platform, f: Features, id: string): FeatureRow {
  for (const group of featureGroups(platform, f)) {
    const found = group.rows.find((r) => r.entry.id === id);
    if (found !== undefined) return found;
  }
  throw new Error(`${id} is not listed on ${platform}`);
}

const info = (r: FeatureRow) => r.entry.description + r.notes.join('');

describe('the groups', () => {
  test('list every group in order with "{k} of {n} on" over the switchable features only', () => {
    // Defaults: the four modules and Insights on; chime, nudges and auto-cycle off.
    const groups = featureGroups('linux', features((f) => {
      f.sleep = false;
    }));
    expect(groups.map((g) => [g.group, g.count])).toEqual([
      ['Pages', '4 of 5 on'],
      ['Deadline Radar', '1 of 1 on'],
      ['Reminders', '2 of 4 on'],
      ['Focus sessions', '1 of 2 on'],
      ['Tools', null],
    ]);
    expect(groups[0]?.rows.map((r) => r.entry.id)).toEqual(['countdown', 'habits', 'focus', 'sleep', 'insights']);
    expect(groups[4]?.hint).toBe('Always available; nothing to switch on.');
  });

  test('a switched-on feature under an inactive parent still counts as on', () => {
    const groups = featureGroups('linux', features((f) => {
      f.focus = false;
      f.autoCycle.enabled = true;
    }));
    expect(groups.find((g) => g.group === 'Focus sessions')?.count).toBe('2 of 2 on');
  });

  test.each([
    ['linux', true],
    ['mac', true],
    ['windows', false],
  ] as const)('on %s, Focus sessions lists Focus shortcuts: %s', (platform, listed) => {
    const group = featureGroups(platform, features()).find((g) => g.group === 'Focus sessions');
    expect(group?.rows.some((r) => r.entry.id === 'focusShortcuts')).toBe(listed);
  });
});

describe('the section words', () => {
  test.each([
    ['linux', 'APP-LOCAL · THIS PC ONLY', 'on this PC only and never change the settings in your shared data folder.'],
    ['windows', 'APP-LOCAL · THIS PC ONLY', 'on this PC only and never change the settings in your shared data folder.'],
    ['mac', 'APP-LOCAL · THIS MAC ONLY', 'on this Mac only and never change the settings your phone widgets share.'],
  ] as const)('%s', (platform, aside, end) => {
    expect(featuresAside(platform)).toBe(aside);
    expect(featuresIntro(platform)).toBe(`Most features start on. Open a section to change them. These choices live ${end}`);
  });
});

describe('the info line', () => {
  test.each([
    ['linux', 'The countdown to your big date, shown as a grid of days. Off hides it from the sidebar, Today, the tray and alerts. Your data is kept.'],
    ['mac', 'The countdown to your big date, shown as a grid of days. Off hides it from the sidebar, Today, the menu bar and alerts. Your data is kept.'],
  ] as const)('of a module on %s', (platform, text) => {
    expect(info(row(platform, features(), 'countdown'))).toBe(text);
  });

  test('a permission is asked for on the Mac only', () => {
    expect(row('mac', features(), 'radar').notes).toEqual([' Asks for Calendars & Reminders access.']);
    expect(row('linux', features(), 'radar').notes).toEqual([]);
  });

  test.each([
    // [feature, change, note, blocked]
    ['roomBeforeEvent', (f: Features) => f, ' Comes with Deadline Radar.', false],
    ['roomBeforeEvent', (f: Features) => { f.radar.enabled = false; }, ' Comes with Deadline Radar, which is off.', true],
    ['autoCycle', (f: Features) => f, ' Works together with Focus.', false],
    ['autoCycle', (f: Features) => { f.focus = false; }, ' Turn on Focus first.', true],
    ['focusShortcuts', (f: Features) => { f.focus = false; }, ' Comes with Focus, which is off.', true],
  ] as const)('%s with its parent: "%s"', (id, change, note, blocked) => {
    const r = row('linux', features(change), id);
    expect(r.notes).toEqual([note]);
    expect(r.blocked).toBe(blocked);
  });
});

describe('switches and options', () => {
  test('with Focus off, Auto-cycle is disabled and off, and cannot be switched on', () => {
    const f = features((x) => {
      x.focus = false;
    });
    const r = row('linux', f, 'autoCycle');
    expect(switchDisabled(r, false)).toBe(true);
    expect(r.showsOptions).toBe(false);
    expect(switchedPreferences(preferences(f), r, true)).toBeNull();
  });

  test('with Focus off, Auto-cycle switched on before can still be switched off', () => {
    const f = features((x) => {
      x.focus = false;
      x.autoCycle = { enabled: true, longBreakEvery: 6 };
    });
    const r = row('linux', f, 'autoCycle');
    expect(r.on).toBe(true);
    expect(switchDisabled(r, false)).toBe(false);
    expect(switchDisabled(r, true)).toBe(true);
    const written = switchedPreferences(preferences(f), r, false);
    expect(written?.features.autoCycle).toEqual({ enabled: false, longBreakEvery: 6 });
    expect({ ...written?.features, autoCycle: f.autoCycle }).toEqual(f);
  });

  test('a module writes its boolean, a configured feature keeps its configuration', () => {
    const f = features();
    const prefs = preferences(f);
    expect(switchedPreferences(prefs, row('linux', f, 'sleep'), false)?.features.sleep).toBe(false);
    expect(switchedPreferences(prefs, row('linux', f, 'hourlyChime'), true)?.features.hourlyChime).toEqual({
      ...f.hourlyChime, enabled: true,
    });
    expect(switchedPreferences(prefs, row('linux', f, 'hourlyChime'), true)?.themeMode).toBe('auto');
  });

  test('built-in features have no switch to write', () => {
    const f = features();
    expect(switchedPreferences(preferences(f), row('linux', f, 'exportHistory'), false)).toBeNull();
  });

  test.each([
    ['radar on: Room before an event shows no options (it has none)', 'roomBeforeEvent', (f: Features) => f, false],
    ['radar off: the radar keeps no options', 'radar', (f: Features) => { f.radar.enabled = false; }, false],
    ['radar on: its options show', 'radar', (f: Features) => f, true],
    ['a module never shows options', 'focus', (f: Features) => f, false],
    ['focus off: Focus shortcuts shows no options', 'focusShortcuts', (f: Features) => { f.focus = false; }, false],
    ['focus on: Focus shortcuts shows its options', 'focusShortcuts', (f: Features) => f, true],
    ['a built-in tool shows its options', 'exportHistory', (f: Features) => f, true],
    ['off: the chime shows none', 'hourlyChime', (f: Features) => f, false],
  ] as const)('%s', (_name, id, change, shows) => {
    expect(row('linux', features(change), id).showsOptions).toBe(shows);
  });
});
