// The Habits view: ticks, subtasks and the heat map, on the real binary (every change in the
// data folder's files) and on the demo (the editor's problems, a past day, a refused write).

import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openDemoBrowser, serveDemo } from './support/demo.mjs';
import { openOrvanePage, waitFor } from './support/orvane.mjs';

const LOG = 'daily-log-Daily_Tasks.json';

/** Every data file's bytes, by name. */
function folderBytes(folder) {
  return Object.fromEntries(readdirSync(folder).sort().map((name) => [name, readFileSync(join(folder, name))]));
}

const withoutFiles = (files, ...names) => Object.fromEntries(Object.entries(files).filter(([name]) => !names.includes(name)));

async function openHabits(page) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: /Habits/ }).click();
  await page.getByRole('group', { name: 'Habit history' }).waitFor();
}

/** Orvane in a new home with a browser on its page, and the mutate bodies it sends. */
async function openDesktop(t) {
  const mutations = [];
  const { home, orvane, browser, page } = await openOrvanePage(t, {
    onIpc: (command, body) => {
      if (command === 'mutate') mutations.push(JSON.parse(body ?? 'null'));
    },
  });
  const today = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
  return { home, browser, page, mutations, today };
}

const fileText = (home, name) => {
  try {
    return readFileSync(join(home.dataFolder, name), 'utf8');
  } catch {
    return null;
  }
};

test('tick and untick from Habits: one mutate each, the daily log in the store’s form, nothing else', async (t) => {
  const { home, browser, page, mutations, today } = await openDesktop(t);
  await openHabits(page);
  const before = folderBytes(home.dataFolder);
  const box = page.getByRole('checkbox', { name: 'First habit' });
  assert.equal(await box.isChecked(), false);

  await box.click();
  await page.getByText('Saved.').waitFor();
  assert.deepEqual(mutations, [{ operation: { kind: 'set_task', date: today, task: 'First habit', done: true } }]);
  assert.deepEqual(Object.keys(mutations[0].operation), ['kind', 'date', 'task', 'done']);
  const ticked = `{\n  "${today}": [\n    "First habit"\n  ]\n}`;
  await waitFor(() => fileText(home, LOG) === ticked, { what: 'the ticked daily log' });
  assert.deepEqual(withoutFiles(folderBytes(home.dataFolder), LOG), withoutFiles(before, LOG));
  await waitFor(async () => (await box.isChecked()) === true, { what: 'the stored tick' });
  assert.equal(await page.locator('.section-aside .tag').first().textContent(), '1 / 1 DONE');

  await page.reload();
  await page.locator('.loading').waitFor({ state: 'detached' });
  await openHabits(page);
  assert.equal(await page.getByRole('checkbox', { name: 'First habit' }).isChecked(), true);

  await page.getByRole('checkbox', { name: 'First habit' }).click();
  await waitFor(() => mutations.length === 2, { what: 'the untick' });
  assert.deepEqual(mutations[1], { operation: { kind: 'set_task', date: today, task: 'First habit', done: false } });
  await waitFor(() => fileText(home, LOG) === `{\n  "${today}": []\n}`, { what: 'the unticked daily log' });
  assert.deepEqual(withoutFiles(folderBytes(home.dataFolder), LOG), withoutFiles(before, LOG));
  await waitFor(async () => (await page.getByRole('checkbox', { name: 'First habit' }).isChecked()) === false, {
    what: 'the stored untick',
  });
  assert.equal(mutations.length, 2);
  browser.assertClean();
});

