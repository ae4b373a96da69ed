import { describe, expect, test } from 'vitest';

import type { FocusSession, Snapshot, Space } from '../../../src/logic/model';
import {
  cardTexts, clockDuration, countText, mainSpaceChanged, mainSpaceSaved, nearestCountdown, openTarget, overviewCards,
  overviewTotals, planNewSpace, runningSpace, spaceCount, type SpaceCard,
} from '../../../src/logic/views/overview';
import { at, snapshotWith, space } from './fixtures';

const NOW = at('2026-04-24T10:00:00+02:00');
const MINUTE = 60_000;

function session(date: string, credited: number, type: 'focus' | 'break' = 'focus'): FocusSession {
  return { type, minutes: 50, creditedMinutes: credited, end: at(`${date}T12:00:00+02:00`), date };
}

/**
 * Main: three tasks, Read ticked today with one of its two subtasks, two complete days before.
 * Work: two tasks, yesterday complete; a 95-minute focus today, 60 minutes three days ago.
 */
function fixture(change: (s: Snapshot) => void = () => {}): Snapshot {
  return snapshotWith(
    { startDate: '2026-04-21', tasks: ['Read', 'Walk', 'Write'], dayCompleteMin: 2 },
    {
      '2026-04-21': ['Read', 'Walk'],
      '2026-04-22': ['Read', 'Write'],
      '2026-04-23': ['Walk'],
      '2026-04-24': ['Read', 'Read › Ch. 1', 'Gone'],
    },
    (s) => {
      s.spaces.main = { name: 'Personal', color: '#58a6ff', subtasks: { Read: ['Ch. 1', 'Ch. 2'], Gone: ['x'] } };
      s.spaces.spaces = [
        space('work', (w) => {
          w.name = 'Work';
          w.color = '#ff9f43';
          w.habits = { ...w.habits, startDate: '2026-04-22', endDate: '', tasks: ['Plan', 'Ship'], dayCompleteMin: 2 };
          w.countdowns = [
            { id: 'c1', title: 'Old', startDate: '2026-03-01', endDate: '2026-04-23' },
            { id: 'c2', title: 'Review', startDate: '2026-04-01', endDate: '2026-05-10' },
            { id: 'c3', title: 'Launch', startDate: '2026-04-01', endDate: '2026-04-27' },
          ];
        }),
      ];
      s.spaceLogs = { work: { '2026-04-23': ['Plan', 'Ship'], '2026-04-24': ['Ship'] } };
      s.focus = {
        state: null,
        days: {},
        baseline: { '2026-04-24': { count: 0, minutes: 10 } },
        sessions: {
          '1': session('2026-04-24', 95),
          '2': session('2026-04-21', 60),
          '3': session('2026-04-17', 30),
          '4': session('2026-04-24', 25),
          '5': session('2026-04-24', 0, 'break'),
        },
      };
      s.spaces.focus = { '1': { space: 'work' }, '2': { space: 'work', task: 'Plan' }, '3': { space: 'work' } };
      s.preferences.features.extraCountdowns.items = [];
      change(s);
    },
  );
}

const cards = (snapshot: Snapshot, now = NOW): SpaceCard[] =>
  overviewCards(snapshot, now).map((result) => {
    if (!result.ok) throw new Error(result.text);
    return result.card;
  });

