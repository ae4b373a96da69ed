// Spaces on the real binary: created, refused, at the limit of 13, ticked, focused, edited,
// removed and created again with their history, every write checked as the body the page sends
// and as the files the store keeps; and on the demo, the Overview across a local midnight. Every
// control is found by role and name, and none in these views goes without a name.

import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openDemoBrowser, serveDemo } from './support/demo.mjs';
import { invoke, openOrvanePage, waitFor, wokeAnHourAgo } from './support/orvane.mjs';
import { unnamedControls } from './support/accessibility.mjs';
import { ZONE } from './support/zone.mjs';

const MINUTE = 60_000;
const SPACES_FILE = 'orvane-spaces.json';

const demo = serveDemo();

/** Orvane in a new home, seeded when asked, a browser on its page, and every write it sends. */
async function openDesktop(t, seed = async () => {}) {
  const writes = [];
  const opened = await openOrvanePage(t, {
    beforeBrowser: async (home, orvane) => {
      await invoke(orvane, 'get_snapshot');
      await wokeAnHourAgo(orvane);
      await seed(home, orvane);
    },
    onIpc: (command, body) => {
      if (command === 'mutate') writes.push(JSON.parse(body).operation);
      if (command === 'set_preferences') writes.push({ preferences: JSON.parse(body).preferences });
    },
  });
  return { ...opened, writes };
}

const dateIn = (at) => new Intl.DateTimeFormat('en-CA', { timeZone: ZONE }).format(new Date(at));
/** The local date `n` days before the instant's, by the calendar. */
function daysBefore(date, n) {
  const d = new Date(`${date}T12:00:00Z`);
  d.setUTCDate(d.getUTCDate() - n);
  return d.toISOString().slice(0, 10);
}

/** A further space as the page makes one. */
function spaceRecord(id, name, startDate, change = {}) {
  return {
    id,
    name,
    color: '#ff9f43',
    habits: {
      title: `${name} tasks`, logId: `Space_${id.replace(/-/g, '_')}`, startDate, endDate: '',
      tasks: ['First task'], archivedTasks: [], dayCompleteMin: 1,
    },
    subtasks: {},
    countdowns: [],
    ...change,
  };
}

async function seedSpaces(orvane, spaces) {
  const { spaces: file } = await invoke(orvane, 'get_snapshot');
  await invoke(orvane, 'mutate', { operation: { kind: 'save_spaces', spaces: { ...file, spaces } } });
}

function readStored(home, name) {
  return JSON.parse(readFileSync(join(home.dataFolder, name), 'utf8'));
}

const nav = (page) => page.getByRole('navigation', { name: 'Modules' });

/** Opens a view by its sidebar label, exactly. */
async function openView(page, label) {
  await nav(page).getByRole('button').filter({ has: page.locator('.nav-label', { hasText: new RegExp(`^${label}$`) }) }).click();
  await page.getByRole('heading', { level: 1, name: label, exact: true }).waitFor();
}

const button = (scope, name) => scope.getByRole('button', { name, exact: true });
const overview = (page) => page.getByRole('group', { name: 'All spaces today' });
const card = (page, name) => page.getByRole('article', { name, exact: true });

async function lastWrite(writes, count) {
  await waitFor(() => writes.length >= count, { what: `write number ${count}` });
  assert.equal(writes.length, count, 'one write per action');
  return writes[count - 1];
}

/** Answers the page's own confirmation, checking its question. */
async function answer(page, question, yes = true) {
  const dialog = page.getByRole('alertdialog');
  await dialog.getByText(question, { exact: true }).waitFor();
  await button(dialog, yes ? 'Confirm' : 'Cancel').click();
  await dialog.waitFor({ state: 'detached' });
}


/** Opens the space's editor, a section closed at first (and open again once left open). */
async function openEditor(page, name) {
  const editor = page.locator('details').filter({ has: page.locator('summary', { hasText: `Edit ${name}` }) });
  await editor.waitFor();
  if (!(await editor.evaluate((details) => details.open))) await editor.locator('summary').click();
  await page.getByRole('button', { name: 'Reset draft' }).waitFor();
}