test('add a subtask and tick it: the spaces file and the daily log hold it', async (t) => {
  const { home, browser, page, mutations, today } = await openDesktop(t);
  await openHabits(page);

  const open = page.getByRole('button', { name: 'Add subtasks to First habit' });
  assert.equal(await open.getAttribute('aria-expanded'), 'false');
  await open.click();
  assert.equal(await open.getAttribute('aria-expanded'), 'true');
  const input = page.getByRole('textbox', { name: 'New subtask for First habit' });
  assert.equal(await input.getAttribute('maxlength'), '117');
  assert.equal(await input.getAttribute('placeholder'), 'Add a subtask…');
  const add = page.getByRole('button', { name: 'Add', exact: true });
  assert.equal(await add.isDisabled(), true);
  await input.fill('  Stretch ');
  await add.click();
  await waitFor(async () => (await input.inputValue()) === '', { what: 'the input cleared after the write' });

  assert.equal(mutations.length, 1);
  assert.deepEqual(Object.keys(mutations[0].operation), ['kind', 'spaces']);
  assert.deepEqual(mutations[0].operation.spaces.main.subtasks, { 'First habit': ['Stretch'] });
  const spaces = JSON.parse(await waitFor(() => fileText(home, 'orvane-spaces.json'), { what: 'the spaces file' }));
  assert.deepEqual(spaces.main.subtasks, { 'First habit': ['Stretch'] });

  const toggle = page.getByRole('button', { name: 'Hide subtasks of First habit, 0 of 1 done' });
  await toggle.waitFor();
  await page.getByRole('checkbox', { name: 'Stretch' }).click();
  await waitFor(() => mutations.length === 2, { what: 'the subtask tick' });
  assert.deepEqual(mutations[1], {
    operation: { kind: 'set_subtask', date: today, task: 'First habit', subtask: 'Stretch', done: true },
  });
  const expected = `{\n  "${today}": [\n    "First habit › Stretch",\n    "First habit"\n  ]\n}`;
  await waitFor(() => fileText(home, LOG) === expected, { what: 'the subtask in the daily log' });
  assert.ok(readFileSync(join(home.dataFolder, LOG)).includes(Buffer.from('First habit \u203a Stretch', 'utf8')));
  await page.getByRole('button', { name: 'Hide subtasks of First habit, 1 of 1 done' }).waitFor();
  await waitFor(async () => page.getByRole('checkbox', { name: 'First habit' }).isChecked(), { what: 'the task ticked with it' });
  browser.assertClean();
});

test('a held write and a broken data file disable every writing control and send nothing', async (t) => {
  const { home, browser, page, mutations } = await openDesktop(t);
  await openHabits(page);
  await page.getByRole('button', { name: 'Add subtasks to First habit' }).click();
  const input = page.getByRole('textbox', { name: 'New subtask for First habit' });
  await input.fill('Stretch');
  const writers = () => [
    page.getByRole('checkbox', { name: 'First habit' }),
    page.getByRole('button', { name: 'Add', exact: true }),
  ];

  const held = [];
  await page.route('**/ipc/mutate', (route) => held.push(route));
  await page.getByRole('checkbox', { name: 'First habit' }).click();
  await waitFor(() => held.length === 1, { what: 'the held write' });
  for (const control of writers()) assert.equal(await control.isDisabled(), true);
  // The box shows the stored state while the write is out; opening editors is no write.
  assert.equal(await page.getByRole('checkbox', { name: 'First habit' }).isChecked(), false);
  assert.equal(await page.getByRole('button', { name: 'Add subtasks to First habit' }).isDisabled(), false);
  await page.getByRole('checkbox', { name: 'First habit' }).click({ force: true });
  assert.equal(mutations.length, 1);
  await held[0].continue();
  await page.getByText('Saved.').waitFor();
  await page.unroute('**/ipc/mutate');
  for (const control of writers()) await waitFor(async () => !(await control.isDisabled()), { what: 'enabled again' });
  assert.equal(await input.inputValue(), 'Stretch');

  writeFileSync(join(home.dataFolder, 'sleep-data.json'), '{"wakes": ');
  await page.getByRole('alert').filter({ hasText: 'sleep-data.json' }).waitFor();
  for (const control of writers()) assert.equal(await control.isDisabled(), true);
  await page.getByRole('checkbox', { name: 'First habit' }).click({ force: true });
  assert.equal(mutations.length, 1);
  browser.assertClean();
});

