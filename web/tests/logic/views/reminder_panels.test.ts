import { describe, expect, test } from 'vitest';

import { clockMinutes } from '../../../src/logic/calendar';
import type {
  CheckInsConfig, Features, HourlyChimeConfig, MovementNudgesConfig, StreakSaverConfig,
} from '../../../src/logic/model';
import { defaultFeatures } from '../../../src/logic/records';
import type { Draft } from '../../../src/logic/views/panel_form';
import {
  CHECK_INS, HOURLY_CHIME, MOVEMENT_NUDGES, UNSET_TIME,
  checkInHint, checkInSwitched, checkInsCheck, checkInsPreview, chimeNote, hourlyChimeCheck,
  hourlyChimePreview, isQuiet, movementNudgesCheck, movementNudgesPreview, streakSaverCheck,
  streakSaverPreview,
} from '../../../src/logic/views/reminder_panels';
import { at, plainSnapshot } from './focus_sleep_fixtures';

// Times are read in the zone the tests pin (Europe/Berlin): a Friday in summer time.
const friday = (clock: string) => at(`2026-04-24T${clock}:00+02:00`);
const features = (change: (f: Features) => void = () => {}) => {
  const f = defaultFeatures();
  change(f);
  return f;
};

describe('check-ins', () => {
  const draft = (morningTime: string, eveningTime: string): Draft<CheckInsConfig> =>
    ({ enabled: true, morningTime, eveningTime }) as Draft<CheckInsConfig>;

  test('switching off stores the empty text; on again restores the first time, not the last custom one', () => {
    expect(checkInSwitched('eveningTime', false)).toBe('');
    expect(checkInSwitched('eveningTime', true)).toBe('20:00');
    expect(checkInSwitched('morningTime', true)).toBe('08:00');
  });

  test.each([
    ['morningTime', '', true, 'Off'],
    ['morningTime', '07:05', true, '7:05 am. Plan your day: tasks for today and days left.'],
    ['morningTime', '07:05', false, '7:05 am. Plan your day: tasks for today and days left.'],
    ['eveningTime', '20:00', true, '8:00 pm. Only sent while tasks are left.'],
    ['eveningTime', '12:30', false, '12:30 pm. Needs the Habits module, which is off.'],
    ['eveningTime', '', false, 'Off'],
  ] as const)('hint of %s at %o, habits on: %s', (key, time, habits, hint) => {
    expect(checkInHint(key, time, features((f) => { f.habits = habits; }))).toBe(hint);
  });

  test.each([
    ['08:00', '20:00', null],
    ['', '', null],
    ['', '23:59', null],
    [UNSET_TIME, '20:00', CHECK_INS.message],
    ['08:00', '8:00', CHECK_INS.message],
    ['24:00', '', CHECK_INS.message],
  ])('check of %o and %o', (morning, evening, message) => {
    expect(checkInsCheck(draft(morning, evening))).toBe(message);
  });

  test.each([
    ['before the morning one', '08:00', '20:00', friday('07:30'), 'Next: 8:00 am (plan your day)'],
    ['at the morning one, the evening is next', '08:00', '20:00', friday('08:00'), 'Next: 8:00 pm (review your day)'],
    ['after both', '08:00', '20:00', friday('21:00'), 'Next: tomorrow 8:00 am (plan your day)'],
    ['the evening one only', '', '20:00', friday('21:00'), 'Next: tomorrow 8:00 pm (review your day)'],
    ['an evening one past midnight', '08:00', '00:30', friday('23:00'), 'Next: tomorrow 12:30 am (review your day)'],
    ['an unfinished time is skipped', UNSET_TIME, '20:00', friday('07:30'), 'Next: 8:00 pm (review your day)'],
    ['both off', '', '', friday('07:30'), 'Next: not scheduled (both check-ins are off)'],
    // 02:30 does not exist on the day summer time starts; the check-in comes at 03:00.
    ['in the hour the clocks skip', '02:30', '', at('2026-03-28T23:00:00+01:00'), 'Next: tomorrow 3:00 am (plan your day)'],
  ])('preview %s', (_label, morning, evening, now, text) => {
    expect(checkInsPreview(draft(morning, evening), now)).toBe(text);
  });
});

describe('streak saver', () => {
  const draft = (minutesBeforeBed: number | string): Draft<StreakSaverConfig> => ({ enabled: true, minutesBeforeBed });

  test.each([
    [90, null], ['0', null], ['720', null], [' 45 ', null],
    ['', 'Minutes before bed must be a whole number from 0 to 720.'],
    ['721', 'Minutes before bed must be a whole number from 0 to 720.'],
    ['-1', 'Minutes before bed must be a whole number from 0 to 720.'],
    ['1.5', 'Minutes before bed must be a whole number from 0 to 720.'],
  ])('check of %o', (value, message) => {
    expect(streakSaverCheck(draft(value))).toBe(message);
  });

  // No wake logged: the day runs from the 08:00 target for 16 hours, to midnight.
  test.each([
    ['90 minutes before midnight', '90', friday('12:00'), 'Next: 10:30 pm if today’s tasks are unfinished'],
    ['already past', '90', friday('23:00'), 'Next: not scheduled tonight'],
    ['at bedtime itself', '0', friday('23:00'), 'Next: tomorrow 12:00 am if today’s tasks are unfinished'],
    ['while the number is invalid, nothing', '', friday('12:00'), null],
  ])('%s', (_label, minutes, now, text) => {
    expect(streakSaverPreview(draft(minutes), plainSnapshot(), features(), now)).toBe(text);
  });

  test('a wake logged this morning moves the bed', () => {
    const snapshot = plainSnapshot((s) => {
      s.sleep.wakes['2026-04-24'] = clockMinutes('06:30');
    });
    expect(streakSaverPreview(draft(60), snapshot, features(), friday('12:00'))).toBe(
      'Next: 9:30 pm if today’s tasks are unfinished',
    );
  });

  test('with the habits module off there is nothing to save', () => {
    const off = features((f) => { f.habits = false; });
    expect(streakSaverPreview(draft('nope'), plainSnapshot(), off, friday('12:00'))).toBe(
      'Next: not scheduled (turn on the Habits module)',
    );
  });

  test('a day that cannot be worked out is not scheduled', () => {
    const broken = plainSnapshot((s) => {
      s.settings.sleep.targetWake = '8 am';
    });
    expect(streakSaverPreview(draft(90), broken, features(), friday('12:00'))).toBe('Next: not scheduled tonight');
  });
});

