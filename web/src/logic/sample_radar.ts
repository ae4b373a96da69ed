// The radar of the browser demo: a fixed set of calendars and items around the moment of its
// first use, kept for the page's life (a reload forgets a Google sign-in). Where the platform
// has a calendar store it reads one with full access; on Windows it reads Google alone. Pure:
// the time comes from the clock it is given.

import { addDays, midnight, momentAt } from './calendar';
import { MINUTE } from './local_time';
import type { UnixMs } from './model';
import type { Platform } from './platform';
import type {
  GoogleStatus, RadarCalendar, RadarCalendars, RadarClient, RadarItem, RadarItems, RadarStatus,
} from './radar_records';
import { sortRadarItems } from './radar';
import { isGoogleClientId } from './views/radar_view';

export const SAMPLE_GOOGLE_ACCOUNT = 'you@gmail.com';

export const SAMPLE_RADAR_MESSAGES = {
  clientId: 'That does not look like a Google OAuth client ID (it ends in .apps.googleusercontent.com).',
  clientSecret: 'Paste the client secret that came with the client ID.',
} as const;

const QUARTER_HOUR = 15 * MINUTE;

/** The first quarter hour (:00, :15, :30, :45) at or after `instant`. */
export function nextQuarterHour(instant: UnixMs): UnixMs {
  return Math.ceil(instant / QUARTER_HOUR) * QUARTER_HOUR;
}

/** "Design review": three hours on, at a quarter hour; tomorrow at 10:00 when that is another day. */
export function designReviewStart(firstUse: UnixMs): UnixMs {
  const start = nextQuarterHour(firstUse + 3 * 60 * MINUTE);
  return start < addDays(firstUse, 1) ? start : momentAt(addDays(firstUse, 1), 10 * 60);
}

interface Seed {
  title: string;
  source: string;
  kind: 'event' | 'reminder';
  /** Whole days from today. */
  days: number;
  /** Minutes past midnight for a timed item; null for all-day. */
  at: number | null;
  minutes?: number;
}

const STORE_SEEDS: readonly Seed[] = [
  { title: 'Return library books', source: 'Errands', kind: 'reminder', days: -2, at: null },
  { title: 'Renew parking permit', source: 'Errands', kind: 'reminder', days: 1, at: null },
  { title: 'Essay draft due', source: 'School', kind: 'event', days: 2, at: null },
  { title: 'Dentist appointment', source: 'Home', kind: 'event', days: 4, at: 14 * 60, minutes: 60 },
  { title: 'Conference registration closes', source: 'Work', kind: 'event', days: 12, at: null },
  { title: 'Quarterly review', source: 'Work', kind: 'event', days: 21, at: 10 * 60, minutes: 90 },
  { title: 'Final exam', source: 'School', kind: 'event', days: 40, at: null },
];

const GOOGLE_SEEDS: readonly Seed[] = [
  { title: 'Team offsite planning', source: 'Team', kind: 'event', days: 3, at: 11 * 60, minutes: 60 },
  { title: 'Submit expense report', source: 'My Tasks', kind: 'reminder', days: 5, at: null },
];

function itemOf(seed: Seed, index: number, today: UnixMs, prefix: string): RadarItem {
  const day = addDays(today, seed.days);
  const id = `${prefix}-${index + 1}`;
  if (seed.at === null) {
    // All-day: reminders carry no end; events end at 23:59 of their day.
    return seed.kind === 'reminder'
      ? { id, title: seed.title, date: day, allDay: true, source: seed.source, kind: 'reminder' }
      : { id, title: seed.title, date: day, end: momentAt(day, 23 * 60 + 59), allDay: true, source: seed.source, kind: 'event' };
  }
  const start = momentAt(day, seed.at);
  return { id, title: seed.title, date: start, end: start + (seed.minutes ?? 0) * MINUTE, allDay: false, source: seed.source, kind: seed.kind };
}

