import { describe, expect, test } from 'vitest';

import type { Features, Space, SpacesFile } from '../../src/logic/model';
import { defaultFeatures, defaultSpacesFile } from '../../src/logic/records';
import {
  FEATURE_GROUPS, featureEntry, featureRegistry, featuresInGroup, overlayFeatures, shownView,
  sidebarViews, spaceOfView, todayCardFeatures,
} from '../../src/logic/registry';

function features(change: (f: Features) => void = () => {}): Features {
  const f = defaultFeatures();
  change(f);
  return f;
}

function space(id: string, name: string, color: string, title: string): Space {
  return {
    id, name, color, subtasks: {}, countdowns: [],
    habits: {
      title, logId: `Space_${id}`, startDate: '2026-01-01', endDate: '', tasks: ['First task'],
      archivedTasks: [], dayCompleteMin: 1,
    },
  };
}

function sidebar(f: Features, spaces: SpacesFile = defaultSpacesFile()) {
  return sidebarViews({ preferences: { features: f } as never, spaces });
}

describe('the registry', () => {
  test('lists every feature once, in its fixed order, on the Mac and on Linux', () => {
    const order = [
      'countdown', 'habits', 'focus', 'sleep', 'radar', 'roomBeforeEvent', 'checkIns',
      'streakSaver', 'hourlyChime', 'movementNudges', 'awayDetection', 'autoCycle',
      'focusShortcuts', 'insights', 'exportHistory', 'commandPalette', 'extraCountdowns',
    ];
    expect(featureRegistry('mac').map((f) => f.id)).toEqual(order);
    expect(featureRegistry('linux').map((f) => f.id)).toEqual(order);
    expect(featureRegistry('windows').map((f) => f.id)).toEqual(order.filter((id) => id !== 'focusShortcuts'));
  });

  test('groups come in order with their hints', () => {
    expect(FEATURE_GROUPS.map((g) => g.group)).toEqual([
      'Pages', 'Deadline Radar', 'Reminders', 'Focus sessions', 'Tools',
    ]);
    expect(FEATURE_GROUPS[4]?.hint).toBe('Always available; nothing to switch on.');
    expect(featuresInGroup('linux', 'Pages').map((f) => f.id)).toEqual([
      'countdown', 'habits', 'focus', 'sleep', 'insights',
    ]);
  });

  test.each([
    ['mac', 'See upcoming calendar events and due reminders in one place.', 'Calendars & Reminders',
      'Notices when you step away from the Mac during a session.'],
    ['windows', 'See upcoming Google Calendar events and Google Tasks with a due date in one place.', null,
      'Notices when you step away from the PC during a session.'],
    // Linux reads the desktop's calendar store, as the Mac does, without an access prompt.
    ['linux', 'See upcoming calendar events and due reminders in one place.', null,
      'Notices when you step away from the PC during a session.'],
  ] as const)('wording on %s', (platform, radarText, permission, awayText) => {
    const radar = featureEntry(platform, 'radar');
    expect(radar?.description).toBe(radarText);
    expect(radar?.permission).toBe(permission);
    expect(featureEntry(platform, 'awayDetection')?.description).toBe(awayText);
  });

  test('flags and pieces of the entries that carry them', () => {
    const linux = (id: Parameters<typeof featureEntry>[1]) => featureEntry('linux', id);
    expect(linux('focusShortcuts')).toMatchObject({
      macOnly: true, builtIn: true, requires: 'focus', pieces: ['Config'],
      description: 'Runs a Shortcut from your Orvane shortcuts folder when a focus session starts or ends.',
    });
    expect(featureEntry('mac', 'focusShortcuts')?.description).toBe(
      'Runs a macOS Shortcut when a focus session starts or ends.',
    );
    expect(linux('roomBeforeEvent')).toMatchObject({ builtIn: true, requires: 'radar', pieces: ['TodayCard'] });
    expect(linux('radar')).toMatchObject({
      nav: { label: 'Deadline Radar', symbol: '⌖', description: 'What is coming up, and what is overdue.' },
      pieces: ['Config', 'TodayCard', 'View'],
    });
    expect(linux('insights')?.nav).toEqual({ label: 'Insights', symbol: '≋', description: 'Patterns worth noticing.' });
    expect(linux('commandPalette')?.pieces).toEqual(['Config', 'Overlay']);
    expect(linux('streakSaver')?.description).toBe('A reminder before bed if today’s habits are unfinished.');
    expect(featureRegistry('linux').filter((f) => f.isModule).map((f) => f.id)).toEqual([
      'countdown', 'habits', 'focus', 'sleep',
    ]);
    expect(featureRegistry('linux').filter((f) => f.builtIn).map((f) => f.id)).toEqual([
      'roomBeforeEvent', 'focusShortcuts', 'exportHistory', 'commandPalette', 'extraCountdowns',
    ]);
  });
});