describe('space cards', () => {
  test('main first, then the spaces, with today, streak, rate, subtasks, focus and countdown', () => {
    const snapshot = fixture();
    const [main, work] = cards(snapshot);
    expect(main).toEqual({
      id: 'main', name: 'Personal', color: '#58a6ff', title: snapshot.settings.habits.title,
      tasks: 3, todayDone: 1, subtasksTotal: 2, subtasksDone: 1,
      // 21 and 22 complete, 23 not, today not yet: the run ended on the 23rd.
      currentStreak: 0, percent: 50,
      focusToday: 10 + 25, focusWeek: 10 + 25,
      countdown: { title: snapshot.settings.countdown.title, daysLeft: expect.any(Number) },
      running: false,
    });
    expect(work).toEqual({
      id: 'work', name: 'Work', color: '#ff9f43', title: 'work tasks',
      tasks: 2, todayDone: 1, subtasksTotal: 0, subtasksDone: 0,
      currentStreak: 1, percent: 33,
      focusToday: 95, focusWeek: 95 + 60,
      countdown: { title: 'Launch', daysLeft: 3 },
      running: false,
    });
  });

  test('the totals add up the cards; a card that cannot be computed shows its text and adds nothing', () => {
    const snapshot = fixture((s) => {
      s.spaces.spaces.push(space('broken', (b) => {
        b.name = 'Broken';
        b.habits.startDate = '2026-02-30';
      }));
    });
    const results = overviewCards(snapshot, NOW);
    expect(results[2]).toEqual({ ok: false, id: 'broken', name: 'Broken', color: '#58a6ff', text: 'Invalid calendar date' });
    expect(overviewTotals(results)).toEqual({ done: 2, tasks: 5, focusToday: 130, focusWeek: 190, spaces: 3 });
  });

  test.each([
    ['a session tagged to a space', { '7': { space: 'work' } }, 'focus', 'work'],
    ['a session tagged to a space that was removed', { '7': { space: 'gone' } }, 'focus', 'main'],
    ['an untagged session', {}, 'focus', 'main'],
    ['a break', { '7': { space: 'work' } }, 'break', null],
  ] as const)('%s: the running space is %s', (_what, links, type, expected) => {
    const snapshot = fixture((s) => {
      s.focus.state = { type, minutes: 25, start: 7, end: 7 + 25 * MINUTE };
      s.spaces.focus = { ...links };
    });
    expect(runningSpace(snapshot)).toBe(expected);
    expect(cards(snapshot).filter((c) => c.running).map((c) => c.id)).toEqual(expected === null ? [] : [expected]);
  });

  test('with the countdown module off the main card uses only the extra countdowns', () => {
    const extra = [
      { id: 'a', title: 'Later', startDate: '2026-04-01', endDate: '2026-06-01' },
      { id: 'b', title: 'Sooner', startDate: '2026-04-01', endDate: '2026-05-01' },
    ];
    const on = fixture((s) => {
      s.settings.countdown = { title: 'Big day', startDate: '2026-01-01', endDate: '2026-04-25' };
      s.preferences.features.extraCountdowns.items = extra;
    });
    expect(cards(on)[0]!.countdown).toEqual({ title: 'Big day', daysLeft: 1 });
    const off = fixture((s) => {
      s.settings.countdown = { title: 'Big day', startDate: '2026-01-01', endDate: '2026-04-25' };
      s.preferences.features.extraCountdowns.items = extra;
      s.preferences.features.countdown = false;
    });
    expect(cards(off)[0]!.countdown).toEqual({ title: 'Sooner', daysLeft: 7 });
  });

  test('a local midnight moves the cards: today starts empty and the streak counts yesterday', () => {
    const snapshot = fixture();
    const before = cards(snapshot, at('2026-04-24T23:59:59+02:00'));
    const after = cards(snapshot, at('2026-04-25T00:00:01+02:00'));
    expect(before.map((c) => [c.todayDone, c.currentStreak, c.focusToday])).toEqual([[1, 0, 35], [1, 1, 95]]);
    expect(after.map((c) => [c.todayDone, c.currentStreak, c.focusToday])).toEqual([[0, 0, 0], [0, 0, 0]]);
    expect(after[1]!.countdown).toEqual({ title: 'Launch', daysLeft: 2 });
    // The same date again gives the same objects: a tick recomputes nothing.
    expect(overviewCards(snapshot, at('2026-04-25T08:00:00+02:00'))).toBe(overviewCards(snapshot, at('2026-04-25T00:00:01+02:00')));
  });
});

describe('nearest countdown', () => {
  const c = (title: string, startDate: string, endDate: string) => ({ title, startDate, endDate });
  test.each([
    ['all ended', [c('A', '2026-01-01', '2026-04-23')], null],
    ['ending today', [c('A', '2026-01-01', '2026-04-24')], { title: 'A', daysLeft: 0 }],
    ['the one ending first', [c('Far', '2026-04-01', '2026-09-01'), c('Near', '2026-05-01', '2026-05-02')], { title: 'Near', daysLeft: 8 }],
    ['a countdown not yet started counts', [c('Future', '2026-05-01', '2026-05-03')], { title: 'Future', daysLeft: 9 }],
    ['none', [], null],
  ])('%s', (_what, list, expected) => expect(nearestCountdown(list, NOW)).toEqual(expected));
});

