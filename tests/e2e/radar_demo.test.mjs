// Deadline Radar on the browser demo (its sample radar, support/demo.mjs): the page's rows, their
// order, labels, dates and colours in both looks; the "Deadlines" and "Room before your next
// event" cards on Today; the clock running through "Design review" and past midnight without a
// reload; the radar's options in Settings → Features (calendars, numbers, keywords, the alert
// time); the Google form; what Linux, the Mac and Windows each show; and pictures of it all.
//
// The browser's clock is pinned at THURSDAY (Berlin): the sample radar is built around its
// first use, when Today first shows the Deadlines card a moment later, so "Design review"
// starts at 13:00, the first quarter hour after that moment plus three hours.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { unnamedControls } from './support/accessibility.mjs';
import { contrastFailures, controlContrasts } from './support/contrast.mjs';
import { openDemoBrowser, serveDemo } from './support/demo.mjs';
import { openFeatures, USER_AGENTS } from './support/features_page.mjs';
import { waitFor } from './support/orvane.mjs';
import { REPO } from './support/policy.mjs';

const demo = serveDemo();
const SHOTS = join(process.env.ORVANE_SCREENSHOTS || join(REPO, 'build', 'screenshots'), 'radar');

/** Thursday 10 December 2026, a minute before ten in Berlin (winter time). */
const THURSDAY = new Date('2026-12-10T09:59:00+01:00');
const at = (iso) => new Date(`${iso}+01:00`);

/** The urgency colours each look hands the views (the demo's stored ones, and the day palette). */
const COLOURS = {
  night: { red: 'rgb(255, 92, 92)', orange: 'rgb(255, 159, 67)', yellow: 'rgb(242, 204, 96)', green: 'rgb(57, 211, 83)' },
  day: { red: 'rgb(180, 55, 55)', orange: 'rgb(163, 75, 21)', yellow: 'rgb(128, 98, 11)', green: 'rgb(24, 118, 75)' },
};

/** The sample radar's rows at ten on THURSDAY: title, source line, label, date, urgency. */
const THURSDAY_ROWS = [
  ['Return library books', 'Errands · Reminder', '2d overdue', 'Tue 8 Dec', 'red'],
  ['Design review', 'Work · Event', 'Today 1:00 PM', 'Thu 10 Dec, 13:00', 'red'],
  ['Renew parking permit', 'Errands · Reminder', 'Tomorrow', 'Fri 11 Dec', 'orange'],
  ['Essay draft due', 'School · Event', '2 days', 'Sat 12 Dec', 'orange'],
  ['Dentist appointment', 'Home · Event', '4 days', 'Mon 14 Dec, 14:00', 'yellow'],
  ['Conference registration closes', 'Work · Event', '12 days', 'Tue 22 Dec', 'green'],
  ['Quarterly review', 'Work · Event', '21 days', 'Thu 31 Dec, 10:00', 'green'],
  ['Final exam', 'School · Event', '40 days', 'Tue 19 Jan', 'green'],
];
const ALL_TITLES = THURSDAY_ROWS.map(([title]) => title);

/**
 * The demo on THURSDAY (or `time`) as `platform` (Linux unless told), once Today's two radar
 * cards have their first answers: the sample radar is made then.
 */
async function openRadarDemo({ platform = 'linux', time = THURSDAY, ...options } = {}) {
  const browser = await openDemoBrowser(demo().origin, { time, userAgent: USER_AGENTS[platform], ...options });
  await deadlinesCard(browser.page).locator('ol.radar-list').waitFor();
  await waitFor(async () => !(await roomCard(browser.page).innerText()).includes('Reading your calendar…'), {
    what: 'the room card’s first answer',
  });
  return browser;
}

/** Runs `flow` on a fresh demo browser, closed afterwards whatever happens. */
async function withDemo(options, flow) {
  const browser = await openRadarDemo(options);
  try {
    await flow(browser, browser.page);
  } finally {
    await browser.close();
  }
}

const nav = (page) => page.getByRole('navigation', { name: 'Modules' });

async function openToday(page) {
  await nav(page).getByRole('button', { name: /Today/ }).click();
  await page.getByRole('heading', { level: 1, name: 'Here & now.' }).waitFor();
}

async function openRadar(page) {
  await nav(page).getByRole('button', { name: /Deadline Radar/ }).click();
  await page.getByRole('heading', { level: 1, name: 'Deadline Radar' }).waitFor();
  await waitFor(async () => (await countOf(page).textContent()) !== 'Reading your calendar…', { what: 'the radar read' });
}

const radarSection = (page) =>
  page.locator('section.section').filter({ has: page.getByRole('heading', { level: 2, name: 'Deadline Radar', exact: true }) });
const countOf = (page) => page.locator('.radar-toolbar [aria-live="polite"]');
const asideOf = (section) => section.locator('.section-aside .tag');
const listIn = (scope) => scope.getByRole('list', { name: 'Upcoming deadlines', exact: true });
const deadlinesCard = (page) => page.locator('.today-card[data-feature="radar"]');
const roomCard = (page) => page.locator('.today-card[data-feature="roomBeforeEvent"]');
const panelOf = (page) => page.locator('[data-feature="radar"] .feature-config');
const googleGroup = (scope) => scope.getByRole('group', { name: 'Google Calendar and Tasks', exact: true });

/** Each row of a radar list as drawn: its texts, the bar's fill and the label's colour. */
const rowsOf = (list) =>
  list.locator('li.radar-row').evaluateAll((items) =>
    items.map((item) => {
      const text = (name) => item.querySelector(`.radar-${name}`).textContent;
      return {
        title: text('title'),
        source: text('source'),
        label: text('label'),
        date: text('date'),
        bar: getComputedStyle(item.querySelector('.radar-bar')).backgroundColor,
        colour: getComputedStyle(item.querySelector('.radar-label')).color,
      };
    }),
  );