test('spaces are created on free ids and log ids, a repeat in other case is refused, and 13 / 13 closes the form', async (t) => {
  // The main list's log is the log id a space named Work would take.
  const { home, browser, page, writes } = await openDesktop(t, async (h, orvane) => {
    const path = join(h.dataFolder, 'orvane-settings.json');
    const settings = JSON.parse(readFileSync(path, 'utf8'));
    settings.habits.logId = 'Space_work';
    writeFileSync(path, JSON.stringify(settings, null, 2));
    const start = dateIn(Date.now());
    await seedSpaces(orvane, Array.from({ length: 10 }, (_, i) => spaceRecord(`s${i + 1}`, `S${i + 1}`, start)));
  });
  await openView(page, 'Overview');
  const totals = overview(page);
  assert.match(await totals.textContent(), /Spaces11$/);
  assert.equal(await page.getByRole('article').count(), 11);
  assert.equal(await card(page, 'Personal').getAttribute('data-space'), 'main');
  assert.equal(await page.getByText('11 / 13', { exact: true }).count(), 1);
  assert.equal(
    await page.getByText('A space has its own task list, history, countdowns and focus time. Sleep stays shared. Spaces live in your data folder, so a computer that shares it sees them too.', { exact: true }).count(),
    1,
  );

  const name = page.getByRole('textbox', { name: 'Name', exact: true }).first();
  const create = button(page, 'Create space +');
  assert.equal(await name.getAttribute('maxlength'), '60');
  assert.equal(await name.getAttribute('placeholder'), 'Work');
  assert.equal(await create.isDisabled(), true, 'nothing to create yet');

  // A repeat in other letter case: the message, and nothing sent.
  await name.fill('  s3 ');
  await create.click();
  assert.equal(await page.getByRole('alert').filter({ hasText: 'A space with that name already exists.' }).count(), 1);
  assert.equal(writes.length, 0);
  assert.equal(await name.inputValue(), '  s3 ');

  await name.fill(' Work ');
  await create.click();
  const created = await lastWrite(writes, 1);
  await page.getByRole('heading', { level: 1, name: 'Work', exact: true }).waitFor();
  const stored = readStored(home, SPACES_FILE);
  assert.deepEqual(Object.keys(created), ['kind', 'spaces']);
  assert.deepEqual(Object.keys(created.spaces), ['version', 'main', 'spaces', 'focus']);
  const made = created.spaces.spaces.at(-1);
  assert.deepEqual(Object.keys(made).sort(), ['color', 'countdowns', 'habits', 'id', 'name', 'subtasks']);
  assert.deepEqual(made, {
    id: 'work', name: 'Work', color: made.color,
    habits: {
      title: 'Work tasks', logId: 'Space_work_2', startDate: dateIn(Date.now()), endDate: '', tasks: ['First task'],
      archivedTasks: [], dayCompleteMin: 1,
    },
    subtasks: {}, countdowns: [],
  });
  assert.match(made.color, /^#[0-9a-f]{6}$/);
  assert.deepEqual(stored.spaces.at(-1), made);
  assert.equal(stored.spaces.length, 11);
  assert.equal(await page.locator('.workspace[data-view="space:work"] [data-space="work"]').count(), 1);

  await openView(page, 'Overview');
  assert.equal(await page.getByText('12 / 13', { exact: true }).count(), 1);
  await name.fill('Study');
  await create.click();
  await lastWrite(writes, 2);
  await page.getByRole('heading', { level: 1, name: 'Study', exact: true }).waitFor();
  await openView(page, 'Overview');
  assert.equal(await page.getByText('13 / 13', { exact: true }).count(), 1);
  assert.equal(await name.isDisabled(), true);
  assert.equal(await create.isDisabled(), true);
  assert.equal(await page.getByRole('article').count(), 13);
  assert.match(await totals.textContent(), /Spaces13$/);
  assert.equal(await name.inputValue(), '', 'the field is cleared after each success');
  assert.deepEqual(await unnamedControls(page), []);
  browser.assertClean();
});

test('a space is ticked and focused: its writes carry the space, and its card, page and others follow the timer', async (t) => {
  const { home, browser, page, writes } = await openDesktop(t, async (h, orvane) => {
    const today = dateIn(Date.now());
    await seedSpaces(orvane, [
      spaceRecord('work', 'Work', daysBefore(today, 3), {
        habits: { ...spaceRecord('work', 'Work', today).habits, startDate: daysBefore(today, 3), tasks: ['Plan', 'Ship'], dayCompleteMin: 2 },
      }),
      spaceRecord('study', 'Study', today, { color: '#b392f0' }),
    ]);
    // A 25-minute session of Work, ended a minute ago and not yet counted.
    const end = Date.now() - MINUTE;
    const start = end - 25 * MINUTE;
    const timerPath = join(h.dataFolder, 'focus-timer.json');
    writeFileSync(timerPath, JSON.stringify({ ...JSON.parse(readFileSync(timerPath, 'utf8')), state: { type: 'focus', minutes: 25, start, end } }, null, 2));
    const spacesPath = join(h.dataFolder, SPACES_FILE);
    const file = JSON.parse(readFileSync(spacesPath, 'utf8'));
    writeFileSync(spacesPath, JSON.stringify({ ...file, focus: { [String(start)]: { space: 'work' } } }, null, 2));
    h.ended = end;
  });
  const today = await page.evaluate(() => new Intl.DateTimeFormat('en-CA').format(new Date()));
  const endedToday = dateIn(home.ended) === today;
  // The ended session is settled (by the page, unless the shell was first); its minutes are Work's.
  await openView(page, 'Overview');
  const work = card(page, 'Work');
  await work.getByText(`${endedToday ? '25m' : '0m'} · 25m/wk`, { exact: true }).waitFor();
  assert.ok(writes.every((write) => write.kind === 'settle_timer') && writes.length <= 1, JSON.stringify(writes));
  writes.length = 0;
  assert.equal(await work.getAttribute('data-space'), 'work');
  assert.match(await work.getAttribute('style'), /--space: ?#ff9f43/);
  const bar = work.getByRole('progressbar', { name: 'Work: 0 of 2 tasks done today' });
  assert.equal(await bar.getAttribute('aria-valuenow'), '0');
  await button(work, 'Open Work →').click();
  await page.getByRole('heading', { level: 1, name: 'Work', exact: true }).waitFor();
  const root = page.locator('.workspace > [data-space="work"]');
  assert.match(await root.getAttribute('style'), /--space: ?#ff9f43/);

  // A tick on the space's own list.
  await page.getByRole('checkbox', { name: 'Ship' }).click();
  assert.deepEqual(await lastWrite(writes, 1), { kind: 'set_task', date: today, task: 'Ship', done: true, space: 'work' });
  await waitFor(() => existsSync(join(home.dataFolder, 'daily-log-Space_work.json')), { what: 'the space log' });
  assert.deepEqual(readStored(home, 'daily-log-Space_work.json'), { [today]: ['Ship'] });

  // Focus, with a linked task.
  const focus = page.locator('section').filter({ has: page.getByRole('heading', { name: 'Work focus' }) });
  assert.equal(await focus.locator('.section-aside .tag').textContent(), 'READY');
  assert.equal(await focus.getByText(`Today ${endedToday ? '25m' : '0m'}`, { exact: true }).count(), 1);
  assert.equal(await focus.getByText('Last 7 days 25m', { exact: true }).count(), 1);
  const link = focus.getByRole('combobox', { name: 'Link a task' });
  assert.deepEqual(await link.locator('option').allTextContents(), ['No task tag', 'Plan', 'Ship']);
  await link.selectOption('Plan');
  const presets = focus.getByRole('group', { name: 'Focus' });
  assert.deepEqual(await presets.getByRole('button').allTextContents(), ['25 min', '50 min']);
  await button(presets, '50 min').click();
  assert.deepEqual(await lastWrite(writes, 2), { kind: 'start_timer', timerType: 'focus', minutes: 50, space: 'work', task: 'Plan' });
  assert.equal(JSON.stringify(writes[1]), '{"kind":"start_timer","timerType":"focus","minutes":50,"space":"work","task":"Plan"}');
  await focus.getByRole('timer', { name: 'Time remaining' }).waitFor();
  assert.equal(await focus.locator('.section-aside .tag.green').textContent(), 'IN PROGRESS');
  const links = readStored(home, SPACES_FILE).focus;
  assert.deepEqual(Object.values(links), [{ space: 'work' }, { space: 'work', task: 'Plan' }]);

  // Another space's page and the Overview see whose timer runs.
  await openView(page, 'Study');
  const studyFocus = page.locator('section').filter({ has: page.getByRole('heading', { name: 'Study focus' }) });
  await studyFocus.getByText('A focus session is running in Work. One timer runs at a time; stop it on the Focus page first.', { exact: true }).waitFor();
  assert.equal(await studyFocus.locator('.section-aside .tag').textContent(), 'TIMER BUSY');
  assert.equal(await studyFocus.getByRole('button').count(), 0);
  await openView(page, 'Overview');
  assert.equal(await card(page, 'Work').getByText('FOCUSING', { exact: true }).count(), 1);
  assert.equal(await page.getByText('FOCUSING', { exact: true }).count(), 1);
  await card(page, 'Work').getByRole('progressbar', { name: 'Work: 1 of 2 tasks done today' }).waitFor();
  assert.deepEqual(await unnamedControls(page), []);

  await openView(page, 'Work');
  await button(page, 'Stop & count whole minutes ■').click();
  assert.deepEqual(await lastWrite(writes, 3), { kind: 'stop_timer' });
  await page.getByRole('status').filter({ hasText: 'Less than a minute, so nothing was counted.' }).waitFor();
  assert.equal(await focus.locator('.section-aside .tag').textContent(), 'READY');
  assert.deepEqual(await unnamedControls(page), []);
  browser.assertClean();
});

test('a space is edited, its tasks renamed, added and archived, then removed and created again with its history', async (t) => {
  const { home, orvane, browser, page, writes } = await openDesktop(t, async (_h, o) => {
    const today = dateIn(Date.now());
    await seedSpaces(o, [spaceRecord('work', 'Work', daysBefore(today, 5))]);
    await invoke(o, 'mutate', {
      operation: { kind: 'set_task', date: daysBefore(today, 1), task: 'First task', done: true, space: 'work' },
    });
  });
  const today = await page.evaluate(() => new Intl.DateTimeFormat('en-CA').format(new Date()));
  const yesterday = daysBefore(today, 1);
  await openView(page, 'Work');
  await openEditor(page, 'Work');
  const save = button(page, 'Save Work ↗');
  const reset = button(page, 'Reset draft');
  const addTask = button(page, 'Add task +');
  assert.equal(await save.isDisabled(), true, 'nothing to save');
  assert.equal(await reset.isDisabled(), true);
  assert.equal(await addTask.isDisabled(), false);
  assert.equal(await page.getByText('No countdowns yet. Add a deadline below, under “Edit space”.', { exact: true }).count(), 1);

  // Fields carry their limits; editing any of them holds the task manager until saved or reset.
  const listTitle = page.getByRole('textbox', { name: 'List title' });
  assert.equal(await listTitle.getAttribute('maxlength'), '120');
  const completes = page.getByRole('spinbutton', { name: 'Tasks that complete a day' });
  assert.deepEqual([await completes.getAttribute('min'), await completes.getAttribute('max')], ['1', '1']);
  await listTitle.fill('Client work');
  assert.equal(await addTask.isDisabled(), true, 'the task manager waits for the draft');
  await page.getByText('Save or reset the draft above before managing tasks.', { exact: true }).waitFor();
  await reset.click();
  assert.equal(await listTitle.inputValue(), 'Work tasks');
  assert.equal(await addTask.isDisabled(), false);

  // Countdowns: an emptied title renames the row's fields and is refused.
  const add = button(page, 'Add countdown');
  await add.click();
  await add.click();
  await page.getByRole('textbox', { name: 'Title of countdown 1' }).fill('Launch');
  const second = page.getByRole('textbox', { name: 'Title of countdown 2' });
  assert.equal(await second.inputValue(), 'Deadline');
  await second.fill('');
  await page.getByLabel('Start of countdown 2', { exact: true }).waitFor();
  await page.getByLabel('End of countdown 2', { exact: true }).waitFor();
  const editorAlert = page.locator('details').getByRole('alert');
  assert.equal(await editorAlert.textContent(), 'Name cannot be empty');
  assert.equal(await save.isDisabled(), true);
  await button(page, 'Remove countdown 2').click();
  await page.getByLabel('End of Launch', { exact: true }).fill(daysBefore(today, -10));
  await page.getByRole('textbox', { name: 'Name', exact: true }).fill('Deep Work');
  await page.getByLabel('Colour', { exact: true }).fill('#112233');
  assert.equal(writes.length, 0, 'nothing is sent while editing');
  await save.click();
  const saved = await lastWrite(writes, 1);
  assert.equal(saved.kind, 'save_spaces');
  assert.deepEqual(saved.spaces.spaces, [{
    ...spaceRecord('work', 'Work', daysBefore(today, 5)),
    name: 'Deep Work',
    color: '#112233',
    countdowns: [{ id: 'c1', title: 'Launch', startDate: today, endDate: daysBefore(today, -10) }],
  }]);
  await page.getByRole('heading', { level: 1, name: 'Deep Work', exact: true }).waitFor();
  assert.deepEqual(readStored(home, SPACES_FILE).spaces, saved.spaces.spaces);
  // Started today: the bar fills through the day.
  await page.getByRole('progressbar', { name: /^Launch: \d% elapsed$/ }).waitFor();
  assert.equal(await page.getByText('10 days left', { exact: true }).count(), 1);
  assert.equal(await page.getByText('1 TRACKED', { exact: true }).count(), 1);

  // Tasks: a rename keeps history, a new task, a refused repeat, an archive.
  const row = page.getByRole('group', { name: 'First task', exact: true });
  const rename = button(row, 'Rename…');
  assert.equal(await rename.isDisabled(), true);
  assert.equal(await button(row, 'Archive…').isDisabled(), true, 'the only task stays');
  await row.getByRole('textbox', { name: 'New name for First task' }).fill(' Read ');
  await rename.click();
  await answer(page, 'Rename “First task” to “Read” across all of Deep Work\'s history?');
  assert.equal(JSON.stringify(await lastWrite(writes, 2)), '{"kind":"rename_task","from":"First task","to":"Read","space":"work"}');
  await page.getByRole('group', { name: 'Read', exact: true }).waitFor();
  assert.deepEqual(readStored(home, 'daily-log-Space_work.json'), { [yesterday]: ['Read'] });

  const newTask = page.getByRole('textbox', { name: 'New task' });
  assert.equal(await newTask.getAttribute('maxlength'), '120');
  await newTask.fill('Write');
  await addTask.click();
  const grown = await lastWrite(writes, 3);
  assert.deepEqual(grown.spaces.spaces[0].habits.tasks, ['Read', 'Write']);
  await waitFor(async () => (await newTask.inputValue()) === '', { what: 'the new task field cleared' });
  await newTask.fill('Read');
  await addTask.click();
  assert.equal(await editorAlert.textContent(), 'Choose a new, unique task name.');
  assert.equal(writes.length, 3);

  await button(page.getByRole('group', { name: 'Write', exact: true }), 'Archive…').click();
  await answer(page, 'Archive “Write”? History is kept, but it will no longer count toward Deep Work\'s days.');
  assert.equal(JSON.stringify(await lastWrite(writes, 4)), '{"kind":"archive_task","task":"Write","space":"work"}');
  await page.getByText('Archived, history preserved: Write', { exact: true }).first().waitFor();
  assert.deepEqual(readStored(home, SPACES_FILE).spaces[0].habits.archivedTasks, ['Write']);
  assert.deepEqual(await unnamedControls(page), []);

  // Removal: a question naming the file that stays, then the Overview.
  await button(page, 'Remove space…').click();
  await answer(page, 'Remove the Deep Work space? Its history file (daily-log-Space_work.json) stays in your folder, and creating a space with the same name brings it back.', false);
  assert.equal(writes.length, 4, 'a declined removal sends nothing');
  await button(page, 'Remove space…').click();
  await answer(page, 'Remove the Deep Work space? Its history file (daily-log-Space_work.json) stays in your folder, and creating a space with the same name brings it back.');
  const removed = await lastWrite(writes, 5);
  assert.deepEqual(removed.spaces.spaces, []);
  await page.getByRole('heading', { level: 1, name: 'Overview', exact: true }).waitFor();
  assert.equal(await card(page, 'Deep Work').count(), 0);
  assert.deepEqual(readStored(home, SPACES_FILE).spaces, []);
  assert.ok(existsSync(join(home.dataFolder, 'daily-log-Space_work.json')), 'the history file stays');

  // The same name (in the slug) again: the same id and log id, and yesterday's check is back.
  await page.getByRole('textbox', { name: 'Name', exact: true }).first().fill('Work');
  await button(page, 'Create space +').click();
  const again = (await lastWrite(writes, 6)).spaces.spaces[0];
  assert.deepEqual([again.id, again.habits.logId, again.habits.tasks], ['work', 'Space_work', ['First task']]);
  await page.getByRole('heading', { level: 1, name: 'Work', exact: true }).waitFor();
  const { spaceLogs } = await invoke(orvane, 'get_snapshot');
  assert.deepEqual(spaceLogs.work, { [yesterday]: ['Read'] });
  // Its task back on the list, yesterday's check counts again.
  await openEditor(page, 'Work');
  await newTask.fill('Read');
  await addTask.click();
  assert.deepEqual((await lastWrite(writes, 7)).spaces.spaces[0].habits.tasks, ['First task', 'Read']);
  await page.getByRole('group', { name: 'Habit history' }).getByRole('button', { name: `${yesterday}: 1 tasks done` }).waitFor();
  browser.assertClean();
});

test('demo: a local midnight moves the Overview without a reload', async (t) => {
  const browser = await openDemoBrowser(demo().origin, { time: new Date('2026-04-24T23:58:00+02:00') });
  t.after(() => browser.close());
  const { page } = browser;
  await page.clock.pauseAt(new Date('2026-04-24T23:59:30+02:00'));
  await openView(page, 'Overview');
  const main = card(page, 'Personal');
  const totals = overview(page);
  assert.equal(await main.getByRole('progressbar').getAttribute('aria-label'), 'Personal: 1 of 4 tasks done today');
  assert.equal(await main.getByText('1h 25m · 1h 25m/wk', { exact: true }).count(), 1);
  assert.match(await totals.textContent(), /^Tasks today1 \/ 4Focus today1h 25mFocus, 7 days1h 25mSpaces1$/);
  const left = await main.locator('p').last().textContent();
  const daysLeft = Number(/(\d+) days left$/.exec(left)[1]);

  await page.clock.runFor(60_000);
  await main.getByRole('progressbar', { name: 'Personal: 0 of 4 tasks done today' }).waitFor();
  assert.equal(await main.getByText('0m · 1h 25m/wk', { exact: true }).count(), 1);
  assert.match(await totals.textContent(), /^Tasks today0 \/ 4Focus today0mFocus, 7 days1h 25mSpaces1$/);
  assert.equal(await main.getByText(`${daysLeft - 1} days left`, { exact: true }).count(), 1);
  assert.equal(await page.locator('.date-stamp').textContent(), 'SAT 25 APR 2026');
  assert.deepEqual(await unnamedControls(page), []);
  browser.assertClean();
});
