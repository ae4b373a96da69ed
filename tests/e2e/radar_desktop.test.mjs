// Deadline Radar on the real binary, reading a real calendar store (evolution-data-server) on a
// private session bus of each test's own (support/calendar_store.mjs): the list the settings
// select in date order, an item added to the store while the page is open, the calendar choice
// in Settings → Features written to preferences.json, and, on a bus without a store, the
// Google-only page with its form signing in to the Google stand-in through the browser stand-in,
// with and without a keyring daemon. No test reaches the user's bus, calendars or keyring.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import {
  GOOGLE_CLIENT_ID, GOOGLE_CLIENT_SECRET, MISSING, browserRecords, browserStandinEnv, icalUtc,
  startBareBus, startCalendarStore, startGoogleStandin, vevent, vtodo,
} from './support/calendar_store.mjs';
import { openFeatures } from './support/features_page.mjs';
import { invoke, openOrvanePage, waitFor } from './support/orvane.mjs';
import { ZONE } from './support/zone.mjs';

const run = promisify(execFile);
const APP_ID = 'app.orvane.desktop';
const MINUTE = 60_000;
const DAY = 86_400_000;
// Generous: the store's change signal, the shell's pause before it reads again, its read and
// the page's; a loaded machine may take its time over each.
const SEEN_WITHIN = 60_000;
const ON_THIS_COMPUTER = 'On This Computer';
const GOOGLE_ONLY =
  'Deadline Radar reads Google Calendar and Google Tasks. Sign in with Google to see your upcoming events and tasks with a due date.';
const NO_KEYRING = 'No keyring service (Secret Service) is running in this session.';
// Where Orvane keeps the Google sign-in in the keyring (tests/integration/keyring_sandbox.py).
const KEYRING_SERVICE = 'Orvane · Google Calendar';

// ---- Local days in the zone Orvane and the browser share ----

const dayFormat = new Intl.DateTimeFormat('en-CA', { timeZone: ZONE, year: 'numeric', month: '2-digit', day: '2-digit' });
const clockFormat = new Intl.DateTimeFormat('en-GB', { timeZone: ZONE, hour: 'numeric', minute: '2-digit', hourCycle: 'h23' });

/** The local date of `ms` as a count of days since 1970-01-01. */
const dayNumber = (ms) => Date.parse(`${dayFormat.format(ms)}T00:00:00Z`) / DAY;
/** "YYYYMMDD" of day number `n`. */
const icalDay = (n) => new Date(n * DAY).toISOString().slice(0, 10).replaceAll('-', '');

/** "3:41 PM", as the page writes a start time today. */
function twelveHour(ms) {
  const [hour, minute] = clockFormat.format(ms).split(':').map(Number);
  return `${hour % 12 === 0 ? 12 : hour % 12}:${String(minute).padStart(2, '0')} ${hour < 12 ? 'AM' : 'PM'}`;
}

