import { describe, expect, test } from 'vitest';

import {
  autoCycleHelp, ordinal, ranText, shortcutsChanged, shortcutsHelp, trimmedNames,
} from '../../../src/logic/views/focus_panels';

describe('the auto-cycle ordinal', () => {
  test.each([
    [1, '1st'], [2, '2nd'], [3, '3rd'], [4, '4th'], [10, '10th'], [11, '11th'], [12, '12th'],
    [13, '13th'], [21, '21st'], [22, '22nd'], [23, '23rd'], [101, '101st'], [111, '111th'], [112, '112th'],
  ])('%i is %s', (n, text) => expect(ordinal(n)).toBe(text));

  test('the help names the typed number', () => {
    expect(autoCycleHelp('4')).toBe(
      'When a focus session runs to its end, a break starts by itself: the first long-break length ' +
        'from Settings → Focus on every 4th completed session today, otherwise the first break length. ' +
        'A session you stop early starts no break, and a finished break never starts focus.',
    );
  });

  test.each([
    ['2', '2nd'], ['3', '3rd'], ['11', '11th'], ['12', '12th'], [' 5 ', '5th'],
    // Anything the field would refuse reads "Nth".
    ['', 'Nth'], ['1', 'Nth'], ['13', 'Nth'], ['2.5', 'Nth'], ['-3', 'Nth'], ['abc', 'Nth'],
  ])('typed %o: every %s', (typed, nth) => {
    expect(autoCycleHelp(typed)).toContain(` on every ${nth} completed session today, `);
  });
});

describe('focus Shortcuts', () => {
  test('help in the words of each platform', () => {
    expect(shortcutsHelp('mac')).toBe(
      'Create a Shortcut in the Shortcuts app, e.g. one that turns on Do Not Disturb, then type its exact name here.',
    );
    expect(shortcutsHelp('linux')).toBe(
      'Put an executable file in ~/.config/orvane/shortcuts, e.g. a script that turns on Do Not Disturb, then type its exact file name here.',
    );
  });

  test('a test run names what ran', () => {
    expect(ranText('Do Not Disturb')).toBe('Ran “Do Not Disturb”.');
  });

  test.each([
    ['unchanged', { onStart: 'Focus on', onEnd: '' }, false],
    ['white space around is no change', { onStart: '  Focus on ', onEnd: '\t' }, false],
    ['a new start name', { onStart: 'Focus off', onEnd: '' }, true],
    ['an end name', { onStart: 'Focus on', onEnd: 'x' }, true],
    ['a name cleared', { onStart: '   ', onEnd: '' }, true],
  ])('%s', (_label, typed, changed) => {
    expect(shortcutsChanged({ onStart: 'Focus on', onEnd: '' }, typed)).toBe(changed);
  });

  test('saved names are trimmed', () => {
    expect(trimmedNames({ onStart: ' a b ', onEnd: '\n' })).toStrictEqual({ onStart: 'a b', onEnd: '' });
  });
});
