// What the Focus view shows and sends: the timer display, the presets, the start and stop
// operations, the bedtime guard before a focus start, and the footer of today's blocks.

import { focusBlocksBar, type BlocksBar } from '../grids';
import { roomBeforeBed, todaysFocus } from '../focus_math';
import type { FocusSettings, Minutes, Snapshot, StartTimer, StopTimer, TimerState, TimerType } from '../model';
import { bedtimeGuard, dayState } from '../sleep_math';
import { momentTime } from './moment_time';

export const FOCUS_TEXTS = {
  running: 'IN PROGRESS',
  ready: 'READY WHEN YOU ARE',
  idleLine: 'One thing at a time.',
  timerLabel: 'Time remaining',
  stopFocus: 'Stop & count whole minutes',
  stopBreak: 'Stop break',
  stopSymbol: '■',
  linkLabel: 'Link a task',
  noTask: 'No task tag',
  customLabel: 'Custom focus minutes',
  custom: 'Custom',
  customStart: 'Start →',
} as const;

export const MAX_FOCUS_MINUTES = 240;

/** Seconds left on the timer: never above the plan, 0 once the end has passed. */
export function remainingSeconds(timer: TimerState, now: number): number {
  return Math.min(60 * timer.minutes, Math.max(0, Math.ceil((timer.end - now) / 1000)));
}

/** "{m}:{ss}". */
export function clockText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export interface TimerDisplay {
  running: boolean;
  isBreak: boolean;
  /** The numerals: remaining time, or the first focus option + ":00" when idle. */
  text: string;
  /** "FOCUS · ends 14:20 · Read", or the idle line. */
  line: string;
}

export function timerDisplay(
  focus: FocusSettings, timer: TimerState | null, now: number, locale?: string,
): TimerDisplay {
  if (timer === null) {
    return { running: false, isBreak: false, text: `${focus.focusOptions[0] ?? 0}:00`, line: FOCUS_TEXTS.idleLine };
  }
  let line = `${timer.type.toUpperCase()} · ends ${momentTime(timer.end, locale)}`;
  if (timer.task !== undefined && timer.task !== '') line += ` · ${timer.task}`;
  return { running: true, isBreak: timer.type === 'break', text: clockText(remainingSeconds(timer, now)), line };
}

export function focusTag(timer: TimerState | null): string {
  return timer === null ? FOCUS_TEXTS.ready : FOCUS_TEXTS.running;
}

export function stopLabel(timer: TimerState): string {
  return timer.type === 'focus' ? FOCUS_TEXTS.stopFocus : FOCUS_TEXTS.stopBreak;
}

/** The start operation: the task goes only with a focus timer, never with a break. */
export function startTimerOperation(type: TimerType, minutes: Minutes, task: string | null): StartTimer {
  const operation: StartTimer = { kind: 'start_timer', timerType: type, minutes };
  if (type === 'focus' && task !== null && task !== '') operation.task = task;
  return operation;
}

export const STOP_OPERATION: StopTimer = { kind: 'stop_timer' };

/** The linked task while it is still on the list; otherwise none ("No task tag"). */
export function linkedTask(choice: string | null, tasks: readonly string[]): string | null {
  return choice !== null && tasks.includes(choice) ? choice : null;
}

/** A custom length: a whole number of minutes from 1 to 240, else null (nothing starts). */
export function customMinutes(text: string): Minutes | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const n = Number(trimmed);
  return n >= 1 && n <= MAX_FOCUS_MINUTES ? n : null;
}

export interface PresetButton {
  minutes: Minutes;
  label: string;
}

export interface PresetRow {
  label: string;
  type: TimerType;
  /** The focus options are the view's primary buttons. */
  primary: boolean;
  buttons: PresetButton[];
}

export function presetRows(focus: FocusSettings): PresetRow[] {
  const row = (label: string, type: TimerType, primary: boolean, options: readonly Minutes[]): PresetRow => ({
    label, type, primary, buttons: options.map((minutes) => ({ minutes, label: primary ? `${minutes} min ↗` : `${minutes} min` })),
  });
  return [
    row('Focus', 'focus', true, focus.focusOptions),
    row('Break', 'break', false, focus.breakOptions),
    row('Long break', 'break', false, focus.longBreakOptions),
  ];
}

export interface StartPlan {
  operation: StartTimer;
  /** The bedtime guard's question to confirm first, or null to start at once. */
  question: string | null;
}

/** How to start a timer: a focus start asks first in the no-phone time; a break never asks. */
export function planStart(
  snapshot: Snapshot, now: number, type: TimerType, minutes: Minutes, task: string | null,
): StartPlan {
  const operation = startTimerOperation(type, minutes, task);
  if (type !== 'focus') return { operation, question: null };
  let question: string | null = null;
  try {
    question = bedtimeGuard(dayState(snapshot.sleep, now, snapshot.settings), snapshot.settings, snapshot.preferences.features);
  } catch {
    // Sleep data the arithmetic refuses asks nothing; the store judges the start itself.
  }
  return { operation, question };
}

export interface FocusFooter {
  blocks: number;
  minutes: Minutes;
  blockMinutes: Minutes;
  room: number;
  today: string;
  perBlock: string;
  roomText: string;
  blocksLabel: string;
}

/** Today's blocks and minutes, the block length, and the blocks that still fit before bed. */
export function focusFooter(snapshot: Snapshot, now: number): FocusFooter {
  const { blockMinutes } = snapshot.settings.focus;
  const day = todaysFocus(snapshot.focus, blockMinutes, now);
  const state = dayState(snapshot.sleep, now, snapshot.settings);
  const room = roomBeforeBed(state.minutesLeft, blockMinutes);
  return {
    blocks: day.count,
    minutes: day.minutes,
    blockMinutes,
    room,
    today: `Today ${day.count} blocks · ${day.minutes} min`,
    perBlock: `${blockMinutes} min / block`,
    roomText: `Room for ~${room} blocks before bed ↗`,
    blocksLabel: blocksLabel(Math.floor(day.minutes / blockMinutes)),
  };
}

export function blocksLabel(blocks: number): string {
  return `${blocks} completed focus blocks`;
}

/** The blocks bar of today for a box `width` pixels wide. */
export function todaysBlocksBar(snapshot: Snapshot, now: number, width: number): BlocksBar {
  const { settings } = snapshot;
  return focusBlocksBar(todaysFocus(snapshot.focus, settings.focus.blockMinutes, now), settings, width);
}
