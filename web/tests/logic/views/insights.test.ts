// Insights in Berlin (the tests' zone): weeks, the focus chart, habits, the sleep rhythm and the
// bedtime pairs, also across the spring and autumn clock changes.

import { describe, expect, test } from 'vitest';

import { defaultFeatures } from '../../../src/logic/feature_records';
import type { Snapshot } from '../../../src/logic/model';
import {
  focusBadge,
  focusInsights,
  focusSummary,
  habitsSummary,
  insightsSections,
  rangeText,
  relationSentence,
  relationTexts,
  sleepFocusRelation,
  sleepRhythm,
  weeksOf,
  type SleepFocusRelation,
} from '../../../src/logic/views/insights';
import { shiftDate } from '../../../src/logic/calendar';
import { at, plainSnapshot } from './focus_sleep_fixtures';

/** Thursday 10 December 2026, noon. */
const THU = at('2026-12-10T12:00:00+01:00');

/** Focus minutes by date, as the store keeps its days. */
function withFocus(minutes: Record<string, number>, change: (s: Snapshot) => void = () => {}): Snapshot {
  return plainSnapshot((s) => {
    for (const [date, m] of Object.entries(minutes)) s.focus.days[date] = { count: Math.floor(m / 25), minutes: m };
    change(s);
  });
}

/** `minutes[k]` on the k-th of the seven dates starting `first`. */
function week(first: string, minutes: number[]): Record<string, number> {
  return Object.fromEntries(minutes.map((m, k) => [shiftDate(first, k), m]));
}

describe('weeks', () => {
  test.each([
    // now, current week's first and last date, the range line
    ['2026-12-10T12:00:00+01:00', '2026-12-04', '2026-12-10', '4 Dec – 10 Dec, compared with 27 Nov – 3 Dec'],
    ['2026-12-10T00:00:00+01:00', '2026-12-04', '2026-12-10', '4 Dec – 10 Dec, compared with 27 Nov – 3 Dec'],
    ['2026-12-09T23:59:59+01:00', '2026-12-03', '2026-12-09', '3 Dec – 9 Dec, compared with 26 Nov – 2 Dec'],
    // Around the spring change (29 March, 23 hours) and the autumn one (25 October, 25 hours).
    ['2026-03-29T03:00:00+02:00', '2026-03-23', '2026-03-29', '23 Mar – 29 Mar, compared with 16 Mar – 22 Mar'],
    ['2026-03-31T00:30:00+02:00', '2026-03-25', '2026-03-31', '25 Mar – 31 Mar, compared with 18 Mar – 24 Mar'],
    ['2026-10-25T23:30:00+01:00', '2026-10-19', '2026-10-25', '19 Oct – 25 Oct, compared with 12 Oct – 18 Oct'],
    ['2027-01-02T08:00:00+01:00', '2026-12-27', '2027-01-02', '27 Dec – 2 Jan, compared with 20 Dec – 26 Dec'],
  ])('at %s the week runs %s to %s', (iso, first, last, range) => {
    const weeks = weeksOf(at(iso));
    expect(weeks.current).toEqual(Array.from({ length: 7 }, (_, k) => shiftDate(first, k)));
    expect(weeks.current.at(-1)).toBe(last);
    expect(weeks.previous).toEqual(Array.from({ length: 7 }, (_, k) => shiftDate(first, k - 7)));
    expect(rangeText(weeks)).toBe(range);
  });
});

