import { describe, expect, test } from 'vitest';
import {
  bedtimeGuard, circularMean, circularSpread, dayState, planNights, planRows, planStep, recentAverage,
  sleepBaseline, sleepTargets,
} from '../../src/logic/sleep_math';
import { defaultFeatures, defaultSettings } from '../../src/logic/records';
import type { Settings, SleepData } from '../../src/logic/model';

const at = (iso: string) => Date.parse(iso);
const settings = (change: (s: Settings) => void = () => {}): Settings => {
  const s = defaultSettings();
  change(s);
  return s;
};
const sleep = (over: Partial<SleepData> = {}): SleepData => ({ wakes: {}, beds: {}, plan: null, ...over });

describe('circular means', () => {
  test.each([
    [[1410, 30], 0], // 23:30 and 00:30 average to midnight, not noon
    [[1380, 60], 0],
    [[420, 480], 450],
    [[1439], 1439],
    [[], null],
  ])('circularMean(%o) = %s', (minutes, mean) => expect(circularMean(minutes)).toBe(mean));

  test.each([
    [[1410, 30], 30], [[420, 480], 30], [[420, 420, 420], 0], [[5], null], [[], null],
  ])('circularSpread(%o) = %s', (minutes, spread) => {
    const s = circularSpread(minutes);
    if (spread === null) expect(s).toBeNull();
    else expect(s).toBeCloseTo(spread, 9);
  });

  test('the recent average takes the latest dates by text', () => {
    const wakes = { '2026-04-21': 300, '2026-04-24': 480, '2026-04-23': 420, '2026-04-22': 360 };
    expect(recentAverage(wakes, 2)).toEqual({ mean: 450, count: 2 });
    expect(recentAverage(wakes, 30)).toEqual({ mean: 390, count: 4 });
    expect(recentAverage({}, 7)).toEqual({ mean: null, count: 0 });
  });

  test.each([[0], [-1], [1.5], [NaN]])('a window of %s is refused', (n) => {
    expect(() => recentAverage({}, n)).toThrow('Invalid average window');
  });
});

describe('baseline and targets', () => {
  test('no wake: no baseline; no bed: estimated from the sleep hours', () => {
    expect(sleepBaseline(sleep(), settings())).toBeNull();
    expect(sleepBaseline(sleep({ wakes: { '2026-04-24': 420 } }), settings())).toEqual({
      wake: 420, bed: 1380, wakeCount: 1, bedCount: 0, bedEstimated: true,
    });
    expect(sleepBaseline(sleep({ wakes: { '2026-04-24': 420 }, beds: { '2026-04-23': 1410, '2026-04-22': 30 } }), settings()))
      .toEqual({ wake: 420, bed: 0, wakeCount: 1, bedCount: 2, bedEstimated: false });
  });

  test.each([
    [(s: Settings) => s, { wake: 480, bed: 0 }],
    [(s: Settings) => { s.sleep.targetBed = '22:30'; }, { wake: 480, bed: 1350 }],
    [(s: Settings) => { s.sleep.sleepHours = 7.5; s.sleep.targetWake = '06:00'; }, { wake: 360, bed: 1350 }],
  ])('targets %#', (change, targets) => {
    expect(sleepTargets(settings((s) => { change(s); }))).toEqual(targets);
  });
});

describe('plan steps', () => {
  test.each([
    [120, 1380, 1, 15, 105], // 02:00 toward 23:00 goes back through midnight
    [120, 1380, 8, 15, 0],
    [120, 1380, 9, 15, 1425],
    [120, 1380, 12, 15, 1380],
    [120, 1380, 40, 15, 1380],
    [1380, 120, 1, 15, 1395],
    [0, 720, 1, 15, 1425], // twelve hours away counts as backwards
    [100, 100, 5, 15, 100],
    [300, 480, 0, 15, 300],
  ])('planStep(%i → %i, %i × %i) = %i', (from, to, steps, step, result) => {
    expect(planStep(from, to, steps, step)).toBe(result);
  });

  test.each([[-1, 15], [1, 0], [1, -15], [NaN, 15], [1, NaN]])('steps %s of %s minutes are refused', (steps, step) => {
    expect(() => planStep(0, 60, steps, step)).toThrow('Invalid plan step');
  });

  test('nights and rows of a plan from a 02:00 bed to a 23:00 target', () => {
    const s = settings((s) => { s.sleep.targetBed = '23:00'; });
    const baseline = { wake: 480, bed: 120 };
    expect(planNights(baseline, s)).toBe(12);
    const { rows, nights, currentNight } = planRows(baseline, s, sleep({ plan: { start: '2026-03-27', wake: 480, bed: 120 } }),
      at('2026-03-30T21:00:00+02:00'));
    expect(nights).toBe(12);
    expect(rows.map((r) => r.bed)).toEqual([105, 90, 75, 60, 45, 30, 15, 0, 1425, 1410, 1395, 1380]);
    expect(rows.every((r) => r.wake === 480)).toBe(true);
    expect(currentNight).toBe(4);
    expect(planRows(baseline, s, sleep(), at('2026-03-30T21:00:00+02:00')).currentNight).toBeNull();
  });
});