/** The row label the page shows for `item` today (an all-day item by its `day`). */
function expectedLabel(item) {
  const distance = (item.allDay ? item.day : dayNumber(item.date)) - dayNumber(Date.now());
  if (distance < 0) return `${-distance}d overdue`;
  if (distance === 0) return item.allDay ? 'Today' : `Today ${twelveHour(item.date)}`;
  return distance === 1 ? 'Tomorrow' : `${distance} days`;
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/**
 * The row's date as the en-GB browser writes it: "Thu 1 Jan", and ", 9:05" after it for a timed
 * item (the hour's leading zero is the browser's choice).
 */
function expectedDate(item) {
  const day = new Date((item.allDay ? item.day : dayNumber(item.date)) * DAY);
  const text = `${WEEKDAYS[day.getUTCDay()]} ${day.getUTCDate()} ${MONTHS[day.getUTCMonth()]}`;
  if (item.allDay) return new RegExp(`^${text}$`);
  const [hour, minute] = clockFormat.format(item.date).split(':');
  return new RegExp(`^${text}, 0?${Number(hour)}:${minute}$`);
}

// ---- The seeded store ----

/**
 * Two calendars and a task list, each with items the default settings select and items they
 * do not (beyond the look-ahead, overdue too long, done, cancelled). Times are relative to now;
 * an all-day item starts at its local midnight, and a timed one never does (it is at :30 s).
 */
function seededStore() {
  const now = Date.now();
  const today = dayNumber(now);
  const soon = Math.floor((now + 40 * MINUTE) / MINUTE) * MINUTE + 30_000;
  const examDay = Date.parse(`${new Date((today + 3) * DAY).toISOString().slice(0, 10)}T10:00:00Z`);
  const timed = (start) => [`DTSTART:${icalUtc(start)}`, `DTEND:${icalUtc(start + 60 * MINUTE)}`];
  const allDay = (n) => [`DTSTART;VALUE=DATE:${icalDay(n)}`, `DTEND;VALUE=DATE:${icalDay(n + 1)}`];
  const sources = [
    {
      uid: 'work', title: 'Work', kind: 'calendar', components: [
        vevent('review', 'Design review', ...timed(soon)),
        vevent('exam', 'Exam: statistics', ...timed(examDay)),
        vevent('board', 'Board meeting', ...timed(now + 90 * DAY)),
      ],
    },
    {
      uid: 'home', title: 'Home', kind: 'calendar', components: [
        vevent('trip', 'Family trip', ...allDay(today + 1)),
        vevent('dinner', 'Cancelled dinner', ...allDay(today + 1), 'STATUS:CANCELLED'),
      ],
    },
    {
      uid: 'errands', title: 'Errands', kind: 'tasks', components: [
        vtodo('passport', 'Renew passport', `DUE;VALUE=DATE:${icalDay(today - 1)}`),
        vtodo('chore', 'Old chore', `DUE;VALUE=DATE:${icalDay(today - 30)}`),
        vtodo('done', 'Done errand', `DUE;VALUE=DATE:${icalDay(today + 1)}`, 'STATUS:COMPLETED'),
      ],
    },
  ];
  // What the default settings select; `date` is what orders them, `day` the local day.
  const selected = [
    { title: 'Design review', source: 'Work · Event', date: soon, allDay: false },
    { title: 'Exam: statistics', source: 'Work · Event', date: examDay, allDay: false },
    { title: 'Family trip', source: 'Home · Event', date: null, day: today + 1, allDay: true },
    { title: 'Renew passport', source: 'Errands · Reminder', date: null, day: today - 1, allDay: true },
  ];
  return { sources, selected, soon };
}

/** Radar order: by day, all-day (at local midnight) before timed, then by instant. */
function radarOrder(items) {
  const key = (item) => [item.day ?? dayNumber(item.date), item.allDay ? 0 : 1, item.date ?? 0];
  return [...items].sort((a, b) => {
    const [x, y] = [key(a), key(b)];
    return x[0] - y[0] || x[1] - y[1] || x[2] - y[2];
  });
}

// ---- The page ----

const ROWS = 'ol[aria-label="Upcoming deadlines"] > li.radar-row';

async function openRadar(page) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: /Deadline Radar/ }).click();
  await page.getByRole('heading', { level: 2, name: 'Deadline Radar', exact: true }).waitFor();
}

const rowTitles = (page) => page.locator(`${ROWS} .radar-title`).allTextContents();

/** Waits until the list's titles are `titles` (in order); answers the rows' texts. */
async function waitForRows(page, titles, what) {
  let last = null;
  try {
    await waitFor(
      async () => {
        last = await rowTitles(page);
        return last.join('\n') === titles.join('\n');
      },
      { timeoutMs: SEEN_WITHIN, what },
    );
  } catch (error) {
    assert.deepEqual(last, titles, `${error.message}; the rows the page shows`);
  }
  return page.locator(ROWS).evaluateAll((rows) =>
    rows.map((row) => ({
      title: row.querySelector('.radar-title')?.textContent,
      source: row.querySelector('.radar-source')?.textContent,
      label: row.querySelector('.radar-label')?.textContent,
      date: row.querySelector('.radar-date')?.textContent,
    })),
  );
}

/** The toolbar's live count. */
const countLine = (page) => page.locator('.radar-toolbar [aria-live="polite"]');

/**
 * Orvane on `bus` (with `env` added) and a browser on its page, both stopped before the bus:
 * the hooks of a test run in the order they were added.
 */
async function openOnBus(t, bus, { env = {}, ...options } = {}) {
  try {
    return await openOrvanePage(t, { ...options, orvane: { env: { ...bus.orvaneEnv(), ...env } } });
  } finally {
    t.after(() => bus.stop());
  }
}

async function setRadar(orvane, change) {
  const { preferences } = await invoke(orvane, 'get_snapshot');
  const radar = { ...preferences.features.radar, ...change };
  await invoke(orvane, 'set_preferences', { preferences: { ...preferences, features: { ...preferences.features, radar } } });
}

