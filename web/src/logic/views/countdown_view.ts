// The Countdown view's figures for any countdown: the days left, the grid of one square a day,
// the stats and the caption.

import { countdownGrid } from '../grids';
import type { CountdownSettings, Settings, UnixMs } from '../model';
import { fixedWidth, plainSquares, type SquareGrid, type StatPair } from './squares';

export const COUNTDOWN_TEXTS = {
  index: '04',
  tag: 'ONE SQUARE / ONE DAY',
  daysLeft: 'days left',
  perspective: 'A little perspective.',
  count: 'Make the days count.',
  gridLabel: 'Countdown days',
} as const;

export interface CountdownFigures {
  title: string;
  daysLeft: number;
  grid: SquareGrid;
  stats: StatPair[];
  caption: string;
}

export function countdownFigures(
  countdown: Pick<CountdownSettings, 'title' | 'startDate' | 'endDate'>, settings: Settings, now: UnixMs,
): CountdownFigures {
  const g = countdownGrid({ ...settings, countdown: { ...countdown } }, now);
  const { cellSize, gap } = settings.appearance;
  return {
    title: g.title,
    daysLeft: g.daysLeft,
    grid: { columns: g.columns, maxWidth: fixedWidth(g.columns, cellSize, gap), squares: plainSquares(g.cells) },
    stats: [
      { term: 'Progress', value: `${g.percent}%` },
      { term: 'Day', value: `${g.elapsed} / ${g.total}` },
      { term: 'Weeks left', value: String(g.weeksLeft) },
    ],
    caption: `${countdown.startDate} → ${countdown.endDate} · columns read top to bottom`,
  };
}