describe('state of the day', () => {
  const logged = sleep({ wakes: { '2026-04-24': 420 } });

  test.each([
    ['20:30', 'green', null, '2h 30m until bed'],
    ['21:30', 'yellow', 'Night routine • bed prep', '1h 30m until bed'],
    ['22:10', 'yellow', 'No phone time', '50m until bed'],
    ['23:00', 'red', null, 'Past bedtime by 0m'],
    ['23:30', 'red', null, 'Past bedtime by 30m'],
  ])('logged wake 07:00, at %s', (clock, colorKey, phase, status) => {
    const state = dayState(logged, at(`2026-04-24T${clock}:00+02:00`), settings());
    expect(state).toMatchObject({
      wake: at('2026-04-24T07:00:00+02:00'), bed: at('2026-04-24T23:00:00+02:00'), logged: true, awake: true, colorKey, phase, status,
    });
    expect(state.color).toBe(defaultSettings().appearance[colorKey as 'green']);
  });

  test('progress is the share of the waking day gone', () => {
    const state = dayState(logged, at('2026-04-24T12:00:00+02:00'), settings());
    expect(state.progress).toBeCloseTo(300 / 960, 12);
    expect(state.minutesAwake).toBe(300);
    expect(state.minutesLeft).toBe(660);
    expect(dayState(logged, at('2026-04-25T01:00:00+02:00'), settings()).progress).toBe(1);
  });

  test('a wake from yesterday stops counting 22 hours later; the day uses the estimated wake', () => {
    const yesterday = sleep({ wakes: { '2026-04-23': 420 } });
    const before = dayState(yesterday, at('2026-04-24T04:59:00+02:00'), settings());
    expect(before).toMatchObject({ logged: true, awake: true, colorKey: 'red', status: 'Past bedtime by 5h 59m' });
    const after = dayState(yesterday, at('2026-04-24T05:00:00+02:00'), settings());
    expect(after).toMatchObject({
      logged: false, awake: false, wake: at('2026-04-24T07:00:00+02:00'), colorKey: 'text', progress: 0, phase: null, status: 'Wake in 2h',
    });
  });

  test('on the spring day the target wake is 08:00 on the clock', () => {
    const state = dayState(sleep(), at('2026-03-29T12:00:00+02:00'), settings());
    expect(state.wake).toBe(at('2026-03-29T08:00:00+02:00'));
    expect(state.bed).toBe(at('2026-03-30T00:00:00+02:00'));
    expect(state).toMatchObject({ logged: false, awake: true, minutesAwake: 240 });
    const autumn = dayState(sleep(), at('2026-10-25T07:00:00+01:00'), settings());
    expect(autumn.wake).toBe(at('2026-10-25T08:00:00+01:00'));
    expect(autumn.status).toBe('Wake in 1h');
  });

  test('a running plan steps the wake and the bed', () => {
    const plan = sleep({ plan: { start: '2026-04-23', wake: 360, bed: 1320 } });
    const state = dayState(plan, at('2026-04-24T12:00:00+02:00'), settings());
    expect(state.wake).toBe(at('2026-04-24T06:15:00+02:00'));
    expect(state.bed).toBe(at('2026-04-24T22:30:00+02:00'));
  });

  test('a plan bed after midnight moves to the next day', () => {
    const plan = sleep({ plan: { start: '2026-04-24', wake: 480, bed: 30 } });
    const state = dayState(plan, at('2026-04-24T12:00:00+02:00'), settings());
    expect(state.wake).toBe(at('2026-04-24T08:00:00+02:00'));
    expect(state.bed).toBe(at('2026-04-25T00:15:00+02:00'));
  });

  test('the bedtime guard asks only in the no-phone time, with the sleep module on', () => {
    const s = settings();
    const noPhone = dayState(logged, at('2026-04-24T22:10:00+02:00'), s);
    expect(bedtimeGuard(noPhone, s, defaultFeatures())).toBe('It is no-phone time. Start a focus session anyway?');
    expect(bedtimeGuard(noPhone, s, { ...defaultFeatures(), sleep: false })).toBeNull();
    expect(bedtimeGuard(dayState(logged, at('2026-04-24T20:30:00+02:00'), s), s, defaultFeatures())).toBeNull();
    expect(bedtimeGuard(dayState(logged, at('2026-04-24T23:30:00+02:00'), s), s, defaultFeatures())).toBeNull();
    expect(bedtimeGuard(dayState(logged, at('2026-04-24T06:00:00+02:00'), s), s, defaultFeatures())).toBeNull();
  });
});
