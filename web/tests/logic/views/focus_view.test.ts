import { describe, expect, test } from 'vitest';

import type { Snapshot, TimerState, TimerType } from '../../../src/logic/model';
import {
  STOP_OPERATION, clockText, customMinutes, focusFooter, focusTag, linkedTask, planStart,
  presetRows, remainingSeconds, startTimerOperation, stopLabel, timerDisplay, todaysBlocksBar,
} from '../../../src/logic/views/focus_view';
import { at, plainSnapshot } from './focus_sleep_fixtures';

const START = at('2026-04-24T13:55:00+02:00');
const timer = (over: Partial<TimerState> = {}): TimerState => ({
  type: 'focus', minutes: 25, start: START, end: START + 25 * 60_000, ...over,
});

describe('start and stop operations', () => {
  test.each<[TimerType, number, string | null, object]>([
    ['focus', 25, 'Read', { kind: 'start_timer', timerType: 'focus', minutes: 25, task: 'Read' }],
    ['focus', 50, null, { kind: 'start_timer', timerType: 'focus', minutes: 50 }],
    ['focus', 25, '', { kind: 'start_timer', timerType: 'focus', minutes: 25 }],
    // A break never carries the linked task.
    ['break', 5, 'Read', { kind: 'start_timer', timerType: 'break', minutes: 5 }],
    ['break', 15, null, { kind: 'start_timer', timerType: 'break', minutes: 15 }],
  ])('%s %i min, task %o', (type, minutes, task, expected) => {
    const operation = startTimerOperation(type, minutes, task);
    expect(operation).toStrictEqual(expected);
    expect(Object.keys(operation)).toEqual(Object.keys(expected));
  });

  test('stop sends only its kind', () => {
    expect(Object.keys(STOP_OPERATION)).toEqual(['kind']);
    expect(STOP_OPERATION).toStrictEqual({ kind: 'stop_timer' });
  });
});

describe('timer remaining', () => {
  const end = START + 25 * 60_000;
  test.each([
    ['at the start', START, 1500, '25:00'],
    ['a clock behind the start never shows more than the plan', START - 10 * 60_000, 1500, '25:00'],
    ['part seconds round up', end - 61_500, 62, '1:02'],
    ['the last part second', end - 200, 1, '0:01'],
    ['at the end', end, 0, '0:00'],
    ['long past the end', end + 3_600_000, 0, '0:00'],
  ])('%s', (_name, now, seconds, text) => {
    expect(remainingSeconds(timer(), now)).toBe(seconds);
    expect(clockText(remainingSeconds(timer(), now))).toBe(text);
  });

  test.each([
    [0, '0:00'], [59, '0:59'], [60, '1:00'], [600, '10:00'], [14_400, '240:00'],
  ])('clockText(%i) = %s', (seconds, text) => expect(clockText(seconds)).toBe(text));
});

describe('timer display', () => {
  const focus = plainSnapshot().settings.focus;

  test.each([
    ['focus with a task', timer({ task: 'Read' }), 'FOCUS · ends 14:20 · Read', false],
    ['focus without a task', timer(), 'FOCUS · ends 14:20', false],
    ['a break', timer({ type: 'break', minutes: 25 }), 'BREAK · ends 14:20', true],
  ])('%s', (_name, running, line, isBreak) => {
    const display = timerDisplay(focus, running, START + 60_000, 'en-GB');
    expect(display).toEqual({ running: true, isBreak, text: '24:00', line });
  });

  test('idle: the first focus option and the idle line', () => {
    expect(timerDisplay(focus, null, START, 'en-GB')).toEqual({
      running: false, isBreak: false, text: '25:00', line: 'One thing at a time.',
    });
  });

  test('past its end the display holds at 0:00 until the timer is settled', () => {
    expect(timerDisplay(focus, timer(), START + 26 * 60_000, 'en-GB').text).toBe('0:00');
  });

  test.each([
    [null, 'READY WHEN YOU ARE'], [timer(), 'IN PROGRESS'], [timer({ type: 'break' }), 'IN PROGRESS'],
  ])('tag with timer %o', (running, tag) => expect(focusTag(running)).toBe(tag));

  test.each([
    ['focus', 'Stop & count whole minutes'], ['break', 'Stop break'],
  ] as const)('stop label of a %s', (type, label) => expect(stopLabel(timer({ type }))).toBe(label));
});

describe('choices', () => {
  test.each([
    ['Read', ['Read', 'Walk'], 'Read'],
    ['Gone', ['Read', 'Walk'], null],
    [null, ['Read'], null],
  ])('linked task %o of %o', (choice, tasks, linked) => expect(linkedTask(choice, tasks)).toBe(linked));

  test.each([
    ['25', 25], ['1', 1], ['240', 240], [' 30 ', 30],
    ['0', null], ['241', null], ['2.5', null], ['', null], ['abc', null], ['-5', null], ['1e2', null],
  ])('custom minutes %o', (text, minutes) => expect(customMinutes(text)).toBe(minutes));

  test('preset rows: focus options are primary and point out', () => {
    const rows = presetRows(plainSnapshot().settings.focus);
    expect(rows.map((r) => [r.label, r.type, r.primary, r.buttons.map((b) => b.label)])).toEqual([
      ['Focus', 'focus', true, ['25 min ↗', '50 min ↗']],
      ['Break', 'break', false, ['5 min', '10 min']],
      ['Long break', 'break', false, ['15 min', '30 min']],
    ]);
    expect(rows[2]!.buttons.map((b) => b.minutes)).toEqual([15, 30]);
  });
});