// ---- The demo ----

const demo = serveDemo();

async function openDemo(t, time) {
  const browser = await openDemoBrowser(demo().origin, { time });
  t.after(() => browser.close());
  await openHabits(browser.page);
  return browser;
}

test('demo: the subtask editor shows its problems; adding and removing write at once', async (t) => {
  const { page, assertClean } = await openDemo(t);
  await page.getByRole('button', { name: 'Add subtasks to Take a walk' }).click();
  const input = page.getByRole('textbox', { name: 'New subtask for Take a walk' });
  const add = page.getByRole('button', { name: 'Add', exact: true });
  const problem = page.getByRole('alert').filter({ hasText: /subtask|Too long/ });

  // "Take a walk" + " › " + 107 characters is 121.
  await input.fill('x'.repeat(107));
  await add.click();
  await problem.waitFor();
  assert.equal(await problem.textContent(), 'Too long: the task and subtask together must fit 120 characters.');
  assert.equal(await input.inputValue(), 'x'.repeat(107));

  await input.fill('Around the block');
  await add.click();
  const toggle = page.getByRole('button', { name: 'Hide subtasks of Take a walk, 0 of 1 done' });
  await toggle.waitFor();
  assert.equal(await problem.count(), 0);
  assert.equal(await input.inputValue(), '');
  await page.getByRole('checkbox', { name: 'Around the block' }).waitFor();

  await input.fill('Around the block');
  await add.click();
  await problem.waitFor();
  assert.equal(await problem.textContent(), 'That subtask already exists.');

  // Removing sends at once; the editor stays open with the add form.
  await page.getByRole('button', { name: 'Remove subtask Around the block' }).click();
  const empty = page.getByRole('button', { name: 'Add subtasks to Take a walk' });
  await empty.waitFor();
  assert.equal(await empty.getAttribute('aria-expanded'), 'true');
  assert.equal(await page.getByRole('checkbox', { name: 'Around the block' }).count(), 0);
  assertClean();
});

test('demo: a past day picked on the heat map is the day the checklist edits', async (t) => {
  const { page, assertClean } = await openDemo(t);
  const map = page.getByRole('group', { name: 'Habit history' });
  const editDay = page.getByLabel('Edit day');
  assert.equal(await editDay.inputValue(), '2026-04-24');
  assert.equal(await editDay.getAttribute('max'), '2026-04-24');
  // Future days are not buttons, and the map is one tab stop.
  assert.equal(await map.getByRole('button', { name: /^2026-04-25/ }).count(), 0);
  assert.equal(await map.locator('[tabindex="0"]').count(), 1);

  const day = map.getByRole('button', { name: /^2026-04-20: \d+ tasks done$/ });
  const before = Number(/: (\d+) tasks/.exec(await day.getAttribute('aria-label'))[1]);
  assert.equal(await day.getAttribute('title'), `2026-04-20 · ${before} done`);
  await day.click();
  assert.equal(await editDay.inputValue(), '2026-04-20');
  assert.equal(await page.locator('.section-aside .tag').first().textContent(), `${before} / 4 DONE`);

  // Untick the first done task of that day, or tick the first open one.
  const boxes = page.locator('.checklist').getByRole('checkbox');
  const first = boxes.first();
  const wasDone = await first.isChecked();
  await first.click();
  const after = before + (wasDone ? -1 : 1);
  await map.getByRole('button', { name: `2026-04-20: ${after} tasks done` }).waitFor();
  assert.equal(await first.isChecked(), !wasDone);
  assert.equal(await editDay.inputValue(), '2026-04-20');

  // Arrow keys: up is the day before, left a week earlier; a future day is no stop; Enter picks.
  const focusedLabel = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '');
  await map.getByRole('button', { name: /^2026-04-20:/ }).focus();
  await page.keyboard.press('ArrowUp');
  assert.match(await focusedLabel(), /^2026-04-19:/);
  await page.keyboard.press('ArrowRight');
  assert.match(await focusedLabel(), /^2026-04-19:/);
  await page.keyboard.press('ArrowLeft');
  assert.match(await focusedLabel(), /^2026-04-12:/);
  await page.keyboard.press('Enter');
  assert.equal(await editDay.inputValue(), '2026-04-12');
  assert.equal(await map.locator('[tabindex="0"]').getAttribute('aria-label').then((l) => l.slice(0, 10)), '2026-04-12');
  const picked = '2026-04-12';

  // A later date typed into the field is ignored.
  await editDay.fill('2026-05-01');
  assert.equal(await editDay.inputValue(), picked);
  assertClean();
});

