// The extra countdowns in Settings → Features (support/features_page.mjs) and on Today: rows
// added, checked, moved, saved through set_preferences into the real binary's preferences.json
// and reverted; the limit of 12 with ids drawn without randomUUID;
// the "More countdowns" card in each of its states; and the card and editor in both looks.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { contrastFailures, controlContrasts } from './support/contrast.mjs';
import { serveDemo } from './support/demo.mjs';
import { openFeatures, openFeaturesDemo, openFeaturesOnOrvane } from './support/features_page.mjs';
import { invoke, waitFor } from './support/orvane.mjs';
import { REPO } from './support/policy.mjs';

const demo = serveDemo();
const SHOTS = process.env.ORVANE_SCREENSHOTS || join(REPO, 'build', 'screenshots');

/** Friday 24 April 2026, noon in Berlin. */
const NOON = new Date('2026-04-24T12:00:00+02:00');

const storedPreferences = (home) =>
  JSON.parse(readFileSync(join(home.data, 'app.orvane.desktop', 'preferences.json'), 'utf8'));

const editorOf = (page) => page.locator('[data-feature="extraCountdowns"] .feature-config');
const listOf = (page) => page.getByRole('list', { name: 'Extra countdowns' });
const button = (scope, name) => scope.getByRole('button', { name, exact: true });
const statusOf = (editor) => editor.getByRole('status');

/** The rows' titles as the fields hold them. */
const titles = (page) =>
  listOf(page).getByRole('listitem').evaluateAll((items) => items.map((item) => item.querySelector('input').value));

async function openToday(page) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: /Today/ }).click();
  await page.getByRole('heading', { level: 1, name: 'Here & now.' }).waitFor();
}

const cardOf = (page) => page.locator('.today-card[data-feature="extraCountdowns"]');

test('countdowns are added, checked, moved, saved into preferences.json and reverted', async (t) => {
  const writes = [];
  const { home, browser, page } = await openFeaturesOnOrvane(t, {
    time: NOON,
    onIpc: (command, body) => {
      if (command === 'set_preferences') writes.push(JSON.parse(body).preferences);
    },
  });
  const editor = editorOf(page);
  const list = listOf(page);
  assert.equal(await list.getByRole('listitem').count(), 0);
  assert.equal(await editor.getByText('0 / 12', { exact: true }).count(), 1);
  assert.equal(await button(editor, 'Save countdowns').isDisabled(), true, 'nothing to save');
  assert.equal(await button(editor, 'Revert').isDisabled(), true, 'nothing to revert');
  assert.equal(await statusOf(editor).textContent(), '');
  assert.equal(await cardOf(page).count(), 0, 'no card without countdowns');

  await button(editor, 'Add countdown').click();
  assert.equal(await list.getByLabel('Title of New countdown').inputValue(), 'New countdown');
  assert.equal(await list.getByLabel('Start date of New countdown').inputValue(), '2026-04-24');
  assert.equal(await list.getByLabel('End date of New countdown').inputValue(), '2026-05-24');
  assert.equal(await statusOf(editor).textContent(), 'Unsaved changes.');
  await list.getByLabel('Title of New countdown').fill('Trip');
  // The row's names follow its title.
  await list.getByRole('group', { name: 'Actions for Trip' }).waitFor();

  await button(editor, 'Add countdown').click();
  await list.getByLabel('Title of New countdown').fill('  Exam  ');
  await list.getByLabel('Start date of Exam').fill('2026-05-01');
  await list.getByLabel('End date of Exam').fill('2026-04-30');
  const alerts = () => list.getByRole('alert').allTextContents();
  assert.deepEqual(await alerts(), ['End date precedes start date']);
  assert.equal(await list.getByLabel('End date of Exam').getAttribute('min'), '2026-05-01', 'no end offered before the start');
  assert.equal(await button(editor, 'Save countdowns').isDisabled(), true, 'no save while a row is wrong');
  await list.getByLabel('End date of Exam').fill('2026-06-15');
  await list.getByLabel('Title of Exam').fill(' ');
  // A blank title is named first, and the row goes by its position.
  assert.deepEqual(await alerts(), ['Give this countdown a title.']);
  await list.getByLabel('Title of countdown 2').fill('  Exam  ');
  assert.deepEqual(await alerts(), []);

  assert.equal(await button(list, 'Move Trip up').isDisabled(), true, 'the first row cannot move up');
  assert.equal(await button(list, 'Move Exam down').isDisabled(), true, 'the last row cannot move down');
  await button(list, 'Move Exam up').click();
  assert.deepEqual(await titles(page), ['  Exam  ', 'Trip']);
  assert.equal(await editor.getByText('2 / 12', { exact: true }).count(), 1);

  const stored = storedPreferences(home);
  await button(editor, 'Save countdowns').click();
  await waitFor(() => writes.length === 1, { what: 'one set_preferences' });
  await waitFor(async () => (await statusOf(editor).textContent()) === 'Saved.', { what: '"Saved."' });
  const [written] = writes;
  const items = written.features.extraCountdowns.items;
  assert.deepEqual(items.map(({ title, startDate, endDate }) => [title, startDate, endDate]), [
    ['Exam', '2026-05-01', '2026-06-15'],
    ['Trip', '2026-04-24', '2026-05-24'],
  ], 'titles trimmed, in the order shown');
  // 127.0.0.1 is a secure context, so the ids come from randomUUID.
  for (const { id } of items) assert.match(id, /^c[0-9a-f]{12}$/);
  assert.notEqual(items[0].id, items[1].id);
  assert.deepEqual(
    { ...written, features: { ...written.features, extraCountdowns: { ...written.features.extraCountdowns, items: [] } } },
    stored,
    'nothing but the items changed',
  );
  assert.deepEqual(storedPreferences(home).features.extraCountdowns, { enabled: true, items }, 'preferences.json holds them');
  assert.deepEqual(await titles(page), ['Exam', 'Trip']);
  assert.equal(await button(editor, 'Save countdowns').isDisabled(), true);

  // Edits, then "Revert" puts the stored list back and sends nothing.
  await list.getByLabel('Title of Trip').fill('Trip!');
  assert.equal(await statusOf(editor).textContent(), 'Unsaved changes.', 'an edit clears "Saved."');
  await button(list, 'Remove Exam').click();
  assert.deepEqual(await titles(page), ['Trip!']);
  await button(editor, 'Revert').click();
  assert.deepEqual(await titles(page), ['Exam', 'Trip']);
  assert.equal(await statusOf(editor).textContent(), '');
  assert.equal(await button(editor, 'Revert').isDisabled(), true);
  assert.equal(writes.length, 1);

  await openToday(page);
  const card = cardOf(page);
  assert.equal(await card.locator('.section-head').innerText(), 'More countdowns\n2 TRACKED');
  assert.deepEqual(await card.getByRole('progressbar').evaluateAll((bars) => bars.map((b) => b.getAttribute('aria-label'))), [
    'Exam: 0% elapsed', 'Trip: 2% elapsed',
  ]);
  browser.assertClean();
});