describe('texts', () => {
  test.each([
    [0, '0m'], [45, '45m'], [59.6, '1h 00m'], [60, '1h 00m'], [65, '1h 05m'], [95, '1h 35m'], [600, '10h 00m'], [-5, '0m'],
  ])('%s minutes read %s', (minutes, text) => expect(clockDuration(minutes)).toBe(text));

  test('count texts', () => {
    expect([countText(0, 'day'), countText(1, 'day'), countText(3, 'day')]).toEqual(['0 days', '1 day', '3 days']);
  });

  const card: SpaceCard = {
    id: 'work', name: 'Work', color: '#ff9f43', title: 'Work tasks', tasks: 3, todayDone: 2, subtasksTotal: 0,
    subtasksDone: 0, currentStreak: 4, percent: 71, focusToday: 95, focusWeek: 60 * 7, countdown: { title: 'Launch', daysLeft: 1 },
    running: false,
  };

  test('a card: the bar, its name, the facts and the countdown line', () => {
    expect(cardTexts(card)).toEqual({
      fraction: 2 / 3,
      percent: 67,
      percentText: '67%',
      ofToday: ' / 3 today',
      progressLabel: 'Work: 2 of 3 tasks done today',
      facts: [
        { term: 'Streak', value: '4d' },
        { term: 'Rate', value: '71%' },
        { term: 'Focus', value: '1h 35m · 7h 00m/wk' },
      ],
      countdown: { title: 'Launch', left: '1 day left' },
      openLabel: 'Open Work →',
    });
    const withSubtasks = cardTexts({ ...card, subtasksTotal: 5, subtasksDone: 2, countdown: null, tasks: 0, todayDone: 0 });
    expect(withSubtasks.facts[0]).toEqual({ term: 'Subtasks', value: '2 / 5' });
    expect(withSubtasks).toMatchObject({ fraction: 0, percentText: '0%', countdown: null });
  });

  test('where a card opens: Habits or, with that module off, Today for main; the space page for a space', () => {
    const snapshot = fixture();
    expect(openTarget('main', snapshot)).toBe('Habits');
    expect(openTarget('work', snapshot)).toBe('space:work');
    snapshot.preferences.features.habits = false;
    expect(openTarget('main', snapshot)).toBe('Today');
  });
});

describe('a new space', () => {
  test('named like a space in other letter case: refused; like the main space: allowed', () => {
    const snapshot = fixture();
    expect(planNewSpace(snapshot, '  wORK ', NOW)).toEqual({ kind: 'problem', text: 'A space with that name already exists.' });
    const plan = planNewSpace(snapshot, ' Personal ', NOW);
    expect(plan.kind).toBe('create');
    if (plan.kind !== 'create') return;
    expect(plan.id).toBe('personal');
    expect(plan.spaces.main).toBe(snapshot.spaces.main);
    expect(plan.spaces.focus).toBe(snapshot.spaces.focus);
    expect(plan.spaces.spaces.slice(0, 1)).toEqual(snapshot.spaces.spaces);
    expect(plan.spaces.spaces[1]).toEqual({
      id: 'personal', name: 'Personal', color: '#39d353',
      habits: {
        title: 'Personal tasks', logId: 'Space_personal', startDate: '2026-04-24', endDate: '', tasks: ['First task'],
        archivedTasks: [], dayCompleteMin: 1,
      },
      subtasks: {}, countdowns: [],
    });
  });

  test('never on the main list\'s log id', () => {
    const snapshot = fixture((s) => {
      s.settings.habits.logId = 'Space_study';
    });
    const plan = planNewSpace(snapshot, 'Study', NOW);
    expect(plan.kind === 'create' && plan.spaces.spaces.at(-1)!.habits.logId).toBe('Space_study_2');
  });

  test('a blank name does nothing; with twelve spaces the count reads 13 / 13 and nothing is made', () => {
    const snapshot = fixture();
    expect(planNewSpace(snapshot, '   ', NOW)).toEqual({ kind: 'nothing' });
    expect(spaceCount(snapshot.spaces)).toBe('2 / 13');
    snapshot.spaces.spaces = Array.from({ length: 12 }, (_, i): Space => space(`s${i}`));
    expect(spaceCount(snapshot.spaces)).toBe('13 / 13');
    expect(planNewSpace(snapshot, 'Thirteenth', NOW)).toEqual({ kind: 'nothing' });
  });
});

describe('the main space form', () => {
  test('saves only a non-blank change of name or colour; the colour compares without case', () => {
    const file = fixture().spaces;
    expect(mainSpaceChanged(file, 'Personal', '#58A6FF')).toBe(false);
    expect(mainSpaceChanged(file, ' Personal ', '#58a6ff')).toBe(false);
    expect(mainSpaceChanged(file, '  ', '#000000')).toBe(false);
    expect(mainSpaceChanged(file, 'Home', '#58a6ff')).toBe(true);
    expect(mainSpaceChanged(file, 'Personal', '#000000')).toBe(true);
    const saved = mainSpaceSaved(file, ' Home ', '#112233');
    expect(saved).toEqual({ ...file, main: { ...file.main, name: 'Home', color: '#112233' } });
    expect(saved.spaces).toBe(file.spaces);
  });
});