const preferencesFile = (home) => join(home.data, APP_ID, 'preferences.json');
const storedRadar = (home) => {
  try {
    return JSON.parse(readFileSync(preferencesFile(home), 'utf8')).features?.radar ?? null;
  } catch {
    return null; // not written yet, or caught mid-replace
  }
};

// ---- With the calendar store ----

const eds = { skip: MISSING.eds ?? false };

test('the list holds what the settings select, by date, and a keyword keeps matching events and every reminder', eds, async (t) => {
  const seeded = seededStore();
  const store = await startCalendarStore({ sources: seeded.sources });
  const { page, orvane, browser } = await openOnBus(t, store);
  await openRadar(page);

  const expected = radarOrder(seeded.selected);
  const rows = await waitForRows(page, expected.map((item) => item.title), 'the seeded items');
  assert.deepEqual(
    rows.map(({ title, source, label }) => ({ title, source, label })),
    expected.map((item) => ({ title: item.title, source: item.source, label: expectedLabel(item) })),
  );
  rows.forEach((row, i) => assert.match(row.date, expectedDate(expected[i]), `${row.title}'s date`));
  assert.equal(await countLine(page).textContent(), `${expected.length} upcoming`);
  // The store's built-in calendars are there too, and empty: no notice, no error.
  assert.equal(await page.locator('.notice').count(), 0);

  await setRadar(orvane, { keywords: ['EXAM'] });
  const kept = expected.filter((item) => item.source.endsWith('Reminder') || item.title.startsWith('Exam'));
  await waitForRows(page, kept.map((item) => item.title), 'the events the keyword keeps');
  assert.equal(await countLine(page).textContent(), `${kept.length} upcoming`);
  browser.assertClean();
});

test('an event added to the store while the page is open appears without a reload', eds, async (t) => {
  const seeded = seededStore();
  const store = await startCalendarStore({ sources: seeded.sources });
  const { page, browser } = await openOnBus(t, store);
  await openRadar(page);
  const before = radarOrder(seeded.selected);
  await waitForRows(page, before.map((item) => item.title), 'the seeded items');
  // Marks the document: a reload would make a new one.
  await page.evaluate(() => {
    window.__sameDocument = true;
  });

  const start = seeded.soon + 60 * MINUTE;
  await store.edit('add-event', 'home', '--uid', 'dentist', '--summary', 'Dentist',
    '--start', `@${start / 1000}`, '--end', `@${start / 1000 + 1800}`);
  const after = radarOrder([...seeded.selected, { title: 'Dentist', source: 'Home · Event', date: start, allDay: false }]);
  const rows = await waitForRows(page, after.map((item) => item.title), 'the added event on the open page');
  const dentist = rows.find((row) => row.title === 'Dentist');
  assert.deepEqual({ source: dentist.source, label: dentist.label },
    { source: 'Home · Event', label: expectedLabel({ date: start, allDay: false }) });
  assert.equal(await page.evaluate(() => window.__sameDocument), true, 'the page was not reloaded');
  browser.assertClean();
});

test('unticking a calendar in Settings → Features writes the others to preferences.json and the list leaves it out', eds, async (t) => {
  const seeded = seededStore();
  const store = await startCalendarStore({ sources: seeded.sources });
  const { page, home, browser } = await openOnBus(t, store);

  await openFeatures(page);
  const panel = page.locator('[data-feature="radar"] .feature-config');
  const calendars = panel.getByRole('group', { name: 'Calendars', exact: true });
  // Every calendar the store reports, as "{title} · {account}", in its order; all ticked while
  // the setting names none.
  const names = [
    'Birthdays & Anniversaries · Contacts', `Home · ${ON_THIS_COMPUTER}`, `Personal · ${ON_THIS_COMPUTER}`,
    `Work · ${ON_THIS_COMPUTER}`,
  ];
  const boxes = calendars.getByRole('checkbox');
  await waitFor(async () => (await boxes.count()) === names.length, { timeoutMs: SEEN_WITHIN, what: 'the calendars listed' });
  for (const name of names) assert.equal(await calendars.getByRole('checkbox', { name, exact: true }).isChecked(), true, name);
  // Named by aria-label or by their label's text.
  const boxNames = (inputs) => inputs.map((input) => input.getAttribute('aria-label') ?? input.closest('label')?.textContent.trim());
  assert.deepEqual(await boxes.evaluateAll(boxNames), names);

  // A click, not uncheck(): the box shows the stored choice, so it reads ticked until the
  // save has come back.
  await calendars.getByRole('checkbox', { name: `Home · ${ON_THIS_COMPUTER}`, exact: true }).click();
  const chosen = ['Birthdays & Anniversaries', 'Personal', 'Work'];
  await waitFor(() => JSON.stringify(storedRadar(home)?.calendars) === JSON.stringify(chosen), {
    timeoutMs: SEEN_WITHIN,
    what: 'the calendar choice in preferences.json',
  });
  const ticked = async () => {
    const [all, on] = [await boxes.evaluateAll(boxNames), await boxes.evaluateAll((inputs) => inputs.map((input) => input.checked))];
    return all.filter((_, i) => on[i]);
  };
  await waitFor(async () => (await ticked()).length === chosen.length, { timeoutMs: SEEN_WITHIN, what: 'the boxes following the save' });
  assert.deepEqual(await ticked(), names.filter((name) => !name.startsWith('Home ')));

  await openRadar(page);
  const kept = radarOrder(seeded.selected.filter((item) => !item.source.startsWith('Home ')));
  await waitForRows(page, kept.map((item) => item.title), 'the list without Home');
  browser.assertClean();
});