describe('cards and overlays', () => {
  test('the radar off removes its card and the room-before-event card', () => {
    expect(todayCardFeatures('linux', features()).map((f) => f.id)).toEqual(['radar', 'roomBeforeEvent']);
    expect(todayCardFeatures('linux', features((f) => { f.radar.enabled = false; }))).toEqual([]);
  });

  test('extra countdowns give a card only while the list holds one', () => {
    const withOne = features((f) => {
      f.extraCountdowns.items = [{ id: 'trip', title: 'Trip', startDate: '2026-05-01', endDate: '2026-06-01' }];
    });
    expect(todayCardFeatures('linux', withOne).map((f) => f.id)).toContain('extraCountdowns');
  });

  test('the palette overlay follows its switch', () => {
    expect(overlayFeatures('linux', features()).map((f) => f.id)).toEqual(['commandPalette']);
  });
});

describe('the sidebar', () => {
  test('default features give nine views in order, each with its key', () => {
    const views = sidebar(features());
    expect(views.map((v) => [v.id, v.label, v.symbol, v.digit])).toEqual([
      ['Today', 'Today', '◫', 1],
      ['Countdown', 'Countdown', '▦', 2],
      ['Habits', 'Habits', '✓', 3],
      ['Focus', 'Focus', '◷', 4],
      ['Sleep', 'Sleep', '☾', 5],
      ['Overview', 'Overview', '▤', 6],
      ['radar', 'Deadline Radar', '⌖', 7],
      ['insights', 'Insights', '≋', 8],
      ['Settings', 'Settings', '⚙', 9],
    ]);
    expect(views[0]?.description).toBe('A little more room in your day.');
    expect(views[8]?.description).toBe('Your rhythm. Your rules.');
    expect(views.every((v) => v.color === null)).toBe(true);
  });

  test('modules and feature pages switched off leave the list; spaces join it in file order', () => {
    const f = features((x) => {
      x.countdown = false;
      x.sleep = false;
      x.radar.enabled = false;
    });
    const spaces: SpacesFile = {
      ...defaultSpacesFile(),
      spaces: [
        space('work', 'Work', '#ff9f43', 'Work tasks'),
        space('home', 'Home', '#39d353', 'Home tasks'),
      ],
    };
    const views = sidebar(f, spaces);
    expect(views.map((v) => v.id)).toEqual([
      'Today', 'Habits', 'Focus', 'Overview', 'space:work', 'space:home', 'insights', 'Settings',
    ]);
    expect(views[4]).toEqual({
      id: 'space:work', label: 'Work', symbol: '●', color: '#ff9f43', description: 'Work tasks', digit: 5,
    });
  });

  test('views after the ninth have no key', () => {
    const spaces: SpacesFile = {
      ...defaultSpacesFile(),
      spaces: ['a', 'b', 'c'].map((id) => space(id, id.toUpperCase(), '#58a6ff', `${id} tasks`)),
    };
    const views = sidebar(features(), spaces);
    expect(views).toHaveLength(12);
    expect(views.map((v) => v.digit)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, null, null, null]);
  });

  test('a view that disappeared falls back to Today', () => {
    const views = sidebar(features((f) => { f.focus = false; }));
    expect(shownView(views, 'Focus')?.id).toBe('Today');
    expect(shownView(views, 'Habits')?.id).toBe('Habits');
  });
});

describe('space views', () => {
  test.each([
    ['space:work', 'work'],
    ['space:space-2', 'space-2'],
    ['Overview', null],
    ['spaces', null],
  ])('the space of %s is %s', (viewId, space) => expect(spaceOfView(viewId)).toBe(space));
});