/** The rows expected from [title, source, label, date, urgency] in `look`. */
const expectedRows = (rows, look) =>
  rows.map(([title, source, label, date, urgency]) => ({
    title, source, label, date, bar: COLOURS[look][urgency], colour: COLOURS[look][urgency],
  }));

const titlesOf = async (page) => (await rowsOf(listIn(radarSection(page)))).map((row) => row.title);

/** Waits for the radar page to list `titles`, and its count to say so. */
async function pageShows(page, titles) {
  let shown = [];
  await waitFor(async () => {
    shown = (await listIn(radarSection(page)).count()) === 0 ? [] : await titlesOf(page);
    return JSON.stringify(shown) === JSON.stringify(titles);
  }, { what: `the radar page to list ${titles.join(', ')}` }).catch(() => {});
  assert.deepEqual(shown, titles);
  assert.equal(await countOf(page).textContent(), `${titles.length} upcoming`);
}

/** The Deadlines card's rows, once its list is there. */
async function cardRows(page) {
  const list = deadlinesCard(page).locator('ol.radar-list');
  await list.waitFor();
  return rowsOf(list);
}

/** The room card's two lines. */
const roomLines = (page) => roomCard(page).locator('section p').allInnerTexts();

/** Waits for the save of the machine preferences to be reported, then dismisses the report. */
async function saved(page, machine = 'PC') {
  const notice = page.locator('.save-notice').filter({ hasText: `${machine} preferences saved.` });
  await notice.waitFor();
  await notice.getByRole('button', { name: 'Dismiss status' }).click();
  await notice.waitFor({ state: 'detached' });
}

/** Two frames, so whatever an event set off has been drawn. */
const settle = (page) =>
  page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));

/** Nothing was saved: no report of a save is on screen (each report is dismissed once seen). */
async function nothingSaved(page, what) {
  await settle(page);
  assert.equal(await page.locator('.save-notice').count(), 0, `${what}: nothing saved`);
}

/** Leaves Settings and comes back, so the panel starts again from the stored preferences. */
async function reopenPanel(page) {
  await openToday(page);
  await openFeatures(page);
  await panelOf(page).waitFor();
}

async function switchToDay(page) {
  await page.getByRole('button', { name: 'Switch to day appearance' }).click();
  await page.getByRole('button', { name: 'Switch to night appearance' }).waitFor();
  await saved(page);
}

test('the page lists the sample in radar order, labelled, dated and coloured by urgency, night and day', async () => {
  await withDemo({}, async (browser, page) => {
    await openRadar(page);
    const section = radarSection(page);
    const list = listIn(section);
    assert.equal(await list.evaluate((element) => element.localName), 'ol');
    assert.equal(await list.getAttribute('class'), 'radar-list', 'the full list, not the compact one');
    assert.equal(await asideOf(section).textContent(), 'CALENDAR + REMINDERS · THIS PC');
    assert.equal(await countOf(page).getAttribute('aria-live'), 'polite');
    assert.equal(await countOf(page).textContent(), '8 upcoming');
    // Everything can be read: no access notice, no error, no Google form on a system with a store.
    assert.equal(await section.locator('.notice').count(), 0);
    assert.equal(await googleGroup(section).count(), 0);
    assert.equal(await section.locator('.radar-bar[aria-hidden="true"]').count(), 8, 'the bars are hidden from assistive technology');

    for (const look of ['night', 'day']) {
      if (look === 'day') await switchToDay(page);
      assert.deepEqual(await rowsOf(list), expectedRows(THURSDAY_ROWS, look), `${look}: the rows`);
    }

    // Refresh reads again and keeps the list on screen meanwhile: the same list element, and
    // the count never falls back to "Reading your calendar…".
    await page.evaluate(() => {
      const count = document.querySelector('.radar-toolbar [aria-live="polite"]');
      window.radarCounts = [];
      new MutationObserver(() => window.radarCounts.push(count.textContent)).observe(count, {
        childList: true, characterData: true, subtree: true,
      });
      document.querySelector('ol.radar-list').dataset.before = 'refresh';
    });
    const refresh = section.getByRole('button', { name: 'Refresh', exact: true });
    await refresh.click();
    await waitFor(async () => !(await refresh.isDisabled()), { what: 'the refresh to end' });
    assert.equal(await list.getAttribute('data-before'), 'refresh', 'the list stayed while reading');
    assert.deepEqual((await page.evaluate(() => window.radarCounts)).filter((text) => text !== '8 upcoming'), []);
    assert.deepEqual(await rowsOf(list), expectedRows(THURSDAY_ROWS, 'day'));
    browser.assertClean();
  });
});

test('Today: the next three in the Deadlines card, and the room before "Design review", night and day', async () => {
  await withDemo({}, async (browser, page) => {
    await page.clock.pauseAt(at('2026-12-10T10:00:00'));
    const room = roomCard(page);
    assert.equal(await room.locator('.section-head').innerText(), 'Room before your next event\nFOCUS BLOCKS');
    // 180 minutes from ten to one, and 25-minute blocks: 7 whole ones.
    await waitFor(async () => (await room.locator('p.roomBeforeEvent-detail').textContent()).startsWith('180 '), {
      what: 'the room at ten',
    }).catch(() => {});
    assert.equal(await room.locator('p.roomBeforeEvent-room').textContent(), 'Room for ~7 focus blocks before Design review at 13:00');
    assert.equal(await room.locator('p.roomBeforeEvent-room strong').textContent(), '7');
    assert.equal(await room.locator('p.roomBeforeEvent-detail').textContent(), '180 min until it starts · 25 min / block');

    const deadlines = deadlinesCard(page);
    assert.equal(await deadlines.locator('.section-head').innerText(), 'Deadlines\nNEXT 3');
    const list = deadlines.locator('ol.radar-list.radar-compact');
    assert.equal(await list.getAttribute('aria-label'), 'Upcoming deadlines');
    assert.equal(await deadlines.getByRole('list', { name: 'Upcoming deadlines', exact: true }).count(), 1);
    for (const look of ['night', 'day']) {
      if (look === 'day') {
        await page.clock.resume();
        await switchToDay(page);
      }
      assert.deepEqual(await rowsOf(list), expectedRows(THURSDAY_ROWS.slice(0, 3), look), `${look}: the first three`);
    }
    browser.assertClean();
  });
});