test('twelve at most; without randomUUID the ids are drawn from random numbers', async (t) => {
  const writes = [];
  const { browser, page } = await openFeaturesOnOrvane(t, {
    time: NOON,
    onIpc: (command, body) => {
      if (command === 'set_preferences') writes.push(JSON.parse(body).preferences);
    },
  });
  // As in a web view that is not a secure context.
  await page.evaluate(() => {
    delete Crypto.prototype.randomUUID;
  });
  const editor = editorOf(page);
  for (let n = 1; n <= 12; n++) await button(editor, 'Add countdown').click();
  assert.equal(await listOf(page).getByRole('listitem').count(), 12);
  assert.equal(await editor.getByText('12 / 12', { exact: true }).count(), 1);
  assert.equal(await button(editor, 'Add countdown').isDisabled(), true);
  await button(editor, 'Save countdowns').click();
  await waitFor(() => writes.length === 1, { what: 'one set_preferences' });
  const ids = writes[0].features.extraCountdowns.items.map((item) => item.id);
  for (const id of ids) assert.match(id, /^c[0-9a-z]{8,12}$/);
  assert.equal(new Set(ids).size, 12, 'no id drawn twice');
  browser.assertClean();
});

/** Four countdowns around Friday 24 April, one in each state of the card. */
const STATES = [
  { id: 'launch', title: 'Launch', startDate: '2026-04-01', endDate: '2026-04-23' },
  { id: 'deadline', title: 'Deadline', startDate: '2026-04-15', endDate: '2026-04-24' },
  { id: 'holiday', title: 'Holiday', startDate: '2026-04-27', endDate: '2026-05-06' },
  { id: 'course', title: 'Course', startDate: '2026-04-20', endDate: '2026-04-29' },
];

