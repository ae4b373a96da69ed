import { describe, expect, test } from 'vitest';

import { sameSquare } from '../../../src/logic/views/same_square';
import type { Square } from '../../../src/logic/views/squares';

describe('same square', () => {
  const pick: Square = {
    kind: 'pick', date: '2026-04-24', color: '#ff5c5c', opacity: 0.5, label: '2026-04-24: 1 tasks done', title: '2026-04-24 · 1 done',
  };

  test('an equal copy is the same; blanks are the same as each other only', () => {
    expect(sameSquare(pick, { ...pick })).toBe(true);
    expect(sameSquare({ kind: 'blank' }, { kind: 'blank' })).toBe(true);
    expect(sameSquare({ kind: 'blank' }, pick)).toBe(false);
    expect(sameSquare(pick, { kind: 'blank' })).toBe(false);
  });

  // Each thing a square shows, changed alone, must draw it again.
  test.each<[string, Partial<Square>]>([
    ['kind', { kind: 'day' }],
    ['date', { date: '2026-04-23' }],
    ['colour', { color: '#39d353' }],
    ['strength', { opacity: 0.6 }],
    ['label', { label: '2026-04-24: 2 tasks done' }],
    ['title', { title: '2026-04-24 · 2 done' }],
  ])('a changed %s is not the same', (_name, change) => {
    expect(sameSquare(pick, { ...pick, ...change } as Square)).toBe(false);
  });
});
