import { expect, test } from 'vitest';
import { isActive, isSwitchedOn } from '../../src/logic/gating';
import { defaultFeatures } from '../../src/logic/records';
import type { Features } from '../../src/logic/model';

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