test('the clock through "Design review" and past midnight moves the labels without a reload', async () => {
  await withDemo({}, async (browser, page) => {
    await page.evaluate(() => {
      window.sameDocument = true;
    });
    const room = [
      ['2026-12-10T10:00:00', ['Room for ~7 focus blocks before Design review at 13:00', '180 min until it starts · 25 min / block']],
      ['2026-12-10T12:35:00', ['Room for ~1 focus block before Design review at 13:00', '25 min until it starts · 25 min / block']],
      ['2026-12-10T12:40:00', ['Room for ~0 focus blocks before Design review at 13:00', '20 min until it starts · 25 min / block']],
      // Started: no later timed event today.
      ['2026-12-10T13:00:00', ['No more timed events today. The rest of the day is yours.']],
    ];
    for (const [time, lines] of room) {
      await page.clock.pauseAt(at(time));
      await waitFor(async () => JSON.stringify(await roomLines(page)) === JSON.stringify(lines), { what: `the room card at ${time}` })
        .catch(() => {});
      assert.deepEqual(await roomLines(page), lines, `the room card at ${time}`);
    }

    await page.clock.resume();
    await openRadar(page);
    const list = listIn(radarSection(page));
    // Running until 13:45: still listed, with its start time, in red.
    for (const time of ['2026-12-10T13:05:00', '2026-12-10T13:44:00']) {
      await page.clock.pauseAt(at(time));
      await pageShows(page, ALL_TITLES);
      assert.deepEqual((await rowsOf(list))[1], expectedRows([THURSDAY_ROWS[1]], 'night')[0], `"Design review" at ${time}`);
    }
    // Its end is at 13:45: gone then.
    await page.clock.pauseAt(at('2026-12-10T13:45:00'));
    await pageShows(page, ALL_TITLES.filter((title) => title !== 'Design review'));

    await page.clock.pauseAt(at('2026-12-10T23:59:00'));
    await pageShows(page, ALL_TITLES.filter((title) => title !== 'Design review'));
    assert.deepEqual(await rowsOf(list), expectedRows([THURSDAY_ROWS[0], ...THURSDAY_ROWS.slice(2)], 'night'));

    // Friday: every label and colour a day on.
    await page.clock.pauseAt(at('2026-12-11T00:00:00'));
    const friday = [
      ['Return library books', 'Errands · Reminder', '3d overdue', 'Tue 8 Dec', 'red'],
      ['Renew parking permit', 'Errands · Reminder', 'Today', 'Fri 11 Dec', 'red'],
      ['Essay draft due', 'School · Event', 'Tomorrow', 'Sat 12 Dec', 'orange'],
      ['Dentist appointment', 'Home · Event', '3 days', 'Mon 14 Dec, 14:00', 'yellow'],
      ['Conference registration closes', 'Work · Event', '11 days', 'Tue 22 Dec', 'green'],
      ['Quarterly review', 'Work · Event', '20 days', 'Thu 31 Dec, 10:00', 'green'],
      ['Final exam', 'School · Event', '39 days', 'Tue 19 Jan', 'green'],
    ];
    let rows = [];
    await waitFor(async () => {
      rows = await rowsOf(list);
      return rows[1]?.label === 'Today';
    }, { what: 'the labels of Friday' }).catch(() => {});
    assert.deepEqual(rows, expectedRows(friday, 'night'));

    await page.clock.resume();
    await openToday(page);
    assert.deepEqual(await cardRows(page), expectedRows(friday.slice(0, 3), 'night'));
    const rest = ['No more timed events today. The rest of the day is yours.'];
    await waitFor(async () => JSON.stringify(await roomLines(page)) === JSON.stringify(rest), { what: 'the room card on Friday' })
      .catch(() => {});
    assert.deepEqual(await roomLines(page), rest);
    assert.equal(await page.evaluate(() => window.sameDocument), true, 'no reload');
    browser.assertClean();
  });
});

// "Design review" starts at the first quarter hour three hours after the sample's first use,
// or tomorrow at ten when that falls on another day: first use a moment after each time here.
const FIRST_USE = [
  ['2026-12-10T08:59:00', ['Today 12:00 PM', 'Thu 10 Dec, 12:00', 'red'], 'Room for ~7 focus blocks before Design review at 12:00'],
  ['2026-12-10T20:40:00', ['Today 11:45 PM', 'Thu 10 Dec, 23:45', 'red'], 'Room for ~7 focus blocks before Design review at 23:45'],
  ['2026-12-10T20:50:00', ['Tomorrow', 'Fri 11 Dec, 10:00', 'orange'], 'No more timed events today. The rest of the day is yours.'],
];

for (const [time, [label, date, urgency], room] of FIRST_USE) {
  test(`first used at ${time.slice(11, 16)}, "Design review" reads "${label}", "${date}"`, async () => {
    await withDemo({ time: at(time) }, async (browser, page) => {
      // Among the first three in every case.
      const review = (await cardRows(page)).find((row) => row.title === 'Design review');
      assert.deepEqual(review, expectedRows([['Design review', 'Work · Event', label, date, urgency]], 'night')[0]);
      assert.equal((await roomLines(page))[0], room);
      browser.assertClean();
    });
  });
}