describe('focus', () => {
  test('the chart, its titles and label, the total, the change and the facts', () => {
    const snapshot = withFocus({
      ...week('2026-12-04', [0, 40, 0, 92, 40, 0, 30]),
      ...week('2026-11-27', [20, 0, 0, 46, 0, 0, 0]),
    });
    const summary = focusSummary(snapshot, THU);
    expect(summary.days.map((d) => [d.weekday, d.x, d.height, d.previousHeight, d.today])).toEqual([
      ['Fri', 9, 0, 20, false],
      ['Sat', 53, 40, 0, false],
      ['Sun', 97, 0, 0, false],
      ['Mon', 141, 92, 46, false],
      ['Tue', 185, 40, 0, false],
      ['Wed', 229, 0, 0, false],
      ['Thu', 273, 30, 0, true],
    ]);
    expect(summary.days[0]!.title).toBe('Fri 4 Dec: 0 min (a week earlier: 20 min)');
    expect(summary.days[6]!.title).toBe('Thu 10 Dec: 30 min (a week earlier: 0 min)');
    expect(summary.chartLabel).toBe(
      'Focus minutes per day over the last 7 days: Fri 0, Sat 40, Sun 0, Mon 92, Tue 40, Wed 0, Thu 30. ' +
        'Total 202 minutes; the previous 7 days totalled 66.',
    );
    expect(summary.totalText).toBe('3h 22m');
    // 136 ÷ 66 = 206 %.
    expect(summary.badge).toEqual({ text: '▲ 2h 16m vs previous 7 days (+206%)', tone: 'up' });
    expect(summary.facts).toEqual(['Previous 7 days: 1h 6m', 'Average per day: 29m', 'Best day: Mon · 1h 32m']);
  });

  test('the tallest bar of either week is 92 units high', () => {
    const summary = focusSummary(withFocus({ '2026-12-10': 46, '2026-12-03': 184 }), THU);
    expect(summary.days[6]!.height).toBe(23);
    expect(summary.days[6]!.previousHeight).toBe(92);
  });

  test('two days with the same best minutes: the earlier one is the best day', () => {
    const summary = focusSummary(withFocus(week('2026-12-04', [0, 50, 10, 50, 0, 0, 0])), THU);
    expect(summary.best).toEqual({ date: '2026-12-05', minutes: 50 });
    expect(summary.facts[2]).toBe('Best day: Sat · 50m');
  });

  test.each([
    // total, previous total, badge, tone
    [0, 120, '▼ 2h vs previous 7 days (-100%)', 'down'],
    [30, 0, '▲ 30m vs previous 7 days', 'up'],
    [0, 0, 'No focus in either week', 'flat'],
    [65, 65, 'Same as the previous 7 days', 'flat'],
    [1001, 1000, '▲ 1m vs previous 7 days (+0%)', 'up'],
    [50, 75, '▼ 25m vs previous 7 days (-33%)', 'down'],
  ])('%d minutes after %d: "%s"', (total, previous, text, tone) => {
    const percent = previous === 0 ? null : Math.round(((total - previous) / previous) * 100);
    expect(focusBadge(total, previous, percent)).toEqual({ text, tone });
    const summary = focusSummary(withFocus({ '2026-12-08': total, '2026-12-01': previous }), THU);
    expect(summary.badge).toEqual({ text, tone });
    expect(summary.changePercent).toBe(percent);
  });

  test('a week without focus', () => {
    const summary = focusSummary(withFocus({}), THU);
    expect(summary.totalText).toBe('0m');
    expect(summary.best).toBeNull();
    expect(summary.facts).toEqual(['Previous 7 days: 0m', 'Average per day: 0m', 'Best day: none yet']);
    expect(summary.days.every((d) => d.height === 0 && d.previousHeight === 0)).toBe(true);
  });

  test('minutes of the spring change day land on its own bar', () => {
    // 29 March 2026 has 23 hours; on the 31st the week is 25 to 31 March.
    const now = at('2026-03-31T00:30:00+02:00');
    const summary = focusSummary(withFocus({ '2026-03-29': 60, '2026-03-22': 30, '2026-03-31': 10 }), now);
    expect(summary.days.map((d) => d.minutes)).toEqual([0, 0, 0, 0, 60, 0, 10]);
    expect(summary.days.map((d) => d.previous)).toEqual([0, 0, 0, 0, 30, 0, 0]);
    expect(summary.days[4]!.title).toBe('Sun 29 Mar: 60 min (a week earlier: 30 min)');
    expect(summary.days.map((d) => d.today)).toEqual([false, false, false, false, false, false, true]);
  });

  test('the figures are computed once per snapshot and date', () => {
    const snapshot = withFocus({ '2026-12-10': 30 });
    const first = focusInsights(snapshot, THU);
    expect(focusInsights(snapshot, THU + 3_600_000)).toBe(first);
    // Local midnight is a new date.
    const friday = focusInsights(snapshot, at('2026-12-11T00:00:00+01:00'));
    expect(friday).not.toBe(first);
    expect(friday.days[5]!.minutes).toBe(30);
    expect(focusInsights(withFocus({ '2026-12-10': 30 }), THU)).not.toBe(first);
  });
});

