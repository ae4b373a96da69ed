// The grids of one square a day (countdowns, habit heat map, focus blocks) and the colour blend
// of the heat map. A grid has 7 rows; the cell in row r, column c is day first + 7c + r, so a
// column is one week read top to bottom and the rows follow the first day's weekday.

import { dateText, dayDifference, midnight, shiftDate } from './calendar';
import { dateRun, tasksTallies } from './day_tallies';
import type { Appearance, DailyLog, ExtraCountdown, FocusDay, LocalDate, Settings, UnixMs } from './model';
import { DAY } from './local_time';

export const GRID_ROWS = 7;

export const GRID_MESSAGES = {
  width: 'Width must be positive',
  hex: 'Invalid hex color',
  share: 'Blend must be between zero and one',
} as const;

export interface DayCell {
  date: LocalDate;
  color: string;
  opacity: number;
}

/** Cells row by row (7 rows × columns); null is a blank cell. */
export type GridCells = (DayCell | null)[];

export interface CountdownGrid {
  title: string;
  total: number;
  elapsed: number;
  daysLeft: number;
  columns: number;
  weeksLeft: number;
  /** Share of today already past. */
  fraction: number;
  percent: number;
  cells: GridCells;
}

export interface CountdownProgress extends CountdownGrid {
  finished: boolean;
  startsIn: number;
}

function gridCells(
  first: LocalDate, columns: number, last: LocalDate | null, cell: (date: LocalDate) => DayCell,
): GridCells {
  const cells: GridCells = [];
  const dates = dateRun(first, GRID_ROWS * columns);
  for (let r = 0; r < GRID_ROWS; r += 1) {
    for (let c = 0; c < columns; c += 1) {
      const date = dates[7 * c + r]!;
      cells.push(last !== null && date > last ? null : cell(date));
    }
  }
  return cells;
}

type Dates = { title: string; startDate: LocalDate; endDate: LocalDate };

function grid(countdown: Dates, appearance: Appearance, now: UnixMs): CountdownGrid {
  const today = midnight(now);
  const todayText = dateText(today);
  const fraction = Math.min(1, Math.max(0, (now - today) / DAY));
  const total = dayDifference(countdown.endDate, countdown.startDate) + 1;
  const elapsed = Math.min(total, Math.max(0, dayDifference(today, countdown.startDate) + 1));
  const daysLeft = Math.max(0, dayDifference(countdown.endDate, today));
  const columns = Math.max(0, Math.ceil(total / 7));
  const { green, text, emptyOpacity } = appearance;
  const cells = gridCells(countdown.startDate, columns, countdown.endDate, (date) => {
    if (date < todayText) return { date, color: green, opacity: 1 };
    if (date === todayText) return { date, color: text, opacity: emptyOpacity + fraction * (1 - emptyOpacity) };
    return { date, color: text, opacity: emptyOpacity };
  });
  return {
    title: countdown.title,
    total,
    elapsed,
    daysLeft,
    columns,
    weeksLeft: Math.floor(daysLeft / 7),
    fraction,
    percent: total > 0 ? Math.round(100 * Math.min(1, Math.max(0, (elapsed - 1 + fraction) / total))) : 0,
    cells,
  };
}

/** The main countdown's grid. */
export function countdownGrid(settings: Settings, now: UnixMs): CountdownGrid {
  return grid(settings.countdown, settings.appearance, now);
}

/** The grid of any countdown (an extra one or a space's), with its finish and start. */
export function countdownProgress(countdown: ExtraCountdown | Dates, settings: Settings, now: UnixMs): CountdownProgress {
  const g = grid(countdown, settings.appearance, now);
  const finished = dateText(now) > countdown.endDate;
  const startsIn = Math.max(0, dayDifference(countdown.startDate, now));
  return finished ? { ...g, percent: 100, daysLeft: 0, weeksLeft: 0, finished, startsIn } : { ...g, finished, startsIn };
}

// ---- Colour blend ----