test('nothing kept: the page and the Deadlines card say "Nothing due. Enjoy it."', async () => {
  await withDemo({}, async (browser, page) => {
    await openFeatures(page);
    const panel = panelOf(page);
    await panel.getByRole('checkbox', { name: 'Include reminders and tasks with a due date', exact: true }).uncheck();
    await saved(page);
    const keywords = panel.getByRole('textbox', { name: 'Only events whose title contains', exact: true });
    await keywords.fill('holiday');
    await keywords.blur();
    await saved(page);

    await openRadar(page);
    const section = radarSection(page);
    assert.equal(await countOf(page).textContent(), '0 upcoming');
    assert.equal(await section.locator('p.radar-empty').textContent(), 'Nothing due. Enjoy it.');
    assert.equal(await listIn(section).count(), 0);
    await openToday(page);
    const empty = deadlinesCard(page).locator('p.muted.radar-empty');
    await empty.waitFor();
    assert.equal(await empty.textContent(), 'Nothing due. Enjoy it.');
    assert.deepEqual(await roomLines(page), ['No more timed events today. The rest of the day is yours.']);
    browser.assertClean();
  });
});

test('the Deadline Radar switch takes the page and both Today cards away, and back', async () => {
  await withDemo({}, async (browser, page) => {
    const entry = nav(page).getByRole('button', { name: /Deadline Radar/ });
    assert.equal(await entry.count(), 1);
    await openFeatures(page);
    const radarSwitch = page.getByRole('switch', { name: 'Deadline Radar', exact: true });
    await radarSwitch.uncheck();
    await saved(page);
    assert.equal(await entry.count(), 0, 'no page in the sidebar');
    assert.equal(await panelOf(page).count(), 0, 'no options while off');
    await openToday(page);
    assert.equal(await deadlinesCard(page).count(), 0);
    assert.equal(await roomCard(page).count(), 0, 'the room card needs the radar');

    await openFeatures(page);
    await radarSwitch.check();
    await saved(page);
    await openToday(page);
    assert.deepEqual(await cardRows(page), expectedRows(THURSDAY_ROWS.slice(0, 3), 'night'));
    await roomCard(page).locator('.roomBeforeEvent-room').waitFor();
    await openRadar(page);
    await pageShows(page, ALL_TITLES);
    browser.assertClean();
  });
});

test('calendars: unticked one by one down to the last, which stays ticked; all ticked saves every calendar', async () => {
  await withDemo({}, async (browser, page) => {
    await openFeatures(page);
    const panel = panelOf(page);
    const calendars = panel.getByRole('group', { name: 'Calendars', exact: true });
    const box = (name) => calendars.getByRole('checkbox', { name: `${name} · On This Computer`, exact: true });
    const hint = calendars.locator('.radar-hint');
    const boxes = () =>
      calendars.getByRole('checkbox').evaluateAll((inputs) =>
        inputs.map((input) => [input.getAttribute('aria-label'), input.checked, input.disabled]));
    const expectBoxes = async (states, what) =>
      assert.deepEqual(await boxes(), ['Home', 'School', 'Work'].map((name, n) => [`${name} · On This Computer`, ...states[n]]), what);

    assert.equal(await hint.textContent(), 'All are included.');
    await expectBoxes([[true, false], [true, false], [true, false]], 'all ticked at first');

    await box('Home').uncheck();
    await saved(page);
    assert.equal(await hint.textContent(), '2 of 3 included.');
    await box('School').uncheck();
    await saved(page);
    assert.equal(await hint.textContent(), '1 of 3 included.');
    await expectBoxes([[false, false], [false, false], [true, true]], 'the last one ticked cannot be unticked');

    // The page reads Work's events only; reminders stay.
    await openRadar(page);
    await pageShows(page, [
      'Return library books', 'Design review', 'Renew parking permit', 'Conference registration closes', 'Quarterly review',
    ]);

    await openFeatures(page);
    await expectBoxes([[false, false], [false, false], [true, true]], 'the stored choice, shown again');
    await box('School').check();
    await saved(page);
    assert.equal(await hint.textContent(), '2 of 3 included.');
    await box('Home').check();
    await saved(page);
    // Every calendar ticked is stored as the empty list.
    assert.equal(await hint.textContent(), 'All are included.');
    await expectBoxes([[true, false], [true, false], [true, false]], 'all ticked again');
    await openRadar(page);
    await pageShows(page, ALL_TITLES);
    browser.assertClean();
  });
});

test('a chosen calendar that goes away is not shown, and the next change drops it from the choice', async () => {
  await withDemo({}, async (browser, page) => {
    await openFeatures(page);
    const panel = panelOf(page);
    const google = googleGroup(panel);
    const calendars = panel.getByRole('group', { name: 'Calendars', exact: true });
    const hint = calendars.locator('.radar-hint');
    const states = () =>
      calendars.getByRole('checkbox').evaluateAll((inputs) =>
        inputs.map((input) => [input.getAttribute('aria-label').split(' · ')[0], input.checked, input.disabled]));
    const connect = async () => {
      await google.getByRole('textbox', { name: 'Client ID' }).fill('123-abc.apps.googleusercontent.com');
      await google.getByLabel('Client secret').fill('s3cret');
      await google.getByRole('button', { name: 'Connect Google' }).click();
      await calendars.getByRole('checkbox', { name: 'Team · Google · you@gmail.com' }).waitFor();
    };

    await connect();
    await calendars.getByRole('checkbox', { name: 'Home · On This Computer' }).uncheck();
    await saved(page);
    await calendars.getByRole('checkbox', { name: 'School · On This Computer' }).uncheck();
    await saved(page);
    assert.equal(await hint.textContent(), '2 of 4 included.');

    // Signed out, "Team" is no calendar any more: Work alone shows as chosen, and stays so.
    browser.expectDialog((dialog) => dialog.accept());
    await google.getByRole('button', { name: 'Disconnect' }).click();
    await calendars.getByRole('checkbox', { name: 'Team · Google · you@gmail.com' }).waitFor({ state: 'detached' });
    assert.deepEqual(await states(), [['Home', false, false], ['School', false, false], ['Work', true, true]]);
    assert.equal(await hint.textContent(), '1 of 3 included.');
    await calendars.getByRole('checkbox', { name: 'Home · On This Computer' }).check();
    await saved(page);
    assert.equal(await hint.textContent(), '2 of 3 included.');

    // Back with Google: "Team" was dropped by that change.
    await connect();
    assert.deepEqual(await states(), [['Home', true, false], ['School', false, false], ['Work', true, false], ['Team', false, false]]);
    assert.equal(await hint.textContent(), '2 of 4 included.');
    await openRadar(page);
    await pageShows(page, [
      'Return library books', 'Design review', 'Renew parking permit', 'Dentist appointment', 'Submit expense report',
      'Conference registration closes', 'Quarterly review',
    ]);
    browser.assertClean();
  });
});

