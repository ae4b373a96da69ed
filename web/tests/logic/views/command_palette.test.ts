import { describe, expect, test } from 'vitest';

import type { Snapshot } from '../../../src/logic/model';
import { sidebarViews } from '../../../src/logic/registry';
import {
  buildCommands,
  commandScore,
  countText,
  filterCommands,
  isMacLike,
  isPaletteKey,
  optionName,
  paletteKeyAction,
  queryWords,
  selectionIndex,
  stepSelection,
  wordScore,
  type CommandItem,
  type PaletteKeyEvent,
} from '../../../src/logic/views/command_palette';
import { at, plainSnapshot } from './focus_sleep_fixtures';

/** Friday 24 April 2026, 10:00 in Berlin. */
const NOW = at('2026-04-24T10:00:00+02:00');

function commandsOf(snapshot: Snapshot, { busy = false, nextTheme = 'day' as 'day' | 'night' } = {}) {
  return buildCommands({ snapshot, now: NOW, busy, views: sidebarViews(snapshot), nextTheme });
}

const ids = (commands: readonly CommandItem[]) => commands.map((command) => command.id);

describe('buildCommands', () => {
  test('every view, the focus starts, each habit, sleep, the theme and updates, in that order', () => {
    const snapshot = plainSnapshot((s) => {
      s.dailyLog['2026-04-24'] = ['Walk'];
      s.dailyLog['2026-04-23'] = ['Read'];
    });
    const commands = commandsOf(snapshot);
    expect(ids(commands)).toEqual([
      'go:Today', 'go:Countdown', 'go:Habits', 'go:Focus', 'go:Sleep', 'go:Overview', 'go:radar', 'go:insights',
      'go:Settings', 'focus:start:25', 'focus:start:50',
      'habit:Read', 'habit:Walk',
      'sleep:wake', 'sleep:bed',
      'theme:toggle', 'app:updates',
    ]);
    const byId = new Map(commands.map((command) => [command.id, command]));
    expect(byId.get('go:insights')).toMatchObject({
      title: 'Go to Insights', group: 'Navigate', keywords: 'open show view page Patterns worth noticing.',
      action: { kind: 'navigate', view: 'insights' },
    });
    expect(byId.get('focus:start:25')).toMatchObject({
      title: 'Start focus · 25 min', group: 'Focus', keywords: 'begin timer session pomodoro',
      action: { kind: 'startFocus', operation: { kind: 'start_timer', timerType: 'focus', minutes: 25 } },
    });
    // Today's state decides the hint and the write; yesterday's tick counts for nothing.
    expect(byId.get('habit:Read')).toMatchObject({
      title: 'Toggle habit · Read', group: 'Habits', hint: 'Not done today',
      action: { kind: 'run', operation: { kind: 'set_task', date: '2026-04-24', task: 'Read', done: true } },
    });
    expect(byId.get('habit:Walk')).toMatchObject({
      hint: 'Done today',
      action: { kind: 'run', operation: { kind: 'set_task', date: '2026-04-24', task: 'Walk', done: false } },
    });
    expect(byId.get('sleep:bed')).toMatchObject({
      title: 'Log bed now', group: 'Sleep',
      action: { kind: 'run', operation: { kind: 'log_sleep', entry: 'bed', timestamp: NOW } },
    });
    expect(byId.get('theme:toggle')).toMatchObject({
      title: 'Switch to day appearance', group: 'App',
      action: { kind: 'preferences', preferences: { ...snapshot.preferences, themeMode: 'day' } },
    });
    expect(byId.get('app:updates')).toMatchObject({
      title: 'Check for updates', hint: 'Opens Settings', action: { kind: 'navigate', view: 'Settings' },
    });
  });

  test('a running timer offers only its stop, hinted by its type', () => {
    const timer = (type: 'focus' | 'break') =>
      plainSnapshot((s) => {
        s.focus.state = { type, minutes: 25, start: NOW - 60_000, end: NOW + 24 * 60_000 };
      });
    for (const [type, hint] of [['focus', 'Counts whole minutes'], ['break', 'Break']] as const) {
      const focus = commandsOf(timer(type)).filter((command) => command.group === 'Focus');
      expect(focus).toEqual([
        {
          id: 'focus:stop', title: 'Stop timer', group: 'Focus', hint,
          keywords: 'end cancel finish pause break session', disabled: false,
          action: { kind: 'run', operation: { kind: 'stop_timer' } },
        },
      ]);
    }
  });

  test('modules switched off take their commands and their views away', () => {
    const snapshot = plainSnapshot((s) => {
      s.preferences.features.focus = false;
      s.preferences.features.habits = false;
      s.preferences.features.sleep = false;
    });
    expect(ids(commandsOf(snapshot))).toEqual([
      'go:Today', 'go:Countdown', 'go:Overview', 'go:radar', 'go:insights', 'go:Settings', 'theme:toggle',
      'app:updates',
    ]);
  });

  test('while busy every write is disabled, but navigation and "Check for updates" are not', () => {
    const commands = commandsOf(plainSnapshot(), { busy: true, nextTheme: 'night' });
    const enabled = commands.filter((command) => command.disabled !== true);
    expect(enabled.every((command) => command.action.kind === 'navigate')).toBe(true);
    expect(ids(enabled).at(-1)).toBe('app:updates');
    expect(commands.filter((command) => command.disabled === true).length).toBe(7);
    expect(commands.find((command) => command.id === 'theme:toggle')?.title).toBe('Switch to night appearance');
  });

  test('a moment with a fraction of a millisecond is logged in whole milliseconds', () => {
    const commands = buildCommands({
      snapshot: plainSnapshot(), now: NOW + 0.6, busy: false, views: [], nextTheme: 'day',
    });
    const wake = commands.find((command) => command.id === 'sleep:wake');
    expect(wake?.action).toEqual({ kind: 'run', operation: { kind: 'log_sleep', entry: 'wake', timestamp: NOW + 1 } });
  });
});

