// Every optional part of the page, in a fixed order, with its wording, group, parent and the
// pieces it contributes; and the sidebar built from it and the snapshot. The pieces are named
// here; the components that fill them are bound where the page renders.

import { ALWAYS_ON, FEATURE_PARENT, isActive, isModule, isSwitchedOn } from './gating';
import type { FeatureKey, Features, ModuleKey, Snapshot } from './model';
import { wordingFor, type Platform } from './platform';

export type FeatureGroup = 'Pages' | 'Deadline Radar' | 'Reminders' | 'Focus sessions' | 'Tools';

export const FEATURE_GROUPS: readonly { group: FeatureGroup; hint: string }[] = [
  { group: 'Pages', hint: 'Which pages appear in the sidebar.' },
  { group: 'Deadline Radar', hint: 'Upcoming events and due reminders from your calendar.' },
  { group: 'Reminders', hint: 'Notifications that keep your day on track.' },
  { group: 'Focus sessions', hint: 'Extras for timed focus sessions.' },
  { group: 'Tools', hint: 'Always available; nothing to switch on.' },
];

/** What a feature adds to the page. */
export type FeaturePiece = 'Config' | 'View' | 'TodayCard' | 'Overlay';

/** A feature page's sidebar entry and page head. */
export interface FeatureNav {
  label: string;
  symbol: string;
  description: string;
}

export interface FeatureEntry {
  id: FeatureKey;
  label: string;
  description: string;
  group: FeatureGroup;
  /** The parent feature that must be active too. */
  requires: FeatureKey | null;
  /** One of the four modules (a plain switch). */
  isModule: boolean;
  /** Always on, with no switch. */
  builtIn: boolean;
  /** Hidden on Windows; Linux shows it. */
  macOnly: boolean;
  /** The system access it asks for, shown as " Asks for {permission} access." */
  permission: string | null;
  nav: FeatureNav | null;
  /** A further condition for the Today card. */
  cardWhen: ((features: Features) => boolean) | null;
  pieces: readonly FeaturePiece[];
}

type EntryWords = Pick<FeatureEntry, 'id' | 'label' | 'description' | 'group'>;

function entry(words: EntryWords, more: Partial<FeatureEntry> = {}): FeatureEntry {
  return {
    ...words,
    requires: (FEATURE_PARENT[words.id] as FeatureKey | undefined) ?? null,
    isModule: isModule(words.id),
    builtIn: ALWAYS_ON.includes(words.id),
    macOnly: false,
    permission: null,
    nav: null,
    cardWhen: null,
    pieces: [],
    ...more,
  };
}

const registries = new Map<Platform, readonly FeatureEntry[]>();

/** The registry as the page on `platform` shows it, in its fixed order; one constant per platform. */
export function featureRegistry(platform: Platform): readonly FeatureEntry[] {
  let found = registries.get(platform);
  if (found === undefined) {
    found = Object.freeze(buildRegistry(platform));
    registries.set(platform, found);
  }
  return found;
}

