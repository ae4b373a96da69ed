import { describe, expect, test } from 'vitest';

import { momentAt } from '../../../src/logic/calendar';
import type { Snapshot, SleepData } from '../../../src/logic/model';
import {
  canClear, changeText, dayCard, formDate, formOperation, loggedDays, loggedTag, nowOperation, planSection,
} from '../../../src/logic/views/sleep_view';
import { momentTime } from '../../../src/logic/views/moment_time';
import { at, plainSnapshot } from './focus_sleep_fixtures';

const TODAY = '2026-04-24';
const local = (clock: string, date = TODAY) => at(`${date}T${clock}:00+02:00`);
const withSleep = (sleep: Partial<SleepData>, change: (s: Snapshot) => void = () => {}) =>
  plainSnapshot((s) => {
    s.sleep = { wakes: {}, beds: {}, plan: null, ...sleep };
    change(s);
  });

describe('day card', () => {
  const colours = plainSnapshot().settings.appearance;
  const logged = { wakes: { [TODAY]: 420 } }; // woke 07:00, bed 16 hours later at 23:00

  test.each([
    [
      'asleep before the estimated wake', {}, local('06:00'),
      {
        tag: 'SLEEPING', status: 'Wake in 2h', statusOpacity: 0.4, percent: 0, wakeLabel: 'Wake',
        wakeTime: '08:00 (est)', bedTime: '00:00', phase: 'A new day starts with rest.', color: colours.text,
      },
    ],
    [
      'awake with room', { wakes: { [TODAY]: 430 } }, local('10:00'),
      {
        tag: 'AWAKE 2h 50m', status: '13h 10m until bed', statusOpacity: 1, percent: 18, wakeLabel: 'Woke',
        wakeTime: '07:10', bedTime: '23:10', phase: 'A steady pace. There is room to begin.', color: colours.green,
      },
    ],
    [
      'the routine before bed', logged, local('21:30'),
      {
        tag: 'AWAKE 14h 30m', status: '1h 30m until bed', statusOpacity: 1, percent: 91, wakeLabel: 'Woke',
        wakeTime: '07:00', bedTime: '23:00', phase: 'Night routine • bed prep', color: colours.yellow,
      },
    ],
    [
      'no phone time', logged, local('22:30'),
      {
        tag: 'AWAKE 15h 30m', status: '30m until bed', statusOpacity: 1, percent: 97, wakeLabel: 'Woke',
        wakeTime: '07:00', bedTime: '23:00', phase: 'No phone time', color: colours.yellow,
      },
    ],
    [
      'past bed', logged, local('23:30'),
      {
        tag: 'AWAKE 16h 30m', status: 'Past bedtime by 30m', statusOpacity: 1, percent: 100, wakeLabel: 'Woke',
        wakeTime: '07:00', bedTime: '23:00', phase: 'Rest is part of the work. Call it a day.', color: colours.red,
      },
    ],
  ])('%s', (_name, sleep, now, expected) => {
    const card = dayCard(withSleep(sleep), now, 'en-GB');
    expect(card).toMatchObject({ ...expected, title: 'Time', asleep: expected.tag === 'SLEEPING', planNights: 0 });
  });

  // A plan from 09:00 / 01:00 toward 08:00 / 00:00 at 15 minutes a night takes four nights.
  test.each([
    ['the third night', '2026-04-22', 'Sleep plan · night 3/4', '08:30 (est)'],
    ['the first night', TODAY, 'Sleep plan · night 1/4', '09:00 (est)'],
    ['after the last night', '2026-04-18', 'Sleep plan complete · steady at your targets', '08:00 (est)'],
  ])('plan: %s', (_name, start, phase, wakeTime) => {
    const card = dayCard(withSleep({ plan: { start, wake: 540, bed: 60 } }), local('12:00'), 'en-GB');
    expect(card.planNights).toBe(4);
    expect(card.phase).toBe(phase);
    expect(card.wakeTime).toBe(wakeTime);
  });

  test('a phase outranks the plan line', () => {
    const card = dayCard(withSleep({ wakes: { [TODAY]: 420 }, plan: { start: TODAY, wake: 420, bed: 1380 } }), local('22:30'), 'en-GB');
    expect(card.phase).toBe('No phone time');
  });

  test('sleep settings the arithmetic refuses fail with their text', () => {
    const broken = withSleep({}, (s) => {
      s.settings.sleep.averageDays = 0;
    });
    expect(() => dayCard(broken, local('12:00'), 'en-GB')).toThrow('Invalid average window');
  });
});

