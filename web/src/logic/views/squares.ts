// Shared pieces of the views' figures: term and value pairs, and the squares of a grid with
// their labels. Pure; no rendering here.

import type { DayCell, GridCells } from '../grids';
import type { LocalDate } from '../model';

/** One term and its value of a stats list, written as shown. */
export interface StatPair {
  term: string;
  value: string;
}

/** A square as shown: blank, a labelled day, or a day that can be picked. */
export type Square =
  | { kind: 'blank' }
  | { kind: 'day'; date: LocalDate; color: string; opacity: number; label: string; title: string }
  | { kind: 'pick'; date: LocalDate; color: string; opacity: number; label: string; title: string };

/** A grid as shown: its columns, the width it may take at most (null: its box) and its squares. */
export interface SquareGrid {
  columns: number;
  maxWidth: number | null;
  squares: Square[];
}

/** The widest a grid of fixed cell size takes: the cells and the gaps between them. */
export function fixedWidth(columns: number, cellSize: number, gap: number): number {
  return columns * cellSize + Math.max(0, columns - 1) * gap;
}

export function daySquare(cell: DayCell): Square {
  return { kind: 'day', date: cell.date, color: cell.color, opacity: cell.opacity, label: cell.date, title: cell.date };
}

/** Squares of a grid where no day can be picked. */
export function plainSquares(cells: GridCells): Square[] {
  return cells.map((cell) => (cell === null ? { kind: 'blank' } : daySquare(cell)));
}
