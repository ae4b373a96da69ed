import { describe, expect, test } from 'vitest';

import { samplePreferences } from '../../src/logic/sample_backend';
import type { Snapshot } from '../../src/logic/model';
import { defaultSettings } from '../../src/logic/settings_records';
import { defaultSpacesFile } from '../../src/logic/space_records';
import {
  bedtimeQuestion,
  digitOf,
  focusKeyAction,
  ignoresKey,
  isFocusKey,
  type KeyLike,
  type KeyTarget,
} from '../../src/shell/keys';
import {
  SECTION_KEY_PREFIX,
  storeOpen,
  storedOpen,
  type SectionStorage,
} from '../../src/shell/section_storage';
import { dateStampText } from '../../src/shell/stamp';
import {
  DAY_PALETTE,
  lookFor,
  shellProperties,
  themeButton,
  viewSnapshot,
} from '../../src/shell/theme';
import {
  footerStatus,
  headingOf,
  positionText,
  showsSetupNudge,
  wizardWanted,
} from '../../src/shell/texts';
import { scopedClassName } from '../../vite.config';

// ---- Fixtures ----

function snapshot(change: (s: Snapshot) => void = () => {}): Snapshot {
  const s: Snapshot = {
    settings: defaultSettings(),
    dailyLog: {},
    focus: { state: null, days: {} },
    sleep: { wakes: {}, beds: {}, plan: null },
    spaces: defaultSpacesFile(),
    spaceLogs: {},
    preferences: samplePreferences('/data'),
    issues: [],
    conflicts: [],
  };
  change(s);
  return s;
}