describe('the bedtime guard before a start', () => {
  // No wake logged: the day runs from the target 08:00 to bed 16 hours later at midnight.
  const noPhone = at('2026-04-24T23:30:00+02:00');
  const afternoon = at('2026-04-24T14:00:00+02:00');

  test.each([
    ['focus in the no-phone time asks', 'focus', noPhone, true, 'It is no-phone time. Start a focus session anyway?'],
    ['a break in the no-phone time starts at once', 'break', noPhone, true, null],
    ['focus in the afternoon starts at once', 'focus', afternoon, true, null],
    ['with the sleep module off nothing asks', 'focus', noPhone, false, null],
  ] as const)('%s', (_name, type, now, sleepOn, question) => {
    const snapshot = plainSnapshot((s) => {
      s.preferences.features.sleep = sleepOn;
    });
    const plan = planStart(snapshot, now, type, 25, 'Read');
    expect(plan.question).toBe(question);
    expect(plan.operation).toStrictEqual(startTimerOperation(type, 25, 'Read'));
  });
});

describe('focus footer and room before bed', () => {
  const today = '2026-04-24';
  const session = (startIso: string, type: TimerType, minutes: number, credited: number, date = today) => {
    const start = at(startIso);
    return [String(start), { type, minutes, creditedMinutes: credited, end: start + minutes * 60_000, date }] as const;
  };
  const withSessions = plainSnapshot((s) => {
    s.focus.sessions = Object.fromEntries([
      session('2026-04-24T09:00:00+02:00', 'focus', 50, 50),
      session('2026-04-24T11:00:00+02:00', 'focus', 25, 10),
      session('2026-04-24T12:00:00+02:00', 'break', 5, 0),
      session('2026-04-23T09:00:00+02:00', 'focus', 25, 25, '2026-04-23'),
    ]);
  });

  test.each([
    // Bed at midnight: ten hours left hold 24 blocks of 25 minutes.
    ['afternoon', withSessions, at('2026-04-24T14:00:00+02:00'), 'Today 2 blocks · 60 min', 24],
    ['an hour before bed', withSessions, at('2026-04-24T23:00:00+02:00'), 'Today 2 blocks · 60 min', 2],
    ['a quiet day', plainSnapshot(), at('2026-04-24T14:00:00+02:00'), 'Today 0 blocks · 0 min', 24],
    [
      'past bed',
      plainSnapshot((s) => {
        s.sleep.wakes = { [today]: 360 };
      }),
      at('2026-04-24T23:00:00+02:00'),
      'Today 0 blocks · 0 min',
      0,
    ],
  ])('%s', (_name, snapshot, now, todayText, room) => {
    const footer = focusFooter(snapshot, now);
    expect(footer.today).toBe(todayText);
    expect(footer.perBlock).toBe('25 min / block');
    expect(footer.room).toBe(room);
    expect(footer.roomText).toBe(`Room for ~${room} blocks before bed ↗`);
  });

  test('the blocks bar fills one square per whole block', () => {
    const now = at('2026-04-24T14:00:00+02:00');
    expect(focusFooter(withSessions, now).blocksLabel).toBe('2 completed focus blocks');
    const bar = todaysBlocksBar(withSessions, now, 400);
    expect(bar.blocks).toBe(2);
    expect(bar.cells.length).toBe(7 * bar.columns);
    expect(bar.cells.slice(0, 3).map((c) => c.opacity)).toEqual([1, 1, withSessions.settings.appearance.futureOpacity]);
  });

  test('the ledger is checked once per snapshot: ticks and a second card reuse the result', () => {
    // Counts how often the checks walk the session list.
    let walks = 0;
    const counted = (snapshot: Snapshot): Snapshot => ({
      ...snapshot,
      focus: {
        ...snapshot.focus,
        sessions: new Proxy(snapshot.focus.sessions ?? {}, {
          ownKeys(target) {
            walks += 1;
            return Reflect.ownKeys(target);
          },
        }),
      },
    });
    const snapshot = counted(withSessions);
    const now = at('2026-04-24T14:00:00+02:00');
    expect(focusFooter(snapshot, now).today).toBe('Today 2 blocks · 60 min');
    const once = walks;
    expect(once).toBeGreaterThan(0);

    // The footer and the blocks bar at the next ticks, and a snapshot that changed another
    // record but kept this ledger, all reuse the first check.
    for (const tick of [now, now + 1_000, now + 60_000]) {
      expect(focusFooter(snapshot, tick).blocks).toBe(2);
      expect(todaysBlocksBar(snapshot, tick, 400).blocks).toBe(2);
    }
    expect(focusFooter({ ...snapshot, dailyLog: { [today]: ['Read'] } }, now).blocks).toBe(2);
    expect(walks).toBe(once);

    // A new ledger is checked again.
    expect(focusFooter(counted(withSessions), now).blocks).toBe(2);
    expect(walks).toBeGreaterThan(once);
  });

  test('a ledger the checks refuse fails with its text', () => {
    const broken = plainSnapshot((s) => {
      s.focus.days = { 'not a date': { count: 1, minutes: 25 } };
    });
    expect(() => focusFooter(broken, at('2026-04-24T14:00:00+02:00'))).toThrow();
  });
});
