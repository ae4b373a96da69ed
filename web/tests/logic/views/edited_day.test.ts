import { describe, expect, test } from 'vitest';

import { editedDay, pickDay, type DayPick } from '../../../src/logic/views/edited_day';
import { at } from './fixtures';

const EVENING = at('2026-04-24T23:59:30+02:00');
const AFTER_MIDNIGHT = at('2026-04-25T00:00:30+02:00');

describe('the edited day across midnight', () => {
  test('while nothing is picked it follows today over midnight', () => {
    expect(editedDay(null, EVENING)).toBe('2026-04-24');
    expect(editedDay(null, AFTER_MIDNIGHT)).toBe('2026-04-25');
  });

  test('a picked earlier day stays after midnight', () => {
    const pick = pickDay(null, '2026-04-20', EVENING);
    expect(editedDay(pick, EVENING)).toBe('2026-04-20');
    expect(editedDay(pick, AFTER_MIDNIGHT)).toBe('2026-04-20');
  });

  test('picking today again follows today once more', () => {
    const pick = pickDay('2026-04-20', '2026-04-24', EVENING);
    expect(pick).toBeNull();
    expect(editedDay(pick, AFTER_MIDNIGHT)).toBe('2026-04-25');
  });

  test.each<{ from: DayPick; value: string; expected: DayPick }>([
    { from: null, value: '2026-04-25', expected: null },
    { from: '2026-04-20', value: '2026-04-25', expected: '2026-04-20' },
    { from: '2026-04-20', value: '', expected: '2026-04-20' },
    { from: null, value: '2026-02-30', expected: null },
    { from: null, value: '2025-12-31', expected: '2025-12-31' },
  ])('a later, empty or invalid value is ignored: $value', ({ from, value, expected }) => {
    expect(pickDay(from, value, EVENING)).toBe(expected);
  });

  test('yesterday, picked just after midnight, stays yesterday', () => {
    expect(editedDay(pickDay(null, '2026-04-24', AFTER_MIDNIGHT), at('2026-04-25T09:00:00+02:00'))).toBe('2026-04-24');
  });
});