test('the day fields restore the stored number on leaving them with 0, 366, 2.5, a blank and more', async () => {
  await withDemo({}, async (browser, page) => {
    await openFeatures(page);
    const panel = panelOf(page);
    const cases = [
      ['Look ahead (days)', '60', ['0', '366', '2.5', '-1', '']],
      ['Show overdue reminders back (days)', '14', ['91', '-1', '0.5', '']],
    ];
    for (const [label, stored, texts] of cases) {
      const field = panel.getByRole('spinbutton', { name: label, exact: true });
      assert.equal(await field.inputValue(), stored);
      for (const text of texts) {
        await field.fill(text);
        // Kept as typed until the field is left.
        assert.equal(await field.inputValue(), text);
        await nothingSaved(page, `"${text}" typed into ${label}`);
        await field.blur();
        await waitFor(async () => (await field.inputValue()) === stored, { what: `${label} restored after "${text}"` });
        await nothingSaved(page, `"${text}" left in ${label}`);
      }
      // The stored number again: nothing to save.
      await field.fill(stored);
      await field.blur();
      await nothingSaved(page, `${label} left as stored`);
    }

    // Within bounds: saved on leaving, and the window follows. Its end, midnight `daysAhead`
    // days on, keeps a reminder due then but not an event starting then; the overdue start,
    // midnight `overdueDaysBack` days back, keeps a reminder due then.
    const without = (...gone) => ALL_TITLES.filter((title) => !gone.includes(title));
    const saves = [
      ['Look ahead (days)', '1', ['Return library books', 'Design review', 'Renew parking permit']],
      ['Look ahead (days)', '40', without('Final exam')],
      ['Look ahead (days)', '41', ALL_TITLES],
      ['Show overdue reminders back (days)', '1', without('Return library books')],
      ['Show overdue reminders back (days)', '2', ALL_TITLES],
      ['Show overdue reminders back (days)', '0', without('Return library books')],
    ];
    for (const [label, value, titles] of saves) {
      const field = panel.getByRole('spinbutton', { name: label, exact: true });
      await field.fill(value);
      await field.blur();
      await saved(page);
      await reopenPanel(page);
      assert.equal(await field.inputValue(), value, `${label}: ${value} stored`);
      await openRadar(page);
      await pageShows(page, titles);
      await openFeatures(page);
    }
    browser.assertClean();
  });
});

test('keywords keep the page’s events whose titles hold one, in any case, and never hide reminders', async () => {
  await withDemo({}, async (browser, page) => {
    await openFeatures(page);
    const field = panelOf(page).getByRole('textbox', { name: 'Only events whose title contains', exact: true });
    assert.equal(await field.getAttribute('placeholder'), 'exam, deadline, due');
    assert.equal(await field.getAttribute('spellcheck'), 'false');
    assert.equal(
      await field.evaluate((input) => document.getElementById(input.getAttribute('aria-describedby')).textContent),
      'Separate words with commas, any case. Leave empty to include every event.',
    );
    const cases = [
      // Both spellings kept, the blank entry dropped, in the order typed.
      ['Review, review, , exam', 'Review, review, exam',
        ['Return library books', 'Design review', 'Renew parking permit', 'Quarterly review', 'Final exam']],
      ['  REVIEW  ', 'REVIEW', ['Return library books', 'Design review', 'Renew parking permit', 'Quarterly review']],
      // No event holds it: the reminders alone.
      ['holiday', 'holiday', ['Return library books', 'Renew parking permit']],
      ['', '', ALL_TITLES],
    ];
    for (const [typed, shown, titles] of cases) {
      await field.fill(typed);
      await nothingSaved(page, `"${typed}" typed`);
      await field.blur();
      await saved(page);
      assert.equal(await field.inputValue(), shown, `"${typed}" shows as stored`);
      await openRadar(page);
      await pageShows(page, titles);
      await openFeatures(page);
    }
    // The same keywords written otherwise: nothing to save, the stored text shown again.
    await field.fill('exam');
    await field.blur();
    await saved(page);
    await field.fill(' exam , ');
    await field.blur();
    await nothingSaved(page, 'the same keyword');
    assert.equal(await field.inputValue(), 'exam');
    browser.assertClean();
  });
});