describe('habits', () => {
  test('days before the list starts are untracked; titles, label and stats', () => {
    const snapshot = plainSnapshot((s) => {
      s.settings.habits.startDate = '2026-12-06';
      s.settings.habits.dayCompleteMin = 2;
      s.dailyLog = {
        '2026-12-06': ['Read', 'Walk'],
        '2026-12-07': ['Read', 'Gone'],
        '2026-12-09': ['Walk'],
      };
    });
    const summary = habitsSummary(snapshot, THU);
    expect(summary.days.map((d) => [d.title, d.percent, d.complete, d.tracked])).toEqual([
      ['Fri 4 Dec: not tracked', null, false, false],
      ['Sat 5 Dec: not tracked', null, false, false],
      ['Sun 6 Dec: 2 of 2 tasks', 100, true, true],
      ['Mon 7 Dec: 1 of 2 tasks', 50, false, true],
      ['Tue 8 Dec: 0 of 2 tasks', 0, false, true],
      ['Wed 9 Dec: 1 of 2 tasks', 50, false, true],
      ['Thu 10 Dec: 0 of 2 tasks', 0, false, true],
    ]);
    expect(summary.label).toBe(
      'Habit completion per day over the last 7 days: Fri not tracked; Sat not tracked; Sun 2 of 2, complete; ' +
        'Mon 1 of 2; Tue 0 of 2; Wed 1 of 2; Thu 0 of 2.',
    );
    expect([summary.completedText, summary.rateText, summary.rateBadge]).toEqual(['1 / 5', '20%', null]);
    // Today is unfinished and does not break the streak: the run that ended yesterday is 0.
    expect([summary.currentStreak, summary.bestStreak]).toEqual(['0d', '1d']);
  });

  test.each([
    // previous week's ticked days, this week's, the badge
    [3, 5, { text: '+29 pts', tone: 'up' }],
    [5, 3, { text: '-29 pts', tone: 'down' }],
    [4, 4, null],
  ])('%d complete days, then %d: %j', (before, now, badge) => {
    const snapshot = plainSnapshot((s) => {
      s.settings.habits.startDate = '2026-11-01';
      for (let k = 0; k < before; k++) s.dailyLog[shiftDate('2026-11-27', k)] = ['Read'];
      for (let k = 0; k < now; k++) s.dailyLog[shiftDate('2026-12-04', k)] = ['Read'];
    });
    const summary = habitsSummary(snapshot, THU);
    expect(summary.rateBadge).toEqual(badge);
    expect(summary.completedText).toBe(`${now} / 7`);
    expect(summary.rateText).toBe(`${Math.round((now / 7) * 100)}%`);
  });

  test('a list that has not started has no tracked day this week', () => {
    const snapshot = plainSnapshot((s) => {
      s.settings.habits.startDate = '2026-12-20';
    });
    const summary = habitsSummary(snapshot, THU);
    expect([summary.completedText, summary.rateText, summary.rateBadge]).toEqual(['—', '—', null]);
    expect(summary.days.every((d) => !d.tracked && d.percent === null)).toBe(true);
  });
});

