import { describe, expect, test } from 'vitest';
import {
  finishTimer, rebuildFocusDays, roomBeforeBed, settleTimer, stopCredit, stopTimer, todaysFocus,
} from '../../src/logic/focus_math';
import type { FocusData, TimerState } from '../../src/logic/model';
import { SchemaError } from '../../src/logic/schema';

const at = (iso: string) => Date.parse(iso);
const MIN = 60_000;
const START = at('2026-04-24T10:00:00+02:00');
const timer = (over: Partial<TimerState> = {}): TimerState => ({
  type: 'focus', minutes: 25, start: START, end: START + 25 * MIN, ...over,
});
const empty = (state: TimerState | null = null): FocusData => ({ state, days: {}, sessions: {} });

describe('rebuilding focus days', () => {
  test('a legacy ledger gains its baseline and an empty ledger; counts follow the block', () => {
    const legacy: FocusData = { state: null, days: { '2026-04-20': { count: 9, minutes: 74 } } };
    expect(rebuildFocusDays(legacy, 25)).toEqual({
      state: null,
      days: { '2026-04-20': { count: 2, minutes: 74 } },
      sessions: {},
      baseline: { '2026-04-20': { count: 9, minutes: 74 } },
    });
    expect(rebuildFocusDays(legacy, 30).days['2026-04-20']?.count).toBe(2);
    expect(rebuildFocusDays(legacy, 20).days['2026-04-20']?.count).toBe(3);
  });

  test('days are the baseline plus credited focus sessions', () => {
    const ledger: FocusData = {
      state: null,
      days: {},
      baseline: { '2026-04-24': { count: 0, minutes: 10 } },
      sessions: {
        [START]: { type: 'focus', minutes: 25, creditedMinutes: 25, end: START + 25 * MIN, date: '2026-04-24' },
        [START + 30 * MIN]: { type: 'break', minutes: 5, creditedMinutes: 0, end: START + 35 * MIN, date: '2026-04-24' },
        [START + 60 * MIN]: { type: 'focus', minutes: 25, creditedMinutes: 0, end: START + 60 * MIN, date: '2026-04-25' },
      },
    };
    const rebuilt = rebuildFocusDays(ledger, 25);
    expect(rebuilt.days).toEqual({ '2026-04-24': { count: 1, minutes: 35 } });
    expect(todaysFocus(ledger, 25, START)).toEqual({ count: 1, minutes: 35 });
    expect(todaysFocus(ledger, 25, at('2026-04-26T10:00:00+02:00'))).toEqual({ count: 0, minutes: 0 });
  });

  test('a changed ledger is rebuilt afresh, whether replaced or given a new member', () => {
    const ledger: FocusData = { state: null, days: {}, baseline: { '2026-04-24': { count: 0, minutes: 30 } }, sessions: {} };
    expect(rebuildFocusDays(ledger, 25).days['2026-04-24']?.minutes).toBe(30);
    expect(rebuildFocusDays(ledger, 10).days['2026-04-24']?.count).toBe(3);
    const more = { ...ledger, baseline: { '2026-04-24': { count: 0, minutes: 50 } } };
    expect(rebuildFocusDays(more, 25).days['2026-04-24']?.minutes).toBe(50);
    ledger.state = timer();
    expect(rebuildFocusDays(ledger, 25).state).toEqual(timer());
  });

  test.each([[0], [241], [2.5], [NaN]])('a block of %s minutes is refused', (block) => {
    expect(() => rebuildFocusDays(empty(), block)).toThrow('Invalid block length');
  });

  test('a ledger failing its checks is refused with the check message', () => {
    const bad: FocusData = { state: null, days: { '2026-04-24': { count: 1, minutes: 30 } }, sessions: {} };
    expect(() => rebuildFocusDays(bad, 25)).toThrow(SchemaError);
    expect(() => rebuildFocusDays(bad, 25)).toThrow('Untracked focus minutes; preserve/recover the legacy baseline before editing');
  });

  test.each([[125, 25, 5], [24, 25, 0], [-10, 25, 0]])('room before bed: %i minutes, block %i → %i', (left, block, n) => {
    expect(roomBeforeBed(left, block)).toBe(n);
  });
});

describe('finishing, settling and stopping', () => {
  test('finishing stores a session under the start, with the task, and rebuilds', () => {
    const end = START + 25 * MIN;
    const { ledger, credited } = finishTimer(empty(timer({ task: 'Read' })), end, 25, 25);
    expect(credited).toBe(25);
    expect(ledger.state).toBeNull();
    expect(ledger.sessions?.[String(START)]).toEqual({
      type: 'focus', minutes: 25, creditedMinutes: 25, end, date: '2026-04-24', task: 'Read',
    });
    expect(ledger.days['2026-04-24']).toEqual({ count: 1, minutes: 25 });
  });

  test('a session already under the start is kept; the timer clears and nothing is credited', () => {
    const first = finishTimer(empty(timer()), START + 10 * MIN, 10, 25).ledger;
    const again = finishTimer({ ...first, state: timer() }, START + 25 * MIN, 25, 25);
    expect(again.credited).toBe(0);
    expect(again.ledger.state).toBeNull();
    expect(again.ledger.sessions?.[String(START)]?.creditedMinutes).toBe(10);
  });

  test('settling an ended focus timer credits its minutes at its end, once', () => {
    const now = START + 90 * MIN;
    const once = settleTimer(empty(timer()), now, 25);
    expect(once.credited).toBe(25);
    expect(once.ledger.sessions?.[String(START)]?.end).toBe(START + 25 * MIN);
    const twice = settleTimer(once.ledger, now, 25);
    expect(twice.credited).toBe(0);
    expect(twice.ledger).toEqual(once.ledger);
  });

  test('settling leaves a running timer alone and credits a break 0', () => {
    expect(settleTimer(empty(timer()), START + 24 * MIN, 25).ledger.state).toEqual(timer());
    const brk = timer({ type: 'break', minutes: 5, end: START + 5 * MIN });
    const settled = settleTimer(empty(brk), START + 5 * MIN, 25);
    expect(settled.credited).toBe(0);
    expect(settled.ledger.sessions?.[String(START)]?.creditedMinutes).toBe(0);
  });

  test.each([
    ['59,999 ms in', timer(), START + 59_999, 0],
    ['one minute in', timer(), START + MIN, 1],
    ['long after the end', timer(), START + 60 * MIN, 25],
    ['before the start', timer(), START - MIN, 0],
    ['a break', timer({ type: 'break', minutes: 5, end: START + 5 * MIN }), START + 4 * MIN, 0],
  ])('stop credit %s', (_label, t, now, credit) => {
    expect(stopCredit(t, now)).toBe(credit);
  });

  test('stopping keeps the session end within the timer, and a session over midnight is the new day', () => {
    const late = at('2026-04-24T23:50:00+02:00');
    const t = timer({ minutes: 50, start: late, end: late + 50 * MIN });
    const stopped = stopTimer(empty(t), late + 30 * MIN, 25);
    expect(stopped.credited).toBe(30);
    expect(stopped.ledger.sessions?.[String(late)]).toMatchObject({ end: late + 30 * MIN, date: '2026-04-25' });
    expect(stopTimer(empty(timer()), START + 99 * MIN, 25).ledger.sessions?.[String(START)]?.end).toBe(START + 25 * MIN);
    expect(stopTimer(empty(), START, 25).credited).toBe(0);
  });
});
