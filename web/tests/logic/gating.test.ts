import { describe, expect, test } from 'vitest';
import { isActive, isSwitchedOn, showsPanel, switchFeature } from '../../src/logic/gating';
import { defaultFeatures } from '../../src/logic/records';
import type { FeatureKey, Features, Preferences } from '../../src/logic/model';
import { samplePreferences } from '../../src/logic/sample_backend';

const features = (change: (f: Features) => void = () => {}): Features => {
  const f = defaultFeatures();
  change(f);
  return f;
};

test.each([
  ['a module on', 'focus', (f: Features) => f, true, true],
  ['a module off', 'sleep', (f: Features) => { f.sleep = false; }, false, false],
  ['a configuration off', 'hourlyChime', (f: Features) => f, false, false],
  ['a configuration on', 'hourlyChime', (f: Features) => { f.hourlyChime.enabled = true; }, true, true],
  ['always on, whatever is stored', 'commandPalette', (f: Features) => { f.commandPalette.enabled = false; }, true, true],
  ['always on, under an inactive parent', 'roomBeforeEvent', (f: Features) => { f.radar.enabled = false; }, true, false],
  ['always on, under an active parent', 'roomBeforeEvent', (f: Features) => f, true, true],
  ['a child of focus with focus off', 'awayDetection', (f: Features) => { f.focus = false; }, true, false],
  ['a child of focus, itself off', 'autoCycle', (f: Features) => { f.focus = true; }, false, false],
  ['a child of focus, on', 'autoCycle', (f: Features) => { f.autoCycle.enabled = true; }, true, true],
  ['focus Shortcuts follow focus', 'focusShortcuts', (f: Features) => { f.focus = false; }, true, false],
  ['extra countdowns, stored off', 'extraCountdowns', (f: Features) => { f.extraCountdowns.enabled = false; }, true, true],
  ['insights off', 'insights', (f: Features) => { f.insights.enabled = false; }, false, false],
  ['an unknown key', 'teleport', (f: Features) => f, false, false],
  ['an inherited name', 'toString', (f: Features) => f, false, false],
])('%s', (_label, key, change, switchedOn, active) => {
  const f = features((x) => { change(x); });
  expect(isSwitchedOn(f, key)).toBe(switchedOn);
  expect(isActive(f, key)).toBe(active);
});

describe('the switch rule', () => {
  const preferences = (change: (f: Features) => void = () => {}): Preferences => ({
    ...samplePreferences('/data'),
    features: features(change),
  });

  test.each<[string, (f: Features) => void, FeatureKey, boolean, unknown]>([
    ['a module off stores false', () => {}, 'sleep', false, false],
    ['a module on stores true', (f) => { f.sleep = false; }, 'sleep', true, true],
    ['a configuration keeps its settings', (f) => { f.hourlyChime.quietStart = '21:00'; }, 'hourlyChime', true,
      { enabled: true, quietStart: '21:00', quietEnd: '08:00', sound: true }],
    ['switching off keeps the settings too', (f) => { f.autoCycle = { enabled: true, longBreakEvery: 6 }; }, 'autoCycle', false,
      { enabled: false, longBreakEvery: 6 }],
    ['a child of an active parent switches on', (f) => { f.awayDetection.enabled = false; }, 'awayDetection', true,
      { enabled: true, idleMinutes: 5 }],
    ['a child of an inactive parent still switches off', (f) => { f.focus = false; }, 'awayDetection', false,
      { enabled: false, idleMinutes: 5 }],
  ])('%s', (_label, change, key, on, value) => {
    const before = preferences(change);
    const copy = structuredClone(before);
    const after = switchFeature(before, key, on);
    expect(after).not.toBeNull();
    expect(after!.features[key]).toStrictEqual(value);
    // Only that value changes, and the record given is left alone.
    expect({ ...after!, features: { ...after!.features, [key]: copy.features[key] } }).toStrictEqual(copy);
    expect(before).toStrictEqual(copy);
  });

  test.each<[string, (f: Features) => void, FeatureKey, boolean]>([
    ['away detection cannot be switched on with focus off', (f) => { f.focus = false; f.awayDetection.enabled = false; }, 'awayDetection', true],
    ['nor auto-cycle', (f) => { f.focus = false; }, 'autoCycle', true],
    ['built-in features have no switch', () => {}, 'focusShortcuts', false],
    ['not even to switch on', () => {}, 'commandPalette', true],
    ['room before an event is built in', (f) => { f.radar.enabled = false; }, 'roomBeforeEvent', true],
  ])('refused: %s', (_label, change, key, on) => {
    expect(switchFeature(preferences(change), key, on)).toBeNull();
  });

  test.each<[string, (f: Features) => void, FeatureKey, boolean]>([
    ['a switched-on reminder', (f) => { f.hourlyChime.enabled = true; }, 'hourlyChime', true],
    ['a switched-off reminder', () => {}, 'hourlyChime', false],
    ['never a module', () => {}, 'focus', false],
    ['focus extras under focus', () => {}, 'awayDetection', true],
    ['focus extras with focus off', (f) => { f.focus = false; }, 'awayDetection', false],
    ['auto-cycle with focus off', (f) => { f.focus = false; f.autoCycle.enabled = true; }, 'autoCycle', false],
    ['built-in Shortcuts with focus off', (f) => { f.focus = false; }, 'focusShortcuts', false],
    ['built-in Shortcuts under focus', (f) => { f.focusShortcuts.enabled = false; }, 'focusShortcuts', true],
  ])('panel shown: %s', (_label, change, key, shown) => {
    expect(showsPanel(features(change), key)).toBe(shown);
  });
});