test('"More countdowns" on Today: finished, last day, not started and running rows', async (t) => {
  const { browser, page } = await openFeaturesOnOrvane(t, {
    time: NOON,
    beforeBrowser: async (_home, orvane) => {
      const { preferences } = await invoke(orvane, 'get_snapshot');
      preferences.features.extraCountdowns.items = STATES;
      await invoke(orvane, 'set_preferences', { preferences });
    },
  });
  await openToday(page);
  const card = cardOf(page);
  // Every module is on: the card is in the second grid, after the modules.
  assert.equal(await page.locator('.today-extras .today-card[data-feature="extraCountdowns"]').count(), 1);
  assert.equal(await card.locator('.section-head').innerText(), 'More countdowns\n4 TRACKED');
  const rows = await card.locator('[role="progressbar"]').evaluateAll((bars) =>
    bars.map((bar) => ({
      label: bar.getAttribute('aria-label'),
      now: bar.getAttribute('aria-valuenow'),
      text: bar.parentElement.innerText.replace(/\s+/g, ' ').trim(),
    })),
  );
  assert.deepEqual(rows, [
    { label: 'Launch: 100% elapsed', now: '100', text: 'Launch Finished 100% elapsed 2026-04-01 → 2026-04-23' },
    { label: 'Deadline: 95% elapsed', now: '95', text: 'Deadline Last day 95% elapsed 2026-04-15 → 2026-04-24' },
    {
      label: 'Holiday: 0% elapsed', now: '0',
      text: 'Holiday Not started 0% elapsed starts in 3 days · 2026-04-27 → 2026-05-06',
    },
    { label: 'Course: 45% elapsed', now: '45', text: 'Course 5 days left 45% elapsed 2026-04-20 → 2026-04-29' },
  ]);
  // A full bar for the finished one, an empty one before the start: each fill as drawn, its share
  // of the track in per cent and where it starts from the track's left end, once any glide ends.
  const expected = [[100, 0], [95, 0], [0, 0], [45, 0]];
  let fills = [];
  await waitFor(async () => {
    fills = await card.locator('.progress > span').evaluateAll((spans) =>
      spans.map((span) => {
        const fill = span.getBoundingClientRect();
        const track = span.parentElement.getBoundingClientRect();
        return [Math.round((100 * fill.width) / track.width), Math.round(fill.left - track.left)];
      }),
    );
    return JSON.stringify(fills) === JSON.stringify(expected);
  }, { what: 'the drawn fills' }).catch(() => {});
  assert.deepEqual(fills, expected);
  browser.assertClean();
});

test('the card and the editor in both looks: pictures, no overflow, controls that stand out', async () => {
  const browser = await openFeaturesDemo(demo().origin, { time: NOON, viewport: { width: 1280, height: 800 } });
  try {
    const { page } = browser;
    const editor = editorOf(page);
    const list = listOf(page);
    for (const countdown of STATES) {
      await button(editor, 'Add countdown').click();
      await list.getByLabel('Title of New countdown').fill(countdown.title);
      await list.getByLabel(`Start date of ${countdown.title}`).fill(countdown.startDate);
      await list.getByLabel(`End date of ${countdown.title}`).fill(countdown.endDate);
    }
    await button(editor, 'Save countdowns').click();
    await waitFor(async () => (await statusOf(editor).textContent()) === 'Saved.', { what: '"Saved."' });
    // A row with a message, so the pictures show one; leaving Settings drops the draft.
    const rowWithMessage = async () => {
      await button(editor, 'Add countdown').click();
      await list.getByLabel('Title of New countdown').fill('');
      await list.getByRole('alert').waitFor();
    };
    await page.emulateMedia({ reducedMotion: 'reduce' });

    for (const look of ['night', 'day']) {
      if (look === 'day') {
        await page.getByRole('button', { name: 'Switch to day appearance' }).click();
        await page.getByRole('button', { name: 'Switch to night appearance' }).waitFor();
      }
      mkdirSync(join(SHOTS, look), { recursive: true });
      for (const view of ['Settings', 'Today']) {
        if (view === 'Today') await openToday(page);
        else await rowWithMessage();
        for (const [width, height] of [[1600, 1000], [1280, 800], [1000, 700], [780, 600], [590, 420]]) {
          await page.setViewportSize({ width, height });
          await page.mouse.move(0, 0);
          const target = view === 'Today' ? cardOf(page) : editor;
          await target.scrollIntoViewIfNeeded();
          await page.screenshot({ path: join(SHOTS, look, `extra-countdowns-${view.toLowerCase()}-${width}x${height}.png`), fullPage: true });
          const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
          assert.ok(overflow <= 0, `${look} ${view} ${width}×${height}: no horizontal overflow`);
        }
        await page.setViewportSize({ width: 1280, height: 800 });
        await page.mouse.move(0, 0);
        const controls = await controlContrasts(page);
        if (view === 'Settings') {
          for (const field of ['Title of Launch', 'Start date of Launch', 'End date of Course']) {
            assert.equal(controls.find((c) => c.label === field)?.rule, 'boundary', `${look}: "${field}" is checked`);
          }
        }
        assert.deepEqual(contrastFailures(controls).map((f) => `${look} ${view}: ${f}`), []);
      }
      // The bar's fill is the look's green.
      const fill = await cardOf(page).locator('.progress > span').first().evaluate((span) => getComputedStyle(span).backgroundColor);
      assert.equal(fill, look === 'night' ? 'rgb(57, 211, 83)' : 'rgb(24, 118, 75)', `${look}: the green of the look`);
      await openFeatures(page);
      await page.setViewportSize({ width: 1280, height: 800 });
    }
    browser.assertClean();
  } finally {
    await browser.close();
  }
});