describe('scores', () => {
  test.each([
    // word, text, fuzzy, score
    ['go', 'go to settings', true, 100],
    ['set', 'go to settings', true, 100 - 0.6],
    // Inside a word: an occurrence after a letter, not a subsequence.
    ['gs', 'go to settings', true, 60 - 1.2],
    ['tt', 'go to settings', true, 60 - 0.8],
    ['abc', 'x1abc', false, 60 - 0.2],
    ['abc', 'x-abc', false, 100 - 0.2],
    // The position costs at most 4.
    ['end', `${'a '.repeat(30)}end`, false, 100 - 4],
    // Subsequences: 30 less the skipped characters, at least 1.
    ['gts', 'go to settings', true, 30 - 4],
    ['ae', `a${'x'.repeat(40)}e`, true, 1],
    ['gts', 'go to settings', false, -1],
    ['z', 'go to today', true, -1],
    ['tg', 'go to today', true, -1],
  ])('%j in %j (fuzzy %j) scores %d', (word, text, fuzzy, score) => {
    expect(wordScore(word, text, fuzzy)).toBeCloseTo(score, 10);
  });

  test('a single letter never matches as a subsequence', () => {
    expect(wordScore('q', 'quiet', true)).toBe(100);
    expect(wordScore('q', 'go to today', true)).toBeLessThan(0);
  });

  test('a word only in the group, hint or keywords counts half, and only as an occurrence', () => {
    const command: CommandItem = {
      id: 'sleep:wake', title: 'Log wake now', group: 'Sleep', keywords: 'woke up morning',
      action: { kind: 'navigate', view: 'Sleep' },
    };
    // "sleep  woke up morning": "morning" at 15, after a space.
    expect(commandScore(command, ['morning'])).toBeCloseTo((100 - 1.5) / 2, 10);
    // Each word's better score counts; the words add up.
    expect(commandScore(command, ['log', 'morning'])).toBeCloseTo(100 + (100 - 1.5) / 2, 10);
    // "mrng" is a subsequence of the keywords only: no match there.
    expect(commandScore(command, ['mrng'])).toBeLessThan(0);
    expect(commandScore(command, ['log', 'xyz'])).toBeLessThan(0);
  });

  test('the query is split at white space, lower case', () => {
    expect(queryWords('  Go\tTO  sleep ')).toEqual(['go', 'to', 'sleep']);
    expect(queryWords('   ')).toEqual([]);
  });
});

