// Whether two squares show the same: what lets a grid skip drawing a square again.

import type { Square } from './squares';

/** Same kind and, for a day, the same date, colour, strength, label and title. */
export function sameSquare(a: Square, b: Square): boolean {
  if (a === b) return true;
  if (a.kind === 'blank' || b.kind === 'blank') return a.kind === b.kind;
  return (
    a.kind === b.kind && a.date === b.date && a.color === b.color && a.opacity === b.opacity &&
    a.label === b.label && a.title === b.title
  );
}