describe('averages', () => {
  test('circular averages over the latest days, through midnight', () => {
    const model = planSection(
      withSleep({
        wakes: { '2026-04-22': 420, '2026-04-23': 440 },
        beds: { '2026-04-22': 1410, '2026-04-23': 30 },
      }),
      local('12:00'),
    );
    expect(model.stats).toEqual([
      ['Average wake', '07:10'], ['Average bed', '00:00'], ['Wake logs', '2'], ['Bed logs', '2'],
      ['Target wake', '08:00'], ['Target bed', '00:00'],
    ]);
    expect(model.caption).toBe('Circular averages · latest 7 logged days');
  });

  test('nothing logged: dashes and no adjustment', () => {
    const model = planSection(withSleep({}), local('12:00'));
    expect(model.stats.slice(0, 4)).toEqual([['Average wake', '—'], ['Average bed', '—'], ['Wake logs', '0'], ['Bed logs', '0']]);
    expect(model).toMatchObject({ adjustment: null, canStart: false, hasPlan: false, rows: [], baselineLine: null });
  });

  test('the window keeps the latest days; wakes alone mark the bedtime estimated', () => {
    const wakes = Object.fromEntries(Array.from({ length: 9 }, (_, i) => [`2026-04-${String(10 + i)}`, i < 2 ? 720 : 420]));
    const model = planSection(withSleep({ wakes }), local('12:00'));
    expect(model.stats[0]).toEqual(['Average wake', '07:00']);
    expect(model.stats[2]).toEqual(['Wake logs', '7']);
    expect(model.stats[1]).toEqual(['Average bed', '—']);
    expect(model.caption).toBe('Circular averages · latest 7 logged days · baseline bedtime estimated');
  });

  test('a set target bed is shown as stored', () => {
    const model = planSection(withSleep({}, (s) => {
      s.settings.sleep.targetBed = '22:45';
    }), local('12:00'));
    expect(model.stats[5]).toEqual(['Target bed', '22:45']);
  });
});

describe('changes', () => {
  test.each([
    [480, 480, 'on target'],
    [420, 480, '1h later'],
    [500, 480, '20m earlier'],
    [120, 1380, '3h earlier'], // 02:00 to 23:00 goes back through midnight
    [1380, 60, '2h later'], // 23:00 to 01:00 goes on through midnight
    [0, 720, '12h earlier'], // exactly half way round counts as earlier
    [1435, 5, '10m later'],
  ])('from %i to %i: %s', (from, to, text) => expect(changeText(from, to)).toBe(text));
});

describe('plan rows', () => {
  test('from the baseline: adjustment, four nights, no current night', () => {
    const model = planSection(withSleep({ wakes: { '2026-04-23': 420 } }), local('12:00'));
    expect(model.adjustment).toEqual({ changes: 'Wake 1h later · bed 1h later', detail: '4 days at 15 min/day' });
    expect(model).toMatchObject({ canStart: true, hasPlan: false, baselineLine: null });
    expect(model.rows.map((r) => [r.label, r.times, r.current])).toEqual([
      ['Night 1', 'Bed 23:15 → wake 07:15', false],
      ['Night 2', 'Bed 23:30 → wake 07:30', false],
      ['Night 3', 'Bed 23:45 → wake 07:45', false],
      ['Night 4', 'Bed 00:00 → wake 08:00', false],
    ]);
  });

  test('a running plan comes first and marks the current night', () => {
    const model = planSection(
      withSleep({ wakes: { '2026-04-23': 480 }, beds: { '2026-04-23': 0 }, plan: { start: '2026-04-23', wake: 420, bed: 1380 } }),
      local('12:00'),
    );
    expect(model).toMatchObject({ canStart: false, hasPlan: true });
    expect(model.baselineLine).toBe('Baseline 2026-04-23 · wake 07:00 / bed 23:00');
    expect(model.adjustment?.changes).toBe('Wake 1h later · bed 1h later');
    expect(model.rows.map((r) => r.current)).toEqual([false, true, false, false]);
  });

  test('a 02:00 bedtime moves earlier through midnight toward 23:00', () => {
    const model = planSection(withSleep({ wakes: { '2026-04-23': 420 }, beds: { '2026-04-23': 120 } }, (s) => {
      s.settings.sleep.targetWake = '07:00';
      s.settings.sleep.targetBed = '23:00';
    }), local('12:00'));
    expect(model.adjustment).toEqual({ changes: 'Wake on target · bed 3h earlier', detail: '12 days at 15 min/day' });
    expect(model.rows.slice(0, 2).map((r) => r.times)).toEqual(['Bed 01:45 → wake 07:00', 'Bed 01:30 → wake 07:00']);
    expect(model.rows.at(-1)?.times).toBe('Bed 23:00 → wake 07:00');
  });
});

