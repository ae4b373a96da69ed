import { expect, test } from 'vitest';

test('the zone is pinned', () => {
  expect(new Date(2026, 2, 29, 12).getTimezoneOffset()).toBe(-120);
});