test('the alert time typed key by key saves once, on leaving the field; a blank one shows the stored time', async () => {
  await withDemo({}, async (browser, page) => {
    await openFeatures(page);
    const panel = panelOf(page);
    const time = panel.getByLabel('Due alert time', { exact: true });
    assert.equal(await time.inputValue(), '09:00');
    await time.focus();
    // The field holds a whole time after each key; none of them may be saved while typing.
    for (const [key, value] of [['1', '01:00'], ['8', '18:00'], ['3', '18:03'], ['0', '18:30']]) {
      await page.keyboard.press(key);
      assert.equal(await time.inputValue(), value, `after "${key}"`);
      await nothingSaved(page, `after "${key}"`);
      assert.deepEqual(
        await time.evaluate((input) => [input === document.activeElement, input.disabled, document.querySelector('main').getAttribute('aria-busy')]),
        [true, false, null],
        `after "${key}": still typing, nothing busy`,
      );
    }
    await time.blur();
    await saved(page);
    assert.equal(await time.inputValue(), '18:30');

    // A cleared hour leaves the field without a time: the stored one comes back, unsaved.
    await time.focus();
    await page.keyboard.press('Backspace');
    assert.equal(await time.inputValue(), '');
    await time.blur();
    await waitFor(async () => (await time.inputValue()) === '18:30', { what: 'the stored time back' });
    await nothingSaved(page, 'a blank time');

    await reopenPanel(page);
    assert.equal(await time.inputValue(), '18:30', 'stored');
    // Alerts off: the time cannot be changed.
    await panel.getByRole('checkbox', { name: 'Notify me about what is due tomorrow, at', exact: true }).uncheck();
    await saved(page);
    assert.equal(await time.isDisabled(), true);
    browser.assertClean();
  });
});

test('the Google form in the settings: a client ID checked as typed, connect, and Disconnect asked first', async () => {
  await withDemo({}, async (browser, page) => {
    await openRadar(page);
    assert.equal(await googleGroup(radarSection(page)).count(), 0, 'no form on a page that reads the calendar store');
    await openFeatures(page);
    const google = googleGroup(panelOf(page));
    assert.equal(await google.evaluate((group) => group.matches('fieldset.radar-google')), true);
    await google.getByText(
      'Read Google Calendar events and Google Tasks with a due date. Orvane asks for read-only access, keeps the sign-in in your keyring and talks only to Google.',
      { exact: true },
    ).waitFor();

    const howto = google.locator('details.radar-howto');
    assert.equal(await howto.evaluate((details) => details.open), false, 'the help starts collapsed');
    assert.equal(await howto.locator(':scope > summary').textContent(), 'Where do I get a client ID?');
    await howto.locator(':scope > summary').click();
    const steps = await howto.locator(':scope > ol > li').allTextContents();
    assert.equal(steps.length, 4);
    assert.match(steps[0], /Google Cloud console.*console\.cloud\.google\.com.*Google Calendar API.*Google Tasks API/);
    assert.deepEqual(steps.slice(1), [
      'Under Google Auth Platform, set up the consent screen (External) and add yourself as a test user.',
      'Under Clients, create an OAuth client of type Desktop app.',
      'Copy its client ID and client secret here.',
    ]);

    const id = google.getByRole('textbox', { name: 'Client ID', exact: true });
    const secret = google.getByLabel('Client secret', { exact: true });
    const connect = google.getByRole('button', { name: 'Connect Google', exact: true });
    const hint = google.getByText('A Google client ID ends in .apps.googleusercontent.com.', { exact: true });
    assert.deepEqual(
      await id.evaluate((input) => [input.type, input.getAttribute('spellcheck'), input.getAttribute('autocomplete')]),
      ['text', 'false', 'off'],
    );
    assert.match(await id.getAttribute('placeholder'), /^[\w.-]+\.apps\.googleusercontent\.com$/);
    assert.deepEqual(await secret.evaluate((input) => [input.type, input.getAttribute('autocomplete')]), ['password', 'off']);
    assert.equal(await connect.isDisabled(), true, 'nothing typed');

    await secret.fill('s3cret');
    for (const text of ['abc', '123-abc.apps.googleusercontent.com.evil', 'my id.apps.googleusercontent.com', '.apps.googleusercontent.com']) {
      await id.fill(text);
      assert.equal(await id.getAttribute('aria-invalid'), 'true', `"${text}" is marked`);
      assert.equal(await hint.count(), 1, `"${text}": the hint`);
      assert.equal(
        await id.evaluate((input) => document.getElementById(input.getAttribute('aria-describedby'))?.textContent),
        'A Google client ID ends in .apps.googleusercontent.com.',
        `"${text}": described by the hint`,
      );
      assert.equal(await connect.isDisabled(), true, `"${text}": no connecting`);
    }
    for (const [text, secretText, enabled] of [
      ['   ', 's3cret', false],
      ['  123-abc.apps.googleusercontent.com  ', '   ', false],
      ['  123-abc.apps.googleusercontent.com  ', 's3cret', true],
    ]) {
      await id.fill(text);
      await secret.fill(secretText);
      assert.equal(await id.getAttribute('aria-invalid'), null, `"${text}" is not marked`);
      assert.equal(await hint.count(), 0);
      assert.equal(await connect.isDisabled(), !enabled, `"${text}" with "${secretText}"`);
    }

    await connect.click();
    const connected = google.locator('.radar-googleRow p');
    await connected.waitFor();
    assert.match(await connected.textContent(), /^Connected as you@gmail\.com\. /);
    assert.equal(await connected.locator('strong').textContent(), 'you@gmail.com');
    assert.equal(await google.getByRole('button', { name: 'Disconnect', exact: true }).isDisabled(), false);
    // Google's calendar and list join the others.
    await panelOf(page).getByRole('checkbox', { name: 'Team · Google · you@gmail.com', exact: true }).waitFor();
    await panelOf(page).getByRole('checkbox', { name: 'My Tasks · Google · you@gmail.com', exact: true }).waitFor();

    await openRadar(page);
    assert.equal(await asideOf(radarSection(page)).textContent(), 'CALENDAR + REMINDERS + GOOGLE');
    await pageShows(page, [
      'Return library books', 'Design review', 'Renew parking permit', 'Essay draft due', 'Team offsite planning',
      'Dentist appointment', 'Submit expense report', 'Conference registration closes', 'Quarterly review', 'Final exam',
    ]);
    const offsite = (await rowsOf(listIn(radarSection(page)))).find((row) => row.title === 'Team offsite planning');
    assert.deepEqual([offsite.source, offsite.label, offsite.date], ['Team · Event', '3 days', 'Sun 13 Dec, 11:00']);

    await openFeatures(page);
    const disconnect = google.getByRole('button', { name: 'Disconnect', exact: true });
    const asked = [];
    for (const answer of ['dismiss', 'accept']) {
      browser.expectDialog(async (dialog) => {
        asked.push([dialog.type(), dialog.message()]);
        await dialog[answer]();
      });
      await disconnect.click();
      await waitFor(() => asked.length > 0 && asked.length === (answer === 'dismiss' ? 1 : 2), { what: 'the question' });
      if (answer === 'dismiss') {
        await settle(page);
        assert.match(await connected.textContent(), /^Connected as you@gmail\.com\. /, 'No keeps the account');
      }
    }
    assert.deepEqual(asked, [
      ['confirm', 'Disconnect Google? Its events and tasks leave the radar.'],
      ['confirm', 'Disconnect Google? Its events and tasks leave the radar.'],
    ]);
    await connect.waitFor();
    assert.equal(await connected.count(), 0, 'Yes disconnects');
    assert.equal(await secret.inputValue(), '', 'the secret went when the account connected');

    await openRadar(page);
    assert.equal(await asideOf(radarSection(page)).textContent(), 'CALENDAR + REMINDERS · THIS PC');
    await pageShows(page, ALL_TITLES);
    browser.assertClean();
  });
});