// ---- Without a calendar store: Google only ----

const keyringFlows = { skip: MISSING.keyring ?? false };

/** The Google form (on the radar page only while there is no store and no sign-in). */
const googleForm = (page) => page.getByRole('group', { name: 'Google Calendar and Tasks', exact: true });

test('without a calendar store the page speaks of Google only and shows its form', { skip: MISSING.bus ?? false }, async (t) => {
  const bus = await startBareBus();
  const { page, browser } = await openOnBus(t, bus);
  await openRadar(page);

  const notice = page.locator('.notice.warning[role="status"]');
  await notice.waitFor({ timeout: SEEN_WITHIN });
  assert.equal((await notice.textContent()).trim(), GOOGLE_ONLY);
  const form = googleForm(page);
  await form.waitFor({ timeout: SEEN_WITHIN });
  assert.equal(await form.evaluate((fieldset) => fieldset.matches('fieldset.radar-google')), true);
  await form.getByRole('textbox', { name: 'Client ID', exact: true }).waitFor();
  await form.getByLabel('Client secret', { exact: true }).waitFor();
  assert.equal(await form.getByLabel('Client secret', { exact: true }).getAttribute('type'), 'password');
  assert.equal(await form.getByRole('button', { name: 'Connect Google', exact: true }).isDisabled(), true,
    'nothing to connect with before both fields are filled');
  // Nothing to read: neither rows nor "Nothing due".
  assert.equal(await page.locator(ROWS).count(), 0);
  assert.equal(await page.getByText('Nothing due. Enjoy it.').count(), 0);
  assert.equal(await countLine(page).textContent(), '0 upcoming');
  browser.assertClean();
});

/**
 * The Google stand-in and the browser stand-in's record in a folder of the test's; `env` points
 * Orvane at both. Stopped and removed when the test ends.
 */
async function googleStandins(t) {
  const folder = mkdtempSync(join(tmpdir(), 'orvane-e2e-google-'));
  let google;
  try {
    google = await startGoogleStandin(folder);
  } catch (error) {
    rmSync(folder, { recursive: true, force: true });
    throw error;
  }
  t.after(async () => {
    await google.stop();
    rmSync(folder, { recursive: true, force: true });
  });
  const record = join(folder, 'browser.jsonl');
  return { google, record, env: { ...google.env, ...browserStandinEnv(record) } };
}

/** The sign-in Orvane keeps in the bus's keyring, or null. */
async function storedSignIn(bus) {
  try {
    const { stdout } = await run('secret-tool', ['lookup', 'service', KEYRING_SERVICE, 'account', 'oauth'], { env: bus.env, timeout: 30_000 });
    return stdout === '' ? null : stdout;
  } catch {
    return null; // nothing stored: secret-tool ends with 1
  }
}

async function fillGoogleForm(form) {
  await form.getByRole('textbox', { name: 'Client ID', exact: true }).fill(GOOGLE_CLIENT_ID);
  await form.getByLabel('Client secret', { exact: true }).fill(GOOGLE_CLIENT_SECRET);
  await form.getByRole('button', { name: 'Connect Google', exact: true }).click();
}

