// Insights: on the real binary over seeded history (dates relative to its today, so any hour
// and any ORVANE_E2E_ZONE do), with modules switched off; and on the demo with its clock and
// zone pinned: the chart's markup, the habit days, and no unnamed control in Chromium's
// accessibility tree, the open command palette included.

import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openDemoBrowser, serveDemo } from './support/demo.mjs';
import { invoke, openOrvanePage, waitFor } from './support/orvane.mjs';
import { unnamedControls } from './support/accessibility.mjs';
import { ZONE } from './support/zone.mjs';

const demo = serveDemo();

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** Today in the runs' zone, `days` calendar days on, as year-month-day. */
function dateIn(days = 0) {
  const [y, m, d] = new Intl.DateTimeFormat('en-CA', { timeZone: ZONE }).format(new Date()).split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + days)).toISOString().slice(0, 10);
}
const utc = (date) => new Date(`${date}T00:00:00Z`);
const weekday = (date) => WEEKDAYS[utc(date).getUTCDay()];
const dayMonth = (date) => `${utc(date).getUTCDate()} ${MONTHS[utc(date).getUTCMonth()]}`;

async function openView(page, name) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: new RegExp(name) }).click();
  await page.getByRole('heading', { level: 1, name }).waitFor();
}

const sectionOf = (page, title) => page.locator('section.section').filter({ has: page.getByRole('heading', { level: 2, name: title, exact: true }) });


// Focus minutes of this week (today − 6 to today) and the week before, oldest first.
const THIS_WEEK = [0, 40, 0, 92, 40, 0, 30];
const WEEK_BEFORE = [20, 0, 0, 46, 0, 0, 0];

/**
 * The history: the list "Read" and "Walk" (two make a day) from 20 days ago; focus minutes of
 * both weeks and of the days after ten nights four weeks back, five going to bed at 22:30 (one
 * hour of focus the next day) and five at 00:30 (half an hour); two wakes this week and one
 * the week before.
 */
async function seed(home, orvane) {
  const ledger = { state: null, days: {}, sessions: {}, baseline: {} };
  const focus = (date, minutes) => {
    ledger.baseline[date] = { count: Math.floor(minutes / 25), minutes };
  };
  THIS_WEEK.forEach((minutes, k) => minutes > 0 && focus(dateIn(k - 6), minutes));
  WEEK_BEFORE.forEach((minutes, k) => minutes > 0 && focus(dateIn(k - 13), minutes));
  const beds = {};
  for (let k = 0; k < 10; k++) {
    const night = dateIn(-30 + k);
    beds[night] = k % 2 === 0 ? 22 * 60 + 30 : 30;
    focus(dateIn(-29 + k), k % 2 === 0 ? 60 : 30);
  }
  ledger.days = structuredClone(ledger.baseline);
  writeFileSync(join(home.dataFolder, 'focus-timer.json'), JSON.stringify(ledger, null, 2));
  const wakes = { [dateIn(-1)]: 7 * 60, [dateIn(-2)]: 7 * 60 + 20, [dateIn(-8)]: 6 * 60 + 30 };
  writeFileSync(join(home.dataFolder, 'sleep-data.json'), JSON.stringify({ wakes, beds, plan: null }, null, 2));

  const mutate = (operation) => invoke(orvane, 'mutate', { operation });
  await mutate({ kind: 'rename_task', from: 'First habit', to: 'Read' });
  const { settings } = await invoke(orvane, 'get_snapshot');
  await mutate({
    kind: 'save_settings',
    settings: { ...settings, habits: { ...settings.habits, startDate: dateIn(-20), tasks: ['Read', 'Walk'], dayCompleteMin: 2 } },
  });
  // This week: two days complete, two half done; the week before: one complete of seven.
  const ticks = { [-6]: ['Read', 'Walk'], [-4]: ['Read'], [-3]: ['Read', 'Walk'], [-1]: ['Walk'], [-10]: ['Read', 'Walk'] };
  for (const [offset, tasks] of Object.entries(ticks)) {
    for (const task of tasks) await mutate({ kind: 'set_task', date: dateIn(Number(offset)), task, done: true });
  }
}