// What each platform with a calendar store calls its machine, its calendars' account, and the
// Google form's words.
const STORE_PLATFORMS = [
  {
    platform: 'linux', machine: 'PC', aside: 'CALENDAR + REMINDERS · THIS PC', account: 'On This Computer',
    signIn: 'Read Google Calendar events and Google Tasks with a due date. Orvane asks for read-only access, keeps the sign-in in your keyring and talks only to Google.',
    // Its sentence after the account is its own; the account line is what matters here.
    connected: null,
  },
  {
    platform: 'mac', machine: 'Mac', aside: 'CALENDAR + REMINDERS · THIS MAC', account: 'iCloud',
    signIn: 'Read Google Calendar and Google Tasks directly, alongside iCloud. Orvane asks for read-only access, keeps the sign-in in your Keychain and talks only to Google.',
    connected: 'Connected as you@gmail.com. Its calendars and task lists are in the lists below, next to iCloud and the rest of macOS Calendar and Reminders.',
  },
];

for (const { platform, machine, aside, account, signIn, connected } of STORE_PLATFORMS) {
  test(`${platform}: the store's calendars on "${account}", the aside "${aside}" and the Google form's words`, async () => {
    await withDemo({ platform }, async (browser, page) => {
      await openRadar(page);
      assert.equal(await asideOf(radarSection(page)).textContent(), aside);
      await pageShows(page, ALL_TITLES);

      await openFeatures(page);
      const panel = panelOf(page);
      await panel.getByText('Calendar access is on, and so is Reminders.', { exact: true }).waitFor();
      const names = (legend) =>
        panel.getByRole('group', { name: legend, exact: true }).getByRole('checkbox')
          .evaluateAll((inputs) => inputs.map((input) => input.getAttribute('aria-label')));
      await panel.getByRole('checkbox', { name: `Home · ${account}` }).waitFor();
      assert.deepEqual(await names('Calendars'), ['Home', 'School', 'Work'].map((name) => `${name} · ${account}`));
      assert.deepEqual(await names('Reminder lists'), ['Errands', 'School'].map((name) => `${name} · ${account}`));
      await panel.getByRole('checkbox', { name: 'Include reminders and tasks with a due date', exact: true }).waitFor();

      const google = googleGroup(panel);
      await google.getByText(signIn, { exact: true }).waitFor();
      await google.getByRole('textbox', { name: 'Client ID' }).fill('123-abc.apps.googleusercontent.com');
      await google.getByLabel('Client secret').fill('s3cret');
      await google.getByRole('button', { name: 'Connect Google' }).click();
      const row = google.locator('.radar-googleRow p');
      await row.waitFor();
      if (connected !== null) assert.equal(await row.textContent(), connected);
      else assert.match(await row.textContent(), /^Connected as you@gmail\.com\. /);
      // Reminders off: no lists, and the page drops them.
      await panel.getByRole('checkbox', { name: 'Include reminders and tasks with a due date' }).uncheck();
      await saved(page, machine);
      assert.equal(await panel.getByRole('group', { name: 'Reminder lists' }).count(), 0);
      await panel.getByText('Calendar access is on.', { exact: true }).waitFor();
      await openRadar(page);
      assert.equal(await asideOf(radarSection(page)).textContent(), 'CALENDAR + REMINDERS + GOOGLE');
      await pageShows(page, [
        'Design review', 'Essay draft due', 'Team offsite planning', 'Dentist appointment',
        'Conference registration closes', 'Quarterly review', 'Final exam',
      ]);
      browser.assertClean();
    });
  });
}

