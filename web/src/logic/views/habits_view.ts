// The Habits view's figures: the head's tag, the heat map with its pickable days, the legend,
// the stats, the toolbar's texts and the per-task rates.

import { dateText, doneTasks } from '../calendar';
import { tasksTallies } from '../day_tallies';
import { habitHeatMap, type DayCell } from '../grids';
import { habitStatistics, type HabitStats } from '../habit_stats';
import type { Appearance, LocalDate, UnixMs } from '../model';
import type { HabitListView } from './habit_list';
import { fixedWidth, type Square, type SquareGrid, type StatPair } from './squares';

export const HABITS_TEXTS = {
  index: '02',
  gridLabel: 'Habit history',
  less: 'Less',
  more: 'More · select a day to edit',
  editDay: 'Edit day',
  perTask: 'Per-task completion',
  archived: 'Archived, history preserved: ',
} as const;

/** The head's tag: done tasks of the shown day over the list's tasks. */
export function doneTag(list: HabitListView, date: LocalDate): string {
  const tasks = list.settings.habits.tasks;
  return `${doneTasks(list.log, date, tasks).length} / ${tasks.length} DONE`;
}

// A day cell the heat map took from its memo keeps its square too, so an unchanged day is the
// same square object from one tick to the next. One memo for pickable grids, one for not.
const BLANK: Square = Object.freeze({ kind: 'blank' });
const squareMemos = [new WeakMap<DayCell, Square>(), new WeakMap<DayCell, Square>()] as const;

/** The heat map for `width` pixels; days not after today are pickable when `pickable`. */
export function heatMapGrid(list: HabitListView, now: UnixMs, width: number, pickable = true): SquareGrid {
  const { settings, log } = list;
  const map = habitHeatMap(log, settings, now, width);
  const today = dateText(now);
  const tallies = tasksTallies(settings.habits.tasks);
  const memo = squareMemos[pickable ? 0 : 1];
  const squares = map.cells.map((cell): Square => {
    if (cell === null) return BLANK;
    let square = memo.get(cell);
    if (square !== undefined) return square;
    const base = { date: cell.date, color: cell.color, opacity: cell.opacity };
    if (!pickable || cell.date > today) {
      square = { kind: 'day', ...base, label: cell.date, title: cell.date };
    } else {
      const n = tallies.count(log, cell.date);
      square = { kind: 'pick', ...base, label: `${cell.date}: ${n} tasks done`, title: `${cell.date} · ${n} done` };
    }
    memo.set(cell, square);
    return square;
  });
  const fixed = settings.habits.endDate !== '';
  return {
    columns: map.columns,
    maxWidth: fixed ? fixedWidth(map.columns, map.cellSize, settings.appearance.gap) : null,
    squares,
  };
}

/** The legend's swatches, least to most done. */
export function legendColors(appearance: Appearance): string[] {
  return [appearance.red, appearance.orange, appearance.yellow, appearance.green];
}

export function habitStats(list: HabitListView, now: UnixMs): HabitStats {
  return habitStatistics(list.log, list.settings.habits, now);
}

export function statPairs(stats: HabitStats, taskCount: number): StatPair[] {
  const pairs: StatPair[] = [
    { term: 'Completed', value: `${stats.completed} / ${stats.elapsed}` },
    { term: 'Rate', value: `${stats.percent}%` },
    { term: 'Missed', value: String(stats.missed) },
    { term: 'Today', value: `${stats.todayDone} / ${taskCount}` },
    { term: 'Current streak', value: `${stats.currentStreak}d` },
    { term: 'Best streak', value: `${stats.longestStreak}d` },
  ];
  if (stats.daysLeft !== null) pairs.push({ term: 'Days left', value: String(stats.daysLeft) });
  return pairs;
}

export function completesText(dayCompleteMin: number): string {
  return `${dayCompleteMin} task(s) completes a day`;
}

export interface TaskRate {
  task: string;
  text: string;
}

export function taskRates(list: HabitListView, stats: HabitStats): TaskRate[] {
  const thresholds = list.settings.habits.focusThresholds;
  return stats.tasks.map(({ task, percent }) => {
    const threshold = Object.hasOwn(thresholds, task) ? thresholds[task] : undefined;
    const auto = threshold === undefined ? '' : ` · auto at ${threshold} focus min`;
    return { task, text: `${Math.round(percent)}%${auto}` };
  });
}

/** The caption under the rates, or null when nothing is archived. */
export function archivedCaption(list: HabitListView): string | null {
  const archived = list.settings.habits.archivedTasks;
  return archived.length === 0 ? null : HABITS_TEXTS.archived + archived.join(', ');
}