test('seeded history on the real binary: every section, and the sections follow the modules', async (t) => {
  const { page, orvane, browser } = await openOrvanePage(t, { beforeBrowser: seed });
  await openView(page, 'Insights');
  const week = Array.from({ length: 7 }, (_, k) => dateIn(k - 6));
  const before = Array.from({ length: 7 }, (_, k) => dateIn(k - 13));

  assert.equal(
    await page.getByText(/, compared with /).textContent(),
    `${dayMonth(week[0])} – ${dayMonth(week[6])}, compared with ${dayMonth(before[0])} – ${dayMonth(before[6])}`,
  );

  const focus = sectionOf(page, 'Focus');
  assert.equal(await focus.locator('.tag').textContent(), 'LAST 7 DAYS');
  const chart = focus.getByRole('img');
  assert.equal(
    await chart.getAttribute('aria-label'),
    `Focus minutes per day over the last 7 days: ${week.map((date, k) => `${weekday(date)} ${THIS_WEEK[k]}`).join(', ')}. ` +
      'Total 202 minutes; the previous 7 days totalled 66.',
  );
  assert.equal(await chart.getAttribute('viewBox'), '0 0 308 132');
  assert.deepEqual(
    await chart.locator('g > title').allTextContents(),
    week.map((date, k) => `${weekday(date)} ${dayMonth(date)}: ${THIS_WEEK[k]} min (a week earlier: ${WEEK_BEFORE[k]} min)`),
  );
  assert.equal(await focus.locator('.insights-big').textContent(), '3h 22m');
  assert.equal(await focus.locator('.insights-delta.insights-up').textContent(), '▲ 2h 16m vs previous 7 days (+206%)');
  assert.deepEqual(await focus.getByRole('listitem').allTextContents(), [
    'Previous 7 days: 1h 6m', 'Average per day: 29m', `Best day: ${weekday(week[3])} · 1h 32m`,
  ]);

  const habits = sectionOf(page, 'Habits');
  const done = [2, 0, 1, 2, 0, 1, 0];
  const days = habits.getByRole('group');
  assert.equal(
    await days.getAttribute('aria-label'),
    'Habit completion per day over the last 7 days: ' +
      week.map((date, k) => `${weekday(date)} ${done[k]} of 2${done[k] === 2 ? ', complete' : ''}`).join('; ') + '.',
  );
  assert.deepEqual(
    await days.locator('.insights-day').evaluateAll((columns) =>
      columns.map((c) => [c.title, c.querySelector('.insights-fill').style.height, c.classList.contains('insights-complete')])),
    week.map((date, k) => [`${weekday(date)} ${dayMonth(date)}: ${done[k]} of 2 tasks`, `${done[k] * 50}%`, done[k] === 2]),
  );
  const stats = await habits.locator('.stats > div').evaluateAll((pairs) =>
    pairs.map((pair) => [pair.querySelector('dt').textContent, pair.querySelector('dd').textContent]));
  // 2 of 7 against 1 of 7: 29 − 14 = +14 points.
  assert.deepEqual(stats, [
    ['Completed days', '2 / 7'], ['Completion rate', '29% +14 pts'], ['Current streak', '0d'], ['Best streak', '1d'],
  ]);

  const rhythm = sectionOf(page, 'Sleep rhythm');
  assert.deepEqual(await rhythm.locator('.insights-metric').evaluateAll((metrics) => metrics.map((m) => m.innerText.split('\n'))), [
    ['AVERAGE WAKE', '07:10', 'Consistency ±10 min', '40m later than the previous week'],
    ['AVERAGE BED', '—', 'Consistency —', 'No earlier week to compare'],
  ]);

  const relation = sectionOf(page, 'Sleep and focus');
  assert.equal(await relation.locator('.tag').textContent(), 'LAST 8 WEEKS');
  assert.deepEqual(await relation.locator('.insights-metric').evaluateAll((metrics) => metrics.map((m) => m.innerText.split('\n'))), [
    ['AFTER AN EARLIER BEDTIME', '1h', 'average focus · 5 days'],
    ['AFTER A LATER BEDTIME', '30m', 'average focus · 5 days'],
  ]);
  assert.equal(
    await relation.locator('.insights-sentence').textContent(),
    'Your usual bedtime is 23:30. On the day after going to bed earlier, you focused 30m more on average.',
  );

  // Sections of switched-off modules go; with focus, habits and sleep off, one sentence stays.
  const { preferences } = await invoke(orvane, 'get_snapshot');
  const switched = (change) => invoke(orvane, 'set_preferences', { preferences: { ...preferences, features: { ...preferences.features, ...change } } });
  const titles = () => page.locator('.workspace section.section h2').allTextContents();
  await switched({ sleep: false });
  await waitFor(async () => (await titles()).join() === 'Focus,Habits', { what: 'Focus and Habits alone' });
  await switched({ focus: false, sleep: true });
  await waitFor(async () => (await titles()).join() === 'Habits,Sleep rhythm', { what: 'Habits and Sleep rhythm alone' });
  await switched({ focus: false, habits: false, sleep: false });
  await page.getByText(
    'Every module is switched off, so there is nothing to review. Turn some back on in Settings → Features; your data is kept.',
  ).waitFor();
  assert.deepEqual(await titles(), []);
  browser.assertClean();
});