test('windows: Google alone, its account on every list, and signing in again on the page itself', async () => {
  await withDemo({ platform: 'windows', viewport: { width: 1280, height: 800 } }, async (browser, page) => {
    const withGoogle = [
      'Return library books', 'Design review', 'Renew parking permit', 'Essay draft due', 'Team offsite planning',
      'Dentist appointment', 'Submit expense report', 'Conference registration closes', 'Quarterly review', 'Final exam',
    ];
    assert.deepEqual((await cardRows(page)).map((row) => row.title), withGoogle.slice(0, 3));

    await openRadar(page);
    const section = radarSection(page);
    assert.equal(await asideOf(section).textContent(), 'GOOGLE CALENDAR + TASKS');
    await pageShows(page, withGoogle);
    assert.equal(await section.locator('.notice').count(), 0, 'signed in: nothing to say');
    assert.equal(await googleGroup(section).count(), 0, 'signed in: no form on the page');

    await openFeatures(page);
    const panel = panelOf(page);
    const google = googleGroup(panel);
    assert.equal(
      await google.locator('.radar-googleRow p').textContent(),
      'Connected as you@gmail.com. Its calendars and task lists are in the lists below.',
    );
    const names = (legend) =>
      panel.getByRole('group', { name: legend, exact: true }).getByRole('checkbox')
        .evaluateAll((inputs) => inputs.map((input) => input.getAttribute('aria-label')));
    await panel.getByRole('checkbox', { name: 'Team · Google · you@gmail.com' }).waitFor();
    assert.deepEqual(await names('Calendars'), ['Home', 'School', 'Work', 'Team'].map((name) => `${name} · Google · you@gmail.com`));
    assert.deepEqual(await names('Task lists'), ['Errands', 'School', 'My Tasks'].map((name) => `${name} · Google · you@gmail.com`));
    await panel.getByRole('checkbox', { name: 'Include Google Tasks with a due date', exact: true }).waitFor();
    assert.equal(await panel.getByText(/^Calendar access is on/).count(), 0, 'no calendar store to speak of');

    browser.expectDialog((dialog) => dialog.accept());
    await google.getByRole('button', { name: 'Disconnect' }).click();
    await google.getByRole('button', { name: 'Connect Google' }).waitFor();
    await google.getByText(
      'Read Google Calendar events and Google Tasks with a due date. Orvane asks for read-only access, keeps the sign-in in Windows Credential Manager and talks only to Google.',
      { exact: true },
    ).waitFor();

    // Signed out: the cards say why, the room card is gone, and the page offers the form.
    await openToday(page);
    await deadlinesCard(page).getByText(
      'Deadline Radar reads Google Calendar and Google Tasks. Open Deadline Radar in the sidebar to sign in.',
      { exact: true },
    ).waitFor();
    await waitFor(async () => (await roomCard(page).locator('section').count()) === 0, { what: 'the room card to go' });
    assert.equal(await roomCard(page).isVisible(), false, 'the empty card takes no room');
    await openRadar(page);
    assert.equal(await asideOf(section).textContent(), 'GOOGLE CALENDAR + TASKS');
    assert.equal(await countOf(page).textContent(), '0 upcoming');
    assert.equal(
      await section.locator('.notice.warning[role="status"]').textContent(),
      'Deadline Radar reads Google Calendar and Google Tasks. Sign in with Google to see your upcoming events and tasks with a due date.',
    );
    assert.equal(await section.getByText('Nothing due. Enjoy it.').count(), 0, 'nothing readable, so nothing claimed');
    const form = googleGroup(section);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    mkdirSync(SHOTS, { recursive: true });
    for (const [width, height] of [[1280, 800], [480, 800]]) {
      await page.setViewportSize({ width, height });
      await page.mouse.move(0, 0);
      await settle(page);
      await page.screenshot({ path: join(SHOTS, `night-page-google-form-${width}x${height}.png`), fullPage: true });
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.ok(overflow <= 0, `the page with the form at ${width}×${height}: no horizontal overflow (${overflow} px)`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.mouse.move(0, 0);
    await settle(page);
    assert.deepEqual(contrastFailures(await controlContrasts(page)), [], 'the form on the page stands out');
    assert.deepEqual(await unnamedControls(page), []);
    await form.getByRole('textbox', { name: 'Client ID' }).fill('123-abc.apps.googleusercontent.com');
    await form.getByLabel('Client secret').fill('s3cret');
    await form.getByRole('button', { name: 'Connect Google' }).click();
    await pageShows(page, withGoogle);
    await waitFor(async () => (await googleGroup(section).count()) === 0, { what: 'the form to go' });
    assert.equal(await section.locator('.notice').count(), 0);
    browser.assertClean();
  });
});

test('windows: a user who reads Google alone still gets the room card (signed out, it goes)', async () => {
  await withDemo({ platform: 'windows' }, async (browser, page) => {
    await cardRows(page);
    const room = roomCard(page);
    await room.getByText(/^Room for ~\d+ focus blocks? before Design review at 13:00$/).waitFor();
    assert.equal(await room.isVisible(), true);
    browser.assertClean();
  });
});

test('pictures of the page, the cards and the options at 1280 and 480 wide, night and day: no overflow, every control named', async () => {
  await withDemo({ viewport: { width: 1280, height: 800 } }, async (browser, page) => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    mkdirSync(SHOTS, { recursive: true });
    for (const look of ['night', 'day']) {
      if (look === 'day') await switchToDay(page);
      const views = [
        ['page', () => openRadar(page), () => radarSection(page)],
        ['today', () => openToday(page), () => deadlinesCard(page)],
        ['settings', () => openFeatures(page), () => panelOf(page)],
      ];
      for (const [name, open, target] of views) {
        await open();
        if (name === 'settings') await panelOf(page).locator('details.radar-howto').evaluate((details) => {
          details.open = true;
        });
        for (const [width, height] of [[1280, 800], [480, 800]]) {
          await page.setViewportSize({ width, height });
          await page.mouse.move(0, 0);
          // The page whole from its top; a card or the options from their top, as the window
          // shows them.
          await target().evaluate((element, whole) => {
            if (whole) window.scrollTo(0, 0);
            else element.scrollIntoView({ block: 'start' });
          }, name === 'page');
          await settle(page);
          await page.screenshot({ path: join(SHOTS, `${look}-${name}-${width}x${height}.png`), fullPage: name === 'page' });
          const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
          assert.ok(overflow <= 0, `${look} ${name} ${width}×${height}: no horizontal overflow (${overflow} px)`);
          const inside = await target().evaluate((element) => element.scrollWidth - element.clientWidth);
          assert.ok(inside <= 0, `${look} ${name} ${width}×${height}: nothing wider than its box (${inside} px)`);
        }
        await page.setViewportSize({ width: 1280, height: 800 });
        assert.deepEqual(await unnamedControls(page), [], `${look} ${name}: every control has a name`);
      }
    }
    browser.assertClean();
  });
});