describe('hourly chime', () => {
  const draft = (quietStart: string, quietEnd: string): Draft<HourlyChimeConfig> =>
    ({ enabled: true, quietStart, quietEnd, sound: true });
  const m = clockMinutes;

  test.each([
    ['22:00', '08:00', ['21:59'], ['22:00', '23:30', '00:00', '07:59'], ['08:00']],
    ['09:00', '17:00', ['08:59', '17:00'], ['09:00', '16:59'], []],
    ['08:00', '08:00', ['08:00', '00:00', '23:59'], [], []],
  ])('quiet %s to %s', (start, end, loud, quiet, alsoLoud) => {
    for (const t of [...loud, ...alsoLoud]) expect(isQuiet(m(t), m(start), m(end)), t).toBe(false);
    for (const t of quiet) expect(isQuiet(m(t), m(start), m(end)), t).toBe(true);
  });

  test.each([
    ['quiet through the night', '22:00', '08:00', friday('21:50'), 'Next: tomorrow 8:00 am'],
    ['equal times are no quiet hours', '08:00', '08:00', friday('21:50'), 'Next: 10:00 pm'],
    ['on the hour, the next one', '22:00', '08:00', friday('10:00'), 'Next: 11:00 am'],
    ['a second before the hour', '22:00', '08:00', friday('10:59') + 59_000, 'Next: 11:00 am'],
    ['quiet all day but the last minute', '00:00', '23:59', friday('12:00'), 'Next: not scheduled'],
  ])('preview: %s', (_label, start, end, now, text) => {
    expect(hourlyChimeCheck(draft(start, end))).toBeNull();
    expect(hourlyChimePreview(draft(start, end), now)).toBe(text);
  });

  test.each([['', '08:00'], ['22:00', ''], ['7:00', '08:00']])('%o to %o needs both times', (start, end) => {
    expect(hourlyChimeCheck(draft(start, end))).toBe(HOURLY_CHIME.message);
    expect(hourlyChimePreview(draft(start, end), friday('12:00'))).toBeNull();
  });

  test.each([
    ['mac', 'Off sends the notification without asking for a sound. macOS decides the rest, so a chime can still be audible if Orvane’s notification settings allow it.'],
    ['windows', 'Off sends the notification without asking for a sound. Windows decides the rest, so a chime can still be audible if Orvane’s notification settings allow it.'],
    ['linux', 'Off sends the notification without asking for a sound. Linux decides the rest, so a chime can still be audible if Orvane’s notification settings allow it.'],
  ] as const)('the note on %s', (platform, text) => {
    expect(chimeNote(platform)).toBe(text);
  });
});

describe('movement nudges', () => {
  const draft = (intervalMinutes: number | string, activeStart = '09:00', activeEnd = '18:00'): Draft<MovementNudgesConfig> =>
    ({ enabled: true, intervalMinutes, activeStart, activeEnd });

  test.each([
    ['the first of the day', 50, '09:00', '18:00', friday('08:00'), 'Next: 9:00 am'],
    ['the last one, 17:20, is before 09:00 + 540 minutes', 50, '09:00', '18:00', friday('17:19'), 'Next: 5:20 pm'],
    ['after the last one', 50, '09:00', '18:00', friday('17:45'), 'Next: tomorrow 9:00 am'],
    ['a window past midnight, after midnight', 60, '22:00', '02:00', friday('00:10'), 'Next: 1:00 am'],
    ['a window past midnight: its end is not a nudge', 60, '22:00', '02:00', friday('01:30'), 'Next: 10:00 pm'],
    ['equal times give no window', 50, '09:00', '09:00', friday('08:00'), 'Next: not scheduled'],
  ])('preview: %s', (_label, interval, start, end, now, text) => {
    expect(movementNudgesCheck(draft(String(interval), start, end))).toBeNull();
    expect(movementNudgesPreview(draft(String(interval), start, end), now)).toBe(text);
  });

  test.each([
    ['times first', '5', '', '18:00', MOVEMENT_NUDGES.timesMessage],
    ['an end time missing', '50', '09:00', '', 'Active hours need a start and an end time.'],
    ['too short', '9', '09:00', '18:00', 'Interval must be a whole number from 10 to 240.'],
    ['too long', '241', '09:00', '18:00', MOVEMENT_NUDGES.intervalMessage],
    ['empty', '', '09:00', '18:00', MOVEMENT_NUDGES.intervalMessage],
    ['fine at the edges', '240', '09:00', '18:00', null],
  ])('check: %s', (_label, interval, start, end, message) => {
    expect(movementNudgesCheck(draft(interval, start, end))).toBe(message);
  });

  test('no preview while the interval is invalid', () => {
    expect(movementNudgesPreview(draft('7'), friday('08:00'))).toBeNull();
  });
});