test('demo: the chart and habit days as marked up, and no unnamed control in Insights or the open palette', async () => {
  const browser = await openDemoBrowser(demo().origin);
  try {
    const { page } = browser;
    await openView(page, 'Insights');
    assert.equal(await page.getByText(/, compared with /).textContent(), '18 Apr – 24 Apr, compared with 11 Apr – 17 Apr');
    const chart = page.getByRole('img', { name: /^Focus minutes per day/ });
    assert.equal(
      await chart.getAttribute('aria-label'),
      'Focus minutes per day over the last 7 days: Sat 0, Sun 0, Mon 0, Tue 0, Wed 0, Thu 0, Fri 85. ' +
        'Total 85 minutes; the previous 7 days totalled 0.',
    );
    // Only today has minutes: its bar, 92 units high, outlined as today's; no ghost bars.
    const bars = await chart.evaluate((svg) => ({
      axis: [...svg.querySelectorAll('line')].map((l) => ['x1', 'x2', 'y1', 'y2'].map((a) => l.getAttribute(a)).join(' ')),
      groups: svg.querySelectorAll(':scope > g').length,
      rects: [...svg.querySelectorAll('rect')].map((r) => [r.getAttribute('class'), ...['x', 'y', 'width', 'height', 'rx'].map((a) => r.getAttribute(a))]),
      values: [...svg.querySelectorAll('.insights-value')].map((v) => [v.textContent, v.getAttribute('y')]),
      labels: [...svg.querySelectorAll('.insights-label')].map((l) => `${l.textContent}@${l.getAttribute('x')},${l.getAttribute('y')}`),
    }));
    assert.deepEqual(bars, {
      axis: ['0 308 110 110'],
      groups: 7,
      rects: [['insights-barToday', '273', '18', '26', '92', '3']],
      values: [['85', '13']],
      labels: ['Sat@22,126', 'Sun@66,126', 'Mon@110,126', 'Tue@154,126', 'Wed@198,126', 'Thu@242,126', 'Fri@286,126'],
    });
    assert.equal(await page.locator('.insights-delta').getAttribute('class'), 'insights-delta insights-up');
    // The sample's list starts later in the year: no day is tracked yet.
    const group = page.getByRole('group', { name: /^Habit completion per day/ });
    assert.equal(
      await group.getAttribute('aria-label'),
      'Habit completion per day over the last 7 days: Sat not tracked; Sun not tracked; Mon not tracked; ' +
        'Tue not tracked; Wed not tracked; Thu not tracked; Fri not tracked.',
    );
    assert.equal(await group.locator('.insights-day.insights-untracked > .insights-track > .insights-fill').count(), 7);

    assert.deepEqual(await unnamedControls(page), [], 'Insights');
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Command palette' });
    await palette.waitFor();
    await palette.getByRole('combobox', { name: 'Search commands' }).fill('o');
    assert.ok((await palette.getByRole('option').count()) > 5);
    assert.equal(await palette.getByRole('listbox', { name: 'Commands' }).count(), 1);
    assert.deepEqual(await unnamedControls(page), [], 'the open palette');
    browser.assertClean();
  } finally {
    await browser.close();
  }
});