const local = (y: number, mo: number, d: number, h = 12, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();

// ---- Date stamp ----

describe('date stamp', () => {
  test.each([
    ['a Friday in spring', local(2026, 4, 24), 'FRI 24 APR 2026'],
    ['the first minute of a day', local(2026, 1, 1, 0, 0), 'THU 1 JAN 2026'],
    ['the last minute of a year', local(2025, 12, 31, 23, 59), 'WED 31 DEC 2025'],
    ['the spring-forward day', local(2026, 3, 29, 3, 30), 'SUN 29 MAR 2026'],
    ['the fall-back day', local(2026, 10, 25, 2, 30), 'SUN 25 OCT 2026'],
  ])('%s', (_, now, text) => {
    expect(dateStampText(now)).toBe(text);
  });

  test('before the first tick it is a dash', () => {
    expect(dateStampText(null)).toBe('—');
  });

  test('the local date, not UTC: 00:30 in Berlin is still the next day there', () => {
    // 22:30 UTC on 23 April is 00:30 on 24 April in summer time.
    expect(dateStampText(Date.UTC(2026, 3, 23, 22, 30))).toBe('FRI 24 APR 2026');
  });
});

// ---- Theme ----

describe('theme', () => {
  test.each([
    ['night', false, 'night'],
    ['night', true, 'night'],
    ['day', true, 'day'],
    ['day', false, 'day'],
    ['auto', true, 'night'],
    ['auto', false, 'day'],
  ] as const)('mode %s with a dark system %s shows %s', (mode, dark, look) => {
    expect(lookFor(mode, dark)).toBe(look);
  });

  test('night carries every appearance setting as stored, sizes in pixels', () => {
    const properties = shellProperties(defaultSettings().appearance, 'night');
    expect(properties).toEqual({
      '--background': '#0d1117',
      '--text': '#ffffff',
      '--green': '#39d353',
      '--blue': '#58a6ff',
      '--red': '#ff5c5c',
      '--orange': '#ff9f43',
      '--yellow': '#f2cc60',
      '--emptyOpacity': '0.05',
      '--minDoneOpacity': '0.3',
      '--futureOpacity': '0.12',
      '--rows': '7',
      '--cellSize': '10px',
      '--gap': '2px',
      '--radius': '2px',
    });
  });

  test('day carries only the three sizes', () => {
    const appearance = { ...defaultSettings().appearance, gap: 0, radius: 3.5, cellSize: 12 };
    expect(shellProperties(appearance, 'day')).toEqual({
      '--gap': '0px',
      '--radius': '3.5px',
      '--cellSize': '12px',
    });
  });

  test('views get the day palette in day appearance, the stored colours in night', () => {
    const stored = snapshot();
    expect(viewSnapshot(stored, 'night')).toBe(stored);
    const day = viewSnapshot(stored, 'day');
    expect(day.settings.appearance).toEqual({ ...stored.settings.appearance, ...DAY_PALETTE });
    expect(day.settings.appearance.emptyOpacity).toBe(0.05);
    // The stored snapshot is left as it was.
    expect(stored.settings.appearance.text).toBe('#ffffff');
  });

  test.each([
    ['night', '☼', 'Switch to day appearance', 'day'],
    ['day', '☾', 'Switch to night appearance', 'night'],
  ] as const)('the theme button in %s appearance', (look, symbol, label, next) => {
    expect(themeButton(look)).toEqual({ symbol, label, title: 'Toggle day/night appearance', next });
  });
});

// ---- Keyboard ----

const key = (change: Partial<KeyLike>): KeyLike => ({
  key: '1',
  altKey: false,
  shiftKey: false,
  ctrlKey: false,
  metaKey: false,
  repeat: false,
  isComposing: false,
  defaultPrevented: false,
  ...change,
});
const target = (change: Partial<KeyTarget> = {}): KeyTarget => ({
  tagName: 'BODY',
  isContentEditable: false,
  inTextBox: false,
  ...change,
});

describe('keyboard', () => {
  test.each([
    ['a plain key on the page', key({}), target(), false, false],
    ['a key already handled', key({ defaultPrevented: true }), target(), false, true],
    ['a key held down', key({ repeat: true }), target(), false, true],
    ['a key in a composition', key({ isComposing: true }), target(), false, true],
    ['a key in an input', key({}), target({ tagName: 'INPUT' }), false, true],
    ['a key in a text area', key({}), target({ tagName: 'TEXTAREA' }), false, true],
    ['a key in a select', key({}), target({ tagName: 'SELECT' }), false, true],
    ['a key in editable text', key({}), target({ isContentEditable: true }), false, true],
    ['a key in a text box', key({}), target({ tagName: 'DIV', inTextBox: true }), false, true],
    ['a key on a button', key({}), target({ tagName: 'BUTTON' }), false, false],
    ['a key while a dialog is open', key({}), target(), true, true],
  ])('%s', (_, event, where, dialog, ignored) => {
    expect(ignoresKey(event, where, dialog)).toBe(ignored);
  });

  test.each([
    ['3', key({ key: '3' }), 3],
    ['9 with Control', key({ key: '9', ctrlKey: true }), 9],
    ['1 with Command', key({ key: '1', metaKey: true }), 1],
    ['0', key({ key: '0' }), null],
    ['4 with Alt', key({ key: '4', altKey: true }), null],
    ['4 with Shift', key({ key: '4', shiftKey: true }), null],
    ['a letter', key({ key: 'k' }), null],
  ])('digit %s', (_, event, digit) => {
    expect(digitOf(event)).toBe(digit);
  });

  test.each([
    ['Control Shift Enter', key({ key: 'Enter', ctrlKey: true, shiftKey: true }), true],
    ['Command Shift Enter', key({ key: 'Enter', metaKey: true, shiftKey: true }), true],
    ['with Alt too', key({ key: 'Enter', ctrlKey: true, shiftKey: true, altKey: true }), false],
    ['without Shift', key({ key: 'Enter', ctrlKey: true }), false],
    ['without Control', key({ key: 'Enter', shiftKey: true }), false],
  ])('focus key: %s', (_, event, yes) => {
    expect(isFocusKey(event)).toBe(yes);
  });

  const now = local(2026, 4, 24, 12);
  const never = () => null;

  test.each([
    ['no snapshot', null, false],
    ['a write runs', snapshot(), true],
    ['an open issue', snapshot((s) => s.issues.push({ file: 'runtime:tray', message: 'x' })), false],
    ['the focus module off', snapshot((s) => (s.preferences.features.focus = false)), false],
  ])('the focus key does nothing with %s', (_, s, writing) => {
    expect(focusKeyAction(s, now, writing, never)).toEqual({ kind: 'none' });
  });

  test('the focus key stops a running timer, a break too', () => {
    const s = snapshot((x) => {
      x.focus.state = { type: 'break', minutes: 5, start: now, end: now + 300_000 };
    });
    expect(focusKeyAction(s, now, false, never)).toEqual({
      kind: 'send',
      operation: { kind: 'stop_timer' },
    });
  });

  test('the focus key starts the first focus option, asking first at bedtime', () => {
    const s = snapshot((x) => (x.settings.focus.focusOptions = [40, 25]));
    const start = { kind: 'start_timer', timerType: 'focus', minutes: 40 };
    expect(focusKeyAction(s, now, false, never)).toEqual({ kind: 'send', operation: start });
    expect(focusKeyAction(s, now, false, () => 'Late?')).toEqual({
      kind: 'confirm',
      question: 'Late?',
      operation: start,
    });
  });

  test('the bedtime guard asks within the no-phone time only', () => {
    // Woke at 07:00; 16 hours awake puts bed at 23:00; no-phone time is the last 60 minutes.
    const s = snapshot((x) => {
      x.sleep.wakes['2026-04-24'] = 7 * 60;
    });
    expect(bedtimeQuestion(s, local(2026, 4, 24, 21, 30))).toBeNull();
    expect(bedtimeQuestion(s, local(2026, 4, 24, 22, 30))).toBe(
      'It is no-phone time. Start a focus session anyway?',
    );
    const sleepOff = snapshot((x) => {
      x.sleep.wakes['2026-04-24'] = 7 * 60;
      x.preferences.features.sleep = false;
    });
    expect(bedtimeQuestion(sleepOff, local(2026, 4, 24, 22, 30))).toBeNull();
  });
});

// ---- Section storage ----

class MemoryStorage implements SectionStorage {
  items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

describe('section storage', () => {
  test('opening and closing write "1" and "0" under the title', () => {
    const storage = new MemoryStorage();
    expect(storedOpen(() => storage, 'Focus history')).toBe(false);
    storeOpen(() => storage, 'Focus history', true);
    expect(storage.items.get('orvane.section-open.Focus history')).toBe('1');
    expect(storedOpen(() => storage, 'Focus history')).toBe(true);
    storeOpen(() => storage, 'Focus history', false);
    expect(storage.items.get(SECTION_KEY_PREFIX + 'Focus history')).toBe('0');
    expect(storedOpen(() => storage, 'Focus history')).toBe(false);
  });

  test.each([['true'], ['yes'], ['01'], ['']])('only "1" opens, not %j', (value) => {
    const storage = new MemoryStorage();
    storage.setItem('orvane.section-open.Notes', value);
    expect(storedOpen(() => storage, 'Notes')).toBe(false);
  });

  test('storage that throws, or none at all, is ignored', () => {
    const refusing: SectionStorage = {
      getItem() {
        throw new Error('SecurityError');
      },
      setItem() {
        throw new Error('QuotaExceededError');
      },
    };
    const denied = () => {
      throw new Error('Access is denied for this document.');
    };
    for (const source of [() => refusing, denied, () => null, () => undefined]) {
      expect(storedOpen(source, 'Notes')).toBe(false);
      expect(() => storeOpen(source, 'Notes', true)).not.toThrow();
    }
  });
});

// ---- Texts ----

describe('shell texts', () => {
  test.each([
    [true, true, null, 'PC', 'Saving…'],
    [false, true, null, 'PC', 'MEMORY ONLY / NO SYNC'],
    [false, false, snapshot((s) => (s.preferences.realData = true)), 'PC', 'REAL SHARED FOLDER'],
    [false, false, snapshot(), 'PC', 'THIS PC ONLY / NOT SYNCED'],
    [false, false, snapshot(), 'Mac', 'THIS MAC ONLY / NOT SYNCED'],
  ])('footer while writing %s in demo %s', (writing, demo, s, machine, text) => {
    expect(footerStatus(writing, demo, s, machine)).toBe(text);
  });

  test.each([
    [1, '/ 01'],
    [9, '/ 09'],
    [12, '/ 12'],
  ])('position %i', (position, text) => {
    expect(positionText(position)).toBe(text);
  });

  test('Today has its own heading; other views their label', () => {
    expect(headingOf('Today', 'Today')).toBe('Here & now.');
    expect(headingOf('space:work', 'Work')).toBe('Work');
  });

  const placeholder = snapshot((s) => (s.settings.habits.tasks = ['First habit']));
  test.each([
    ['Today with the placeholder', 'Today', false, placeholder, true],
    ['another view', 'Habits', false, placeholder, false],
    ['the wizard shown', 'Today', true, placeholder, false],
    ['real tasks', 'Today', false, snapshot(), false],
    [
      'the placeholder and more',
      'Today',
      false,
      snapshot((s) => (s.settings.habits.tasks = ['First habit', 'Read'])),
      false,
    ],
    ['no snapshot', 'Today', false, null, false],
  ])('setup nudge: %s', (_, view, wizard, s, shown) => {
    expect(showsSetupNudge(view, wizard, s)).toBe(shown);
  });

  const notDone = snapshot((s) => (s.preferences.setupDone = false));
  test.each([
    ['setup not done', notDone, 1, false, false, true],
    ['setup not done, closed by the user', notDone, 1, false, true, false],
    ['setup done', snapshot(), 1, false, false, false],
    ['opened by the user', snapshot(), 1, true, true, true],
    ['before the first tick', notDone, null, true, false, false],
    ['with an issue', snapshot((s) => s.issues.push({ file: 'a.json', message: 'x' })), 1, true, false, false],
  ])('wizard wanted: %s', (_, s, now, opened, dismissed, wanted) => {
    expect(wizardWanted(s, now, opened, dismissed)).toBe(wanted);
  });
});

// ---- Component module class names ----

test.each([
  ['row', '/work/web/src/styles/radar.module.css', 'radar-row'],
  ['progress', '/work/web/src/styles/setup.module.css?used', 'setup-progress'],
  ['countdownRow', 'C:\\web\\styles\\spaces.module.css', 'spaces-countdownRow'],
  ['list', 'commandPalette.module.css', 'commandPalette-list'],
])('the class %s of %s is %s', (local, file, name) => {
  expect(scopedClassName(local, file)).toBe(name);
});