function buildRegistry(platform: Platform): FeatureEntry[] {
  const mac = platform === 'mac';
  const machine = wordingFor(platform).machine;
  const all: FeatureEntry[] = [
    entry({
      id: 'countdown', label: 'Countdown', group: 'Pages',
      description: 'The countdown to your big date, shown as a grid of days.',
    }),
    entry({
      id: 'habits', label: 'Habits', group: 'Pages',
      description: 'Daily tasks, streaks and the long-run heatmap.',
    }),
    entry({
      id: 'focus', label: 'Focus', group: 'Pages',
      description: 'Timed focus sessions and breaks, counted in whole blocks.',
    }),
    entry({
      id: 'sleep', label: 'Sleep', group: 'Pages',
      description: 'Your wake and bedtime rhythm, with bedtime alerts.',
    }),
    entry(
      {
        id: 'radar', label: 'Deadline Radar', group: 'Deadline Radar',
        description: platform !== 'windows'
          ? 'See upcoming calendar events and due reminders in one place.'
          : 'See upcoming Google Calendar events and Google Tasks with a due date in one place.',
      },
      {
        permission: mac ? 'Calendars & Reminders' : null,
        nav: {
          label: 'Deadline Radar', symbol: '⌖',
          description: 'What is coming up, and what is overdue.',
        },
        pieces: ['Config', 'TodayCard', 'View'],
      },
    ),
    entry(
      {
        id: 'roomBeforeEvent', label: 'Room before an event', group: 'Deadline Radar',
        description: 'Shows how much focus time fits before your next event.',
      },
      { pieces: ['TodayCard'] },
    ),
    entry(
      {
        id: 'checkIns', label: 'Morning and evening check-ins', group: 'Reminders',
        description: 'A nudge to plan your day and to review it.',
      },
      { pieces: ['Config'] },
    ),
    entry(
      {
        id: 'streakSaver', label: 'Streak saver', group: 'Reminders',
        description: 'A reminder before bed if today’s habits are unfinished.',
      },
      { pieces: ['Config'] },
    ),
    entry(
      {
        id: 'hourlyChime', label: 'Hourly chime', group: 'Reminders',
        description: 'A gentle notification on the hour, outside your quiet hours.',
      },
      { pieces: ['Config'] },
    ),
    entry(
      {
        id: 'movementNudges', label: 'Movement nudges', group: 'Reminders',
        description: 'Reminds you to stand up and move during your active hours.',
      },
      { pieces: ['Config'] },
    ),
    entry(
      {
        id: 'awayDetection', label: 'Away detection', group: 'Focus sessions',
        description: `Notices when you step away from the ${machine} during a session.`,
      },
      { pieces: ['Config'] },
    ),
    entry(
      {
        id: 'autoCycle', label: 'Auto-cycle sessions', group: 'Focus sessions',
        description:
          'Starts the next break or focus session for you, with a long break every few rounds.',
      },
      { pieces: ['Config'] },
    ),
    entry(
      {
        id: 'focusShortcuts', label: 'Focus shortcuts', group: 'Focus sessions',
        // Linux runs an executable of the user's own folder in place of the Mac's Shortcuts.
        description: mac
          ? 'Runs a macOS Shortcut when a focus session starts or ends.'
          : 'Runs a Shortcut from your Orvane shortcuts folder when a focus session starts or ends.',
      },
      { macOnly: true, pieces: ['Config'] },
    ),
    entry(
      {
        id: 'insights', label: 'Insights', group: 'Pages',
        description: 'A page of patterns across your focus, habits and sleep.',
      },
      {
        nav: { label: 'Insights', symbol: '≋', description: 'Patterns worth noticing.' },
        pieces: ['View'],
      },
    ),
    entry(
      {
        id: 'exportHistory', label: 'Export history', group: 'Tools',
        description: 'Save your history as a file you can keep.',
      },
      { pieces: ['Config'] },
    ),
    entry(
      {
        id: 'commandPalette', label: 'Command palette', group: 'Tools',
        description: 'Jump anywhere or start a session from the keyboard.',
      },
      { pieces: ['Config', 'Overlay'] },
    ),
    entry(
      {
        id: 'extraCountdowns', label: 'Extra countdowns', group: 'Tools',
        description: 'More countdown grids for other dates.',
      },
      {
        cardWhen: (features) => features.extraCountdowns.items.length > 0,
        pieces: ['Config', 'TodayCard'],
      },
    ),
  ];
  // Mac-only features are hidden on Windows alone; Linux lists them.
  return all.filter((feature) => !(feature.macOnly && platform === 'windows'));
}

/** The entry of `id` on `platform`, or null when that platform does not list it. */
export function featureEntry(platform: Platform, id: FeatureKey): FeatureEntry | null {
  return featureRegistry(platform).find((feature) => feature.id === id) ?? null;
}

/** The features of one group, in registry order. */
export function featuresInGroup(platform: Platform, group: FeatureGroup): FeatureEntry[] {
  return featureRegistry(platform).filter((feature) => feature.group === group);
}