test('demo: a refused tick shows the store’s answer and leaves the box as stored', async (t) => {
  // Opened just after midnight; then the machine's clock is set back into the evening before,
  // so the store takes the page's today for a future day.
  const { page, assertClean } = await openDemo(t, new Date('2026-04-25T00:00:30+02:00'));
  assert.equal(await page.getByLabel('Edit day').inputValue(), '2026-04-25');
  await page.clock.pauseAt(new Date('2026-04-25T00:00:40+02:00'));
  await page.clock.setSystemTime(new Date('2026-04-24T23:59:00+02:00'));

  const box = page.getByRole('checkbox', { name: 'Sketch a scene' });
  assert.equal(await box.isChecked(), false);
  await box.click();
  const error = page.getByRole('alert').filter({ hasText: 'Could not complete that.' });
  await error.waitFor();
  assert.match(await error.textContent(), /Future days cannot be edited\./);
  assert.equal(await box.isChecked(), false);
  assert.equal(await box.isDisabled(), false);
  assertClean();
});

test('demo: the countdown shows its days, its grid of labelled squares and its figures', async (t) => {
  const { page, assertClean } = await openDemo(t);
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: /Countdown/ }).click();
  const grid = page.getByRole('group', { name: 'Countdown days' });
  await grid.waitFor();
  // 1 October 2026 to 1 July 2027: 274 days in 40 columns, 6 of the 280 squares blank.
  assert.equal(await grid.getByRole('img').count(), 274);
  assert.equal(await grid.getByRole('button').count(), 0);
  const first = grid.getByRole('img', { name: '2026-10-01' });
  assert.equal(await first.getAttribute('title'), '2026-10-01');
  assert.equal(await grid.evaluate((g) => getComputedStyle(g).gridTemplateColumns.split(' ').length), 40);
  assert.equal(await page.locator('.countdown-head strong').textContent(), '433');
  assert.deepEqual(await page.locator('dl.stats dd').allTextContents(), ['0%', '0 / 274', '61']);
  // The terms as shown, in the case they are written in.
  assert.deepEqual(await page.getByRole('term').allInnerTexts(), ['Progress', 'Day', 'Weeks left']);
  assert.equal(await page.locator('.caption').first().textContent(), '2026-10-01 → 2027-07-01 · columns read top to bottom');
  assertClean();
});

test('demo: left open over midnight the edited day follows today; a picked day stays', async (t) => {
  const { page, assertClean } = await openDemo(t, new Date('2026-04-24T23:59:50+02:00'));
  const editDay = page.getByLabel('Edit day');
  assert.equal(await editDay.inputValue(), '2026-04-24');
  await page.clock.runFor(20_000);
  await waitFor(async () => (await editDay.inputValue()) === '2026-04-25', { what: 'the new day' });
  assert.equal(await editDay.getAttribute('max'), '2026-04-25');

  await page.getByRole('group', { name: 'Habit history' }).getByRole('button', { name: /^2026-04-23:/ }).click();
  await page.clock.fastForward(24 * 3_600_000);
  await waitFor(async () => (await editDay.getAttribute('max')) === '2026-04-26', { what: 'the next day' });
  assert.equal(await editDay.inputValue(), '2026-04-23');
  assertClean();
});