describe('sleep rhythm', () => {
  test('means, spreads and shifts against the previous week', () => {
    const snapshot = plainSnapshot((s) => {
      s.sleep.wakes = { '2026-12-05': 420, '2026-12-09': 440, '2026-12-01': 390 };
      // 23:30 and 00:30 average to midnight, as last week's single midnight did.
      s.sleep.beds = { '2026-12-06': 1410, '2026-12-07': 30, '2026-11-30': 0 };
    });
    const rhythm = sleepRhythm(snapshot, THU);
    expect(rhythm.empty).toBe(false);
    expect(rhythm.metrics).toEqual([
      { name: 'Average wake', value: '07:10', consistency: 'Consistency ±10 min', note: '40m later than the previous week' },
      { name: 'Average bed', value: '00:00', consistency: 'Consistency ±30 min', note: 'Same as the previous week' },
    ]);
  });

  test('one entry, no earlier week, and an earlier shift', () => {
    const snapshot = plainSnapshot((s) => {
      s.sleep.wakes = { '2026-12-10': 400 };
      s.sleep.beds = { '2026-12-04': 1380, '2026-12-05': 1380, '2026-11-28': 1440 - 45 };
    });
    const [wake, bed] = sleepRhythm(snapshot, THU).metrics;
    expect(wake).toEqual({
      name: 'Average wake', value: '06:40', consistency: 'Consistency — (1 entry)', note: 'No earlier week to compare',
    });
    expect(bed).toEqual({
      name: 'Average bed', value: '23:00', consistency: 'Consistency ±0 min', note: '15m earlier than the previous week',
    });
  });

  test('nothing logged this week', () => {
    const snapshot = plainSnapshot((s) => {
      s.sleep.wakes = { '2026-12-02': 420 };
    });
    expect(sleepRhythm(snapshot, THU).empty).toBe(true);
  });
});