/** The store's items and Google's, each list built once around `firstUse`. */
export function sampleRadarItems(firstUse: UnixMs): { store: RadarItem[]; google: RadarItem[] } {
  const today = midnight(firstUse);
  const store = STORE_SEEDS.map((seed, index) => itemOf(seed, index, today, 'sample'));
  const review = designReviewStart(firstUse);
  store.push({
    id: 'sample-design-review', title: 'Design review', date: review, end: review + 45 * MINUTE,
    allDay: false, source: 'Work', kind: 'event',
  });
  return { store, google: GOOGLE_SEEDS.map((seed, index) => itemOf(seed, index, today, 'sample-google')) };
}

function calendarsOn(titles: readonly string[], account: string): RadarCalendar[] {
  return titles.map((title) => ({ title, account }));
}

export class SampleRadar implements RadarClient {
  private readonly clock: () => UnixMs;
  private readonly storeBacked: boolean;
  private readonly storeAccount: string;
  private readonly seeded: { store: RadarItem[]; google: RadarItem[] };
  private readonly listeners = new Set<() => void>();
  private access: 'notDetermined' | 'fullAccess';
  private google: boolean;

  constructor(platform: Platform, clock: () => UnixMs) {
    this.clock = clock;
    this.storeBacked = platform !== 'windows';
    this.storeAccount =
      platform === 'mac' ? 'iCloud' : platform === 'linux' ? 'On This Computer' : `Google · ${SAMPLE_GOOGLE_ACCOUNT}`;
    this.seeded = sampleRadarItems(clock());
    this.access = this.storeBacked ? 'fullAccess' : 'notDetermined';
    this.google = !this.storeBacked;
  }

  private currentStatus(): RadarStatus {
    if (!this.storeBacked) {
      return { supported: false, events: 'unsupported', reminders: 'unsupported', google: this.google, googleSupported: true };
    }
    return { supported: true, events: this.access, reminders: this.access, google: this.google, googleSupported: true };
  }

  private tell(): void {
    for (const listener of [...this.listeners]) listener();
  }

  private googleAnswer(): GoogleStatus {
    return {
      supported: true,
      connected: this.google,
      account: this.google ? SAMPLE_GOOGLE_ACCOUNT : null,
      tasks: this.google,
    };
  }

  status(): Promise<RadarStatus> {
    return Promise.resolve(this.currentStatus());
  }

  requestAccess(): Promise<RadarStatus> {
    if (this.storeBacked && this.access === 'notDetermined') {
      this.access = 'fullAccess';
      this.tell();
    }
    return Promise.resolve(this.currentStatus());
  }

  calendars(): Promise<RadarCalendars> {
    const events = calendarsOn(['Home', 'School', 'Work'], this.storeAccount);
    const reminders = calendarsOn(['Errands', 'School'], this.storeAccount);
    if (this.google) {
      const account = `Google · ${SAMPLE_GOOGLE_ACCOUNT}`;
      events.push({ title: 'Team', account });
      reminders.push({ title: 'My Tasks', account });
    }
    return Promise.resolve({ events, reminders });
  }

  items(): Promise<RadarItems> {
    const status = this.currentStatus();
    const readable = status.events === 'fullAccess' || status.reminders === 'fullAccess' || (!this.storeBacked && this.google);
    const items = !readable ? [] : this.google ? sortRadarItems([...this.seeded.store, ...this.seeded.google]) : sortRadarItems(this.seeded.store);
    return Promise.resolve({ items, status, refreshedAt: this.clock(), error: null });
  }

  subscribe(handler: () => void): Promise<() => void> {
    // Each subscription is its own entry, even for one handler given twice.
    const listener = () => handler();
    this.listeners.add(listener);
    return Promise.resolve(() => {
      this.listeners.delete(listener);
    });
  }

  googleStatus(): Promise<GoogleStatus> {
    return Promise.resolve(this.googleAnswer());
  }

  googleConnect(clientId: string, clientSecret: string): Promise<GoogleStatus> {
    if (!isGoogleClientId(clientId)) return Promise.reject(new Error(SAMPLE_RADAR_MESSAGES.clientId));
    if (clientSecret.trim() === '') return Promise.reject(new Error(SAMPLE_RADAR_MESSAGES.clientSecret));
    this.google = true;
    this.tell();
    return Promise.resolve(this.googleAnswer());
  }

  googleDisconnect(): Promise<GoogleStatus> {
    this.google = false;
    this.tell();
    return Promise.resolve(this.googleAnswer());
  }
}
