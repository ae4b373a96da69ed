import { expect, test } from 'vitest';

import {
  draftOf, isDirty, savedValue, wholeIn, wholeNumber, wholeNumberMessage,
} from '../../../src/logic/views/panel_form';

test.each([
  ['12', 12], [' 7 ', 7], ['0', 0], ['-3', -3], ['090', 90], [12, 12],
  ['', null], ['  ', null], ['1.5', null], ['abc', null], [1.5, null], ['Infinity', null],
])('wholeNumber(%o) = %o', (text, value) => {
  expect(wholeNumber(text)).toBe(value);
});

test('a whole number in range', () => {
  expect([wholeIn('0', 0, 720), wholeIn('720', 0, 720), wholeIn('721', 0, 720), wholeIn('', 0, 720)]).toEqual([0, 720, null, null]);
  expect(wholeNumberMessage('Minutes before bed', 0, 720)).toBe('Minutes before bed must be a whole number from 0 to 720.');
});

const stored = { enabled: true, minutesBeforeBed: 90, label: 'x' };

test.each([
  ['no edits', {}, false],
  ['the same number typed', { minutesBeforeBed: '90' }, false],
  ['the same number typed another way', { minutesBeforeBed: '090' }, false],
  ['another number', { minutesBeforeBed: '91' }, true],
  ['an empty field', { minutesBeforeBed: '' }, true],
  ['a text edited back', { label: 'x' }, false],
  ['a switch', { enabled: false }, true],
])('dirty: %s', (_label, edits, dirty) => {
  expect(isDirty(stored, edits)).toBe(dirty);
});

test('the draft shows the edits; the saved value reads typed numbers', () => {
  const edits = { minutesBeforeBed: '45', label: 'y' };
  expect(draftOf(stored, edits)).toStrictEqual({ enabled: true, minutesBeforeBed: '45', label: 'y' });
  expect(savedValue(stored, edits)).toStrictEqual({ enabled: true, minutesBeforeBed: 45, label: 'y' });
});