describe('logged days', () => {
  test('newest first, a dash for a missing time', () => {
    const sleep: SleepData = {
      wakes: { '2026-04-22': 430, '2026-04-24': 425 },
      beds: { '2026-04-22': 1420, '2026-04-23': 5 },
      plan: null,
    };
    expect(loggedDays(sleep)).toEqual([
      { date: '2026-04-24', text: 'Wake 07:05 · bed —' },
      { date: '2026-04-23', text: 'Wake — · bed 00:05' },
      { date: '2026-04-22', text: 'Wake 07:10 · bed 23:40' },
    ]);
    expect(loggedTag(3)).toBe('3 DAYS');
  });

  test.each([
    [{ wakes: {}, beds: {}, plan: null }, false],
    [{ wakes: {}, beds: { [TODAY]: 1380 }, plan: null }, true],
    [{ wakes: {}, beds: {}, plan: { start: TODAY, wake: 420, bed: 1380 } }, true],
  ])('clearing %o possible: %s', (sleep, possible) => expect(canClear(sleep)).toBe(possible));
});

describe('the logging form', () => {
  const now = local('10:00');

  test.each([
    ['a wake this morning', 'wake', TODAY, '07:10', local('07:10')],
    ['a later time today is sent; the store decides', 'wake', TODAY, '23:00', local('23:00')],
    ['a bed after midnight', 'bed', TODAY, '00:30', local('00:30')],
    ['an earlier day', 'bed', '2026-04-20', '23:40', local('23:40', '2026-04-20')],
  ] as const)('%s', (_name, entry, date, time, timestamp) => {
    const operation = formOperation(entry, date, time, now);
    expect(operation).toStrictEqual({ kind: 'log_sleep', entry, timestamp });
    expect(Object.keys(operation!)).toEqual(['kind', 'entry', 'timestamp']);
    expect(Number.isInteger(operation!.timestamp)).toBe(true);
  });

  test.each([
    ['a day after today', '2026-04-25', '07:00'],
    ['no date', '', '07:00'],
    ['no time', TODAY, ''],
  ])('%s sends nothing', (_name, date, time) => expect(formOperation('wake', date, time, now)).toBeNull());

  test('logging the current moment sends whole milliseconds', () => {
    expect(nowOperation('bed', now + 0.6)).toStrictEqual({ kind: 'log_sleep', entry: 'bed', timestamp: now + 1 });
  });
});

describe('mend: yesterday after midnight', () => {
  const beforeMidnight = local('23:59');
  const afterMidnight = at('2026-04-25T00:01:00+02:00');

  test('while the user has not picked a day, the date follows today across midnight', () => {
    expect(formDate(null, beforeMidnight)).toBe(TODAY);
    expect(formDate(null, afterMidnight)).toBe('2026-04-25');
    // The wake logged after midnight lands on the new day, not on yesterday.
    const operation = formOperation('wake', formDate(null, afterMidnight), '07:00', at('2026-04-25T07:30:00+02:00'));
    expect(operation?.timestamp).toBe(at('2026-04-25T07:00:00+02:00'));
  });

  test('a day the user picked stays', () => {
    expect(formDate('2026-04-24', afterMidnight)).toBe('2026-04-24');
    expect(formDate('2026-04-20', afterMidnight)).toBe('2026-04-20');
    expect(formDate('', afterMidnight)).toBe('');
  });
});

describe('mend: shifted minutes on a clock change', () => {
  // Clocks go forward at 02:00 on 29 March 2026 in Berlin: 02:30 does not exist that day.
  const springDay = '2026-03-29';
  const now = at('2026-03-29T12:00:00+02:00');
  const sleep: SleepData = { wakes: { [springDay]: 150 }, beds: { '2026-03-28': 1410 }, plan: null };

  test('the fault: the minute shown as that time on today\'s date moves', () => {
    expect(momentTime(momentAt(now, 150), 'en-GB')).toBe('03:00');
  });

  test('logged days, averages and plan rows keep the stored minute', () => {
    expect(loggedDays(sleep)[0]).toEqual({ date: springDay, text: 'Wake 02:30 · bed —' });
    const model = planSection(withSleep(sleep), now);
    expect(model.stats[0]).toEqual(['Average wake', '02:30']);
    expect(model.rows[0]?.times).toBe('Bed 23:45 → wake 02:45');
  });

  test('on the autumn day the repeated hour shows each minute once, as stored', () => {
    const autumn = { wakes: { '2026-10-25': 150 }, beds: {}, plan: null };
    expect(loggedDays(autumn)[0]?.text).toBe('Wake 02:30 · bed —');
  });

  test('the day card\'s real moments keep local time', () => {
    const card = dayCard(withSleep({ wakes: { [springDay]: 430 } }), now, 'en-GB');
    expect(card.wakeTime).toBe('07:10');
    expect(card.bedTime).toBe('23:10');
  });
});