describe('sleep and focus', () => {
  /** Beds by date and the focus of each following day. */
  function nights(entries: [string, number, number][], extra: Record<string, number> = {}): Snapshot {
    return plainSnapshot((s) => {
      for (const [date, bed, focus] of entries) {
        s.sleep.beds[date] = bed;
        s.focus.days[shiftDate(date, 1)] = { count: 0, minutes: focus };
      }
      for (const [date, m] of Object.entries(extra)) s.focus.days[date] = { count: 0, minutes: m };
    });
  }
  const dates = (first: string, n: number) => Array.from({ length: n }, (_, k) => shiftDate(first, k));

  test('00:30 is a later bedtime than 23:00; the median splits the nights', () => {
    const entries: [string, number, number][] = dates('2026-11-20', 8).map((date, k) =>
      k % 2 === 0 ? [date, 23 * 60, 60] : [date, 30, 30],
    );
    const relation = sleepFocusRelation(nights(entries), THU);
    expect(relation).toEqual({
      enough: true,
      // The median of 300 and 390 minutes after 18:00 is 345: 23:45.
      usualBed: 23 * 60 + 45,
      earlier: { days: 4, average: 60 },
      later: { days: 4, average: 30 },
      difference: 30,
    });
    expect(relationTexts(relation)).toEqual({
      enough: true,
      sides: [
        { name: 'After an earlier bedtime', value: '1h', note: 'average focus · 4 days' },
        { name: 'After a later bedtime', value: '30m', note: 'average focus · 4 days' },
      ],
      sentence: 'Your usual bedtime is 23:45. On the day after going to bed earlier, you focused 30m more on average.',
      needs: '',
    });
  });

  test('nights at the median count on neither side', () => {
    const entries = dates('2026-11-20', 7).map((date): [string, number, number] => [date, 23 * 60, 40]);
    const relation = sleepFocusRelation(nights(entries), THU);
    expect(relation).toMatchObject({ enough: false, usualBed: 1380, earlier: { days: 0 }, later: { days: 0 } });
    expect(relationTexts(relation)).toMatchObject({
      enough: false,
      sentence: 'Not enough data yet',
      needs:
        'Needs at least 4 days after an earlier and 4 after a later bedtime than usual (so far 0 and 0), ' +
        'counted over the last 8 weeks.',
    });
  });

  test('only nights of the last 56 days whose following day is before today', () => {
    const relation = sleepFocusRelation(
      nights([
        // The night before today: today's focus is not complete.
        ['2026-12-09', 22 * 60, 100],
        // 56 days ending today start on 16 October; the night before is out.
        ['2026-10-15', 22 * 60, 100],
        ['2026-10-16', 22 * 60, 50],
        ['2026-12-08', 1 * 60, 20],
        ['2026-12-07', 23 * 60, 10],
      ]),
      THU,
    );
    expect(relation).toEqual({
      enough: false,
      usualBed: 23 * 60,
      earlier: { days: 1, average: 50 },
      later: { days: 1, average: 20 },
      difference: null,
    });
  });

  test('without pairs: no usual bedtime', () => {
    expect(sleepFocusRelation(plainSnapshot(), THU)).toEqual({
      enough: false,
      usualBed: null,
      earlier: { days: 0, average: null },
      later: { days: 0, average: null },
      difference: null,
    });
  });

  test('across the autumn change: the night of 24 October pairs with the 25th, of 25 hours', () => {
    const now = at('2026-10-26T00:30:00+01:00');
    // 21:00, 01:00, 21:10, 01:10, ... from the 17th to the 24th.
    const entries: [string, number, number][] = dates('2026-10-17', 8).map((date, k) =>
      k % 2 === 0 ? [date, 21 * 60 + 5 * k, 90] : [date, 60 + 5 * (k - 1), 45],
    );
    const relation = sleepFocusRelation(nights(entries), now);
    expect(relation).toMatchObject({ enough: true, earlier: { days: 4, average: 90 }, later: { days: 4, average: 45 } });
    // A day later the night of the 25th counts too; the 01:00 night is then the median.
    const next = sleepFocusRelation(nights([...entries, ['2026-10-25', 100, 0]]), at('2026-10-27T09:00:00+01:00'));
    expect(next).toMatchObject({ usualBed: 60, earlier: { days: 4, average: 90 }, later: { days: 4, average: 33.75 } });
  });

  test('a difference that rounds to no minute reads "about the same"', () => {
    // 25.25 minutes after earlier nights, 25 after later ones.
    const entries: [string, number, number][] = [
      ...dates('2026-11-20', 4).map((date, k): [string, number, number] => [date, 22 * 60, k === 0 ? 26 : 25]),
      ...dates('2026-11-25', 4).map((date): [string, number, number] => [date, 60, 25]),
    ];
    const relation = sleepFocusRelation(nights(entries), THU);
    expect(relation.difference).toBeCloseTo(0.25, 10);
    expect(relationTexts(relation).sentence).toBe('Your usual bedtime is 23:30. You focus about the same either way.');
  });

  test.each([
    [0, 'You focus about the same either way.'],
    [0.25, 'You focus about the same either way.'],
    [-0.49, 'You focus about the same either way.'],
    [0.5, 'On the day after going to bed earlier, you focused 1m more on average.'],
    [-0.6, 'On the day after going to bed earlier, you focused 1m less on average.'],
    [65, 'On the day after going to bed earlier, you focused 1h 5m more on average.'],
    [-120, 'On the day after going to bed earlier, you focused 2h less on average.'],
  ])('a difference of %d minutes: "%s"', (difference, sentence) => {
    const relation: SleepFocusRelation = {
      enough: true, usualBed: 1425, earlier: { days: 4, average: 0 }, later: { days: 4, average: 0 }, difference,
    };
    expect(relationSentence(relation)).toBe(`Your usual bedtime is 23:45. ${sentence}`);
  });
});

describe('sections', () => {
  test.each([
    [{}, ['focus', 'habits', 'rhythm', 'relation']],
    [{ sleep: false }, ['focus', 'habits']],
    [{ focus: false }, ['habits', 'rhythm']],
    [{ habits: false, countdown: false }, ['focus', 'rhythm', 'relation']],
    [{ focus: false, habits: false, sleep: false }, []],
  ])('with %j switched: %j', (switches, sections) => {
    expect(insightsSections({ ...defaultFeatures(), ...switches })).toEqual(sections);
  });
});