/** Active features that contribute a Today card now, in registry order. */
export function todayCardFeatures(platform: Platform, features: Features): FeatureEntry[] {
  return featureRegistry(platform).filter(
    (feature) =>
      feature.pieces.includes('TodayCard') &&
      isActive(features, feature.id) &&
      (feature.cardWhen === null || feature.cardWhen(features)),
  );
}

/** Active features with an overlay, in registry order. */
export function overlayFeatures(platform: Platform, features: Features): FeatureEntry[] {
  return featureRegistry(platform).filter(
    (feature) => feature.pieces.includes('Overlay') && isActive(features, feature.id),
  );
}

// ---- The sidebar ----

/** One view of the sidebar. */
export interface SidebarView {
  /** "Today", a module's name, "Overview", "space:" + id, a feature id, or "Settings". */
  id: string;
  label: string;
  symbol: string;
  /** A space's colour for its symbol; null for every other view. */
  color: string | null;
  description: string;
  /** The key that opens it (1 to 9, by position), or null after the ninth. */
  digit: number | null;
}

export const SPACE_VIEW_PREFIX = 'space:';

/** The space id of a space's view id ("space:" + id); null for every other view. */
export function spaceOfView(viewId: string): string | null {
  return viewId.startsWith(SPACE_VIEW_PREFIX) ? viewId.slice(SPACE_VIEW_PREFIX.length) : null;
}

export const HOME_VIEW = 'Today';

type ViewWords = Omit<SidebarView, 'digit' | 'color'>;

const TODAY: ViewWords = {
  id: 'Today', label: 'Today', symbol: '◫', description: 'A little more room in your day.',
};
const MODULE_VIEWS: readonly (ViewWords & { module: ModuleKey })[] = [
  {
    id: 'Countdown', label: 'Countdown', symbol: '▦', module: 'countdown',
    description: 'The big picture, one square at a time.',
  },
  {
    id: 'Habits', label: 'Habits', symbol: '✓', module: 'habits',
    description: 'Small things. Done consistently.',
  },
  {
    id: 'Focus', label: 'Focus', symbol: '◷', module: 'focus',
    description: 'Give one thing your full attention.',
  },
  {
    id: 'Sleep', label: 'Sleep', symbol: '☾', module: 'sleep',
    description: 'Find a rhythm you can return to.',
  },
];
const OVERVIEW: ViewWords = {
  id: 'Overview', label: 'Overview', symbol: '▤',
  description: 'Every part of your life, side by side.',
};
const SETTINGS: ViewWords = {
  id: 'Settings', label: 'Settings', symbol: '⚙', description: 'Your rhythm. Your rules.',
};

/**
 * The sidebar's views in order: Today, the switched-on modules, Overview, one per space in
 * file order, each active feature page, Settings. Feature pages do not depend on the platform.
 */
export function sidebarViews(snapshot: Pick<Snapshot, 'preferences' | 'spaces'>): SidebarView[] {
  const features = snapshot.preferences.features;
  const views: (ViewWords & { color?: string })[] = [TODAY];
  for (const { module, ...words } of MODULE_VIEWS) {
    if (isSwitchedOn(features, module)) views.push(words);
  }
  views.push(OVERVIEW);
  for (const space of snapshot.spaces.spaces) {
    views.push({
      id: SPACE_VIEW_PREFIX + space.id,
      label: space.name,
      symbol: '●',
      color: space.color,
      description: space.habits.title,
    });
  }
  for (const feature of featureRegistry('mac')) {
    if (feature.nav !== null && isActive(features, feature.id)) {
      views.push({ id: feature.id, ...feature.nav });
    }
  }
  views.push(SETTINGS);
  return views.map((view, index) => ({
    id: view.id,
    label: view.label,
    symbol: view.symbol,
    color: view.color ?? null,
    description: view.description,
    digit: index < 9 ? index + 1 : null,
  }));
}

/** The chosen view, or the first one (Today) when it has disappeared. */
export function shownView(views: readonly SidebarView[], id: string): SidebarView | null {
  return views.find((view) => view.id === id) ?? views[0] ?? null;
}