describe('filterCommands', () => {
  const commands = commandsOf(plainSnapshot());

  test.each([
    // query, the ids listed first, in order
    ['set', ['go:Settings', 'app:updates']],
    ['gs', ['go:Settings', 'app:updates', 'go:Habits', 'go:Sleep', 'go:insights', 'go:Focus']],
    ['log', ['sleep:wake', 'sleep:bed']],
    ['go sleep', ['go:Sleep']],
    ['SLEEP', ['go:Sleep', 'sleep:wake', 'sleep:bed']],
    ['pomodoro', ['focus:start:25', 'focus:start:50']],
    ['walk', ['habit:Walk']],
  ])('%j ranks %j first', (query, first) => {
    expect(ids(filterCommands(commands, query)).slice(0, first.length)).toEqual(first);
  });

  test('"set" ranks the view above a command that has it only in its hint', () => {
    const found = filterCommands(commands, 'set');
    expect(ids(found)).toEqual(['go:Settings', 'app:updates']);
    const words = queryWords('set');
    expect(commandScore(found[0]!, words)).toBeCloseTo(99.4, 10);
    // "app opens settings upgrade version release": "set" at 10, after a space, halved.
    expect(commandScore(found[1]!, words)).toBeCloseTo((100 - 1) / 2, 10);
  });

  test('"gs" is an occurrence in "settings", scored 58.8, above halved occurrences and subsequences', () => {
    const scores = filterCommands(commands, 'gs').map((command) => commandScore(command, ['gs']));
    expect(scores.map((score) => Math.round(score * 10) / 10)).toEqual([
      58.8,
      // "opens settings" in the hint and "things" in the description, halved.
      (60 - 1.6) / 2,
      (60 - 4) / 2,
      // Subsequences of the titles: "go to sleep" skips 5, "go to insights" 7, "go to focus" 9.
      25, 23, 21,
    ]);
  });

  test('a blank query lists everything as built; no match lists nothing', () => {
    expect(filterCommands(commands, '')).toEqual(commands);
    expect(filterCommands(commands, '  \t ')).toEqual(commands);
    expect(filterCommands(commands, 'zzz')).toEqual([]);
  });
});