test('the Google form signs in through the browser, lists Google’s items, and signs out again', keyringFlows, async (t) => {
  const { google, record, env } = await googleStandins(t);
  // The event a day from now, the task due (a date, as Google writes it) two local days later.
  const start = Math.floor((Date.now() + DAY) / MINUTE) * MINUTE;
  const due = dayNumber(start) + 2;
  await google.tell('data', {
    events: {
      'user@example.com': [{
        kind: 'calendar#event', id: 'g1', status: 'confirmed', summary: 'Planning with Google',
        start: { dateTime: new Date(start).toISOString().replace('.000Z', 'Z') },
        end: { dateTime: new Date(start + 60 * MINUTE).toISOString().replace('.000Z', 'Z') },
      }],
    },
    tasks: {
      MDEyMzQ1Njc4OTAxMjM0NTY3ODk6MDow: [{
        kind: 'tasks#task', id: 't1', status: 'needsAction', title: 'Send the forms',
        due: `${new Date(due * DAY).toISOString().slice(0, 10)}T00:00:00.000Z`,
      }],
    },
  });
  const bus = await startBareBus({ keyring: true });
  const { page, browser } = await openOnBus(t, bus, { env });
  assert.equal(await storedSignIn(bus), null, 'the keyring starts empty');
  await openRadar(page);

  await fillGoogleForm(googleForm(page));
  // Connected: the page reads Google, so the form and the notice leave it for the list.
  await waitForRows(page, ['Planning with Google', 'Send the forms'], 'Google’s items on the radar page');
  await googleForm(page).waitFor({ state: 'detached', timeout: SEEN_WITHIN });
  assert.equal(await page.locator('.notice').count(), 0);
  assert.match(await storedSignIn(bus) ?? '', /"account":"user@example\.com"/, 'the sign-in is in the keyring');
  // The browser stand-in writes its record once the listener's reply is in, maybe just after.
  const followed = await waitFor(() => browserRecords(record).some((entry) => entry.event !== 'start') && browserRecords(record, 'followed'), {
    timeoutMs: SEEN_WITHIN,
    what: 'the browser stand-in’s record',
  });
  assert.equal(followed.length, 1, 'the browser stand-in followed the sign-in once');
  assert.equal(followed[0].callback_status, 200);
  assert.equal(google.requests('exchange').length, 1);

  // The settings panel keeps the form: connected, with the account and Disconnect.
  await openFeatures(page);
  const panelForm = page.locator('[data-feature="radar"] .feature-config').getByRole('group', { name: 'Google Calendar and Tasks', exact: true });
  await panelForm.getByText('Connected as', { exact: false }).waitFor({ timeout: SEEN_WITHIN });
  assert.match(await panelForm.locator('p').first().textContent(), /^Connected as user@example\.com\. /);
  let question = null;
  browser.expectDialog(async (dialog) => {
    question = `${dialog.type()}: ${dialog.message()}`;
    await dialog.accept();
  });
  await panelForm.getByRole('button', { name: 'Disconnect', exact: true }).click();
  await panelForm.getByRole('button', { name: 'Connect Google', exact: true }).waitFor({ timeout: SEEN_WITHIN });
  assert.equal(question, 'confirm: Disconnect Google? Its events and tasks leave the radar.');
  await waitFor(() => google.requests('revoke').length === 1, { timeoutMs: SEEN_WITHIN, what: 'the revocation' });
  assert.equal(await storedSignIn(bus), null, 'the sign-in left the keyring');

  // Back on the radar page: Google only again, nothing listed.
  await openRadar(page);
  await googleForm(page).waitFor({ timeout: SEEN_WITHIN });
  await waitForRows(page, [], 'the list emptied');
  assert.equal((await page.locator('.notice.warning[role="status"]').textContent()).trim(), GOOGLE_ONLY);
  assert.deepEqual(google.requests().flatMap((entry) => entry.problems ?? []), [], 'Google’s stand-in saw only good requests');
  browser.assertClean();
});

test('without a keyring daemon connecting shows why in the problem line and opens no browser', keyringFlows, async (t) => {
  const { google, record, env } = await googleStandins(t);
  const bus = await startBareBus({ keyring: false });
  const { page, browser } = await openOnBus(t, bus, { env });
  await openRadar(page);

  const form = googleForm(page);
  await form.waitFor({ timeout: SEEN_WITHIN });
  await fillGoogleForm(form);
  const problem = form.locator('.radar-problem[role="alert"]');
  await problem.waitFor({ timeout: SEEN_WITHIN });
  assert.equal(await problem.textContent(), NO_KEYRING);
  // The form stays, ready to try again.
  assert.equal(await form.getByRole('button', { name: 'Connect Google', exact: true }).isEnabled(), true);
  assert.deepEqual(browserRecords(record), [], 'no browser was opened');
  assert.deepEqual(google.requests(), [], 'nothing reached Google');
  browser.assertClean();
});