function channels(hex: string): [number, number, number] {
  if (typeof hex !== 'string' || !/^#[0-9a-fA-F]{6}$/.test(hex)) throw new RangeError(GRID_MESSAGES.hex);
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

/** The colour `share` of the way from a to b, per channel, rounded, lower-case hex. */
export function mixColors(a: string, b: string, share: number): string {
  const from = channels(a);
  const to = channels(b);
  if (typeof share !== 'number' || !(share >= 0 && share <= 1)) throw new RangeError(GRID_MESSAGES.share);
  return '#' + from.map((f, i) => Math.round(f + (to[i]! - f) * share).toString(16).padStart(2, '0')).join('');
}

/** The heat-map colour of n done out of s tasks: red → orange → yellow, all done green. */
export function blendColor(done: number, tasks: number, appearance: Appearance): string {
  if (done >= tasks) return appearance.green;
  const t = tasks === 2 ? 0.5 : (done - 1) / (tasks - 2);
  const i = Math.min(2, Math.max(0, 2 * t));
  const k = Math.min(1, Math.floor(i));
  const ramp = [appearance.red, appearance.orange, appearance.yellow];
  return mixColors(ramp[k]!, ramp[k + 1]!, i - k);
}

// ---- Heat map and blocks ----

function positiveWidth(width: number): number {
  if (typeof width !== 'number' || !Number.isFinite(width) || width <= 0) throw new RangeError(GRID_MESSAGES.width);
  return width;
}

/** Columns and cell size of an open-ended grid filling `width` pixels. */
export function fillColumns(appearance: Appearance, width: number): { columns: number; cellSize: number } {
  positiveWidth(width);
  const { cellSize, gap } = appearance;
  const byCell = Math.round((width + gap) / (cellSize + gap));
  const byGap = gap > 0 ? Math.ceil(width / gap) : Infinity;
  const columns = Math.max(1, Math.min(byCell, byGap));
  return { columns, cellSize: (width - (columns - 1) * gap) / columns };
}

export interface HeatMap {
  columns: number;
  cellSize: number;
  first: LocalDate;
  cells: GridCells;
}

// The last maps drawn, by everything but the log they read: a tick changes one day's entries,
// so every other cell is taken from the memo as the same object.
interface MapMemo {
  /** Each day cell's entries as the log held them (compared by identity), in cell order. */
  entries: unknown[];
  /** The day cells (not the blanks), in the same order. */
  days: DayCell[];
  map: HeatMap;
}
const KEPT_MAPS = 16;
const mapMemos = new Map<string, MapMemo>();

/** Text naming a value and its type, so 1 and "1" or NaN and null never share a memo. */
const typed = (value: unknown) => `${typeof value}:${String(value)}`;

/** The habit heat map of a task list (the main habits, or a space seen as settings). */
export function habitHeatMap(log: DailyLog, settings: Settings, now: UnixMs, width: number): HeatMap {
  positiveWidth(width);
  const { habits, appearance } = settings;
  const today = dateText(now);
  let columns: number;
  let cellSize: number;
  let first: LocalDate;
  let last: LocalDate | null = null;
  if (habits.endDate !== '') {
    columns = Math.max(1, Math.ceil((dayDifference(habits.endDate, habits.startDate) + 1) / 7));
    const fit = Math.floor((width - (columns - 1) * appearance.gap) / columns);
    cellSize = Math.max(3, Math.min(appearance.cellSize, fit));
    first = habits.startDate;
    last = habits.endDate;
  } else {
    ({ columns, cellSize } = fillColumns(appearance, width));
    first = shiftDate(today, -(7 * columns - 1));
  }
  const { text, green, red, orange, yellow, emptyOpacity, minDoneOpacity, futureOpacity } = appearance;
  const key = JSON.stringify([
    habits.tasks,
    [text, green, red, orange, yellow, emptyOpacity, minDoneOpacity, futureOpacity, columns, cellSize, first, last, today]
      .map(typed),
  ]);
  const known = mapMemos.get(key);
  const s = habits.tasks.length;
  const tallies = tasksTallies(habits.tasks);
  // One blend per count, not per day.
  const blends = new Map<number, string>();
  const entries: unknown[] = [];
  let changed = known === undefined;
  const cells = gridCells(first, columns, last, (date) => {
    const at = entries.length;
    const held: unknown = log[date];
    entries.push(held);
    if (known !== undefined && at < known.entries.length && known.entries[at] === held) return known.days[at]!;
    changed = true;
    const n = tallies.count(log, date);
    if (n > 0) {
      const opacity = Math.min(1, minDoneOpacity + (n / s) * (1 - minDoneOpacity));
      let color = blends.get(n);
      if (color === undefined) {
        color = blendColor(n, s, appearance);
        blends.set(n, color);
      }
      return { date, color, opacity };
    }
    return { date, color: text, opacity: date > today ? futureOpacity : emptyOpacity };
  });
  if (!changed && known !== undefined) return known.map;
  const map = { columns, cellSize, first, cells };
  if (known === undefined && mapMemos.size >= KEPT_MAPS) mapMemos.delete(mapMemos.keys().next().value!);
  mapMemos.set(key, { entries, days: cells.filter((c): c is DayCell => c !== null), map });
  return map;
}

export interface BlocksBar {
  columns: number;
  cellSize: number;
  blocks: number;
  /** 7 × columns cells in order; the first `blocks` are filled. */
  cells: { color: string; opacity: number }[];
}

/** One square per focus block of the day, filling `width` like the open-ended heat map. */
export function focusBlocksBar(day: FocusDay | undefined, settings: Settings, width: number): BlocksBar {
  const { columns, cellSize } = fillColumns(settings.appearance, width);
  const blocks = Math.floor((day?.minutes ?? 0) / settings.focus.blockMinutes);
  const { green, text, futureOpacity } = settings.appearance;
  const cells = Array.from({ length: GRID_ROWS * columns }, (_, i) =>
    i < blocks ? { color: green, opacity: 1 } : { color: text, opacity: futureOpacity });
  return { columns, cellSize, blocks, cells };
}