describe('the palette key', () => {
  const key = (change: Partial<PaletteKeyEvent>): PaletteKeyEvent => ({
    key: 'k', code: 'KeyK', altKey: false, shiftKey: false, ctrlKey: false, metaKey: false,
    repeat: false, isComposing: false, ...change,
  });

  // Linux and Windows are not Mac-like: Ctrl+K and Super+K; the Mac: Command+K only.
  test.each([
    ['Ctrl+K', key({ ctrlKey: true }), true, true, false],
    ['Super/Command+K', key({ metaKey: true }), true, true, true],
    ['Ctrl+Super+K', key({ ctrlKey: true, metaKey: true }), true, true, true],
    ['Ctrl+K with Caps Lock', key({ key: 'K', ctrlKey: true }), true, true, false],
    ['Ctrl+Shift+K', key({ key: 'K', ctrlKey: true, shiftKey: true }), false, false, false],
    ['Command+Shift+K', key({ key: 'K', metaKey: true, shiftKey: true }), false, false, false],
    ['Ctrl+Alt+K', key({ ctrlKey: true, altKey: true }), false, false, false],
    ['Command+Option+K', key({ key: '˚', metaKey: true, altKey: true }), false, false, false],
    ['K alone', key({}), false, false, false],
    ['Ctrl+K while composing', key({ ctrlKey: true, isComposing: true }), false, false, false],
    ['Ctrl+J', key({ key: 'j', code: 'KeyJ', ctrlKey: true }), false, false, false],
    // A Cyrillic layout: K's key types "л"; the physical key counts.
    ['Ctrl+л on the K key', key({ key: 'л', ctrlKey: true }), true, true, false],
    ['Command+л on the K key', key({ key: 'л', metaKey: true }), true, true, true],
    // Dvorak: the K key types "t" (no palette); K itself sits on another key.
    ['Ctrl+t on the K key', key({ key: 't', ctrlKey: true }), false, false, false],
    ['Ctrl+k on the T key', key({ code: 'KeyT', ctrlKey: true }), true, true, false],
  ])('%s: Linux %j, Windows %j, Mac %j', (_name, event, linux, windows, mac) => {
    const platforms = { linux: 'Linux x86_64', windows: 'Win32', mac: 'MacIntel' };
    const answers = Object.values(platforms).map((platform) => isPaletteKey(event, isMacLike({ platform })));
    expect(answers).toEqual([linux, windows, mac]);
  });

  test('a held key is swallowed; with another dialog open the key is left alone', () => {
    const ctrlK = key({ ctrlKey: true });
    const none = () => false;
    const open = () => true;
    expect(paletteKeyAction(ctrlK, false, none)).toBe('toggle');
    expect(paletteKeyAction({ ...ctrlK, repeat: true }, false, none)).toBe('swallow');
    expect(paletteKeyAction(ctrlK, false, open)).toBe('ignore');
    expect(paletteKeyAction({ ...ctrlK, repeat: true }, false, open)).toBe('ignore');
    expect(paletteKeyAction(key({ ctrlKey: true, shiftKey: true }), false, none)).toBe('ignore');
    // Other keys never make the page look for dialogs.
    expect(paletteKeyAction(key({}), false, () => { throw new Error('asked'); })).toBe('ignore');
  });

  test.each([
    [{ platform: 'MacIntel', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' }, true],
    [{ platform: 'iPhone' }, true],
    [{ platform: 'iPad' }, true],
    // The platform text decides while it is not empty.
    [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5)' }, false],
    [{ platform: '', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5)' }, true],
    [{ platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' }, false],
    // Letter case as written.
    [{ platform: 'macintel' }, false],
    [{}, false],
    [null, false],
  ])('Mac-like for %j: %j', (navigator, macLike) => {
    expect(isMacLike(navigator)).toBe(macLike);
  });
});

describe('the list', () => {
  const items = ['a', 'b', 'c'].map(
    (id): CommandItem => ({ id, title: id, group: 'G', action: { kind: 'navigate', view: id } }),
  );

  test('arrows wrap round; an empty list has no selection', () => {
    expect([stepSelection(0, -1, 3), stepSelection(2, 1, 3), stepSelection(1, 1, 3)]).toEqual([2, 0, 2]);
    expect(stepSelection(-1, 1, 0)).toBe(-1);
  });

  test('the selected command keeps its place by id while listed, else the first is selected', () => {
    expect(selectionIndex(items, 'c')).toBe(2);
    expect(selectionIndex(items.slice(1), 'c')).toBe(1);
    expect(selectionIndex(items.slice(0, 2), 'c')).toBe(0);
    expect(selectionIndex(items, null)).toBe(0);
    expect(selectionIndex([], 'a')).toBe(-1);
  });

  test('names and counts', () => {
    expect([countText(0), countText(1), countText(12)]).toEqual(['0 commands', '1 command', '12 commands']);
    expect(optionName(items[0]!)).toBe('a, G');
    expect(optionName({ ...items[0]!, title: 'Stop timer', hint: 'Break', group: 'Focus' })).toBe('Stop timer, Break, Focus');
  });
});
