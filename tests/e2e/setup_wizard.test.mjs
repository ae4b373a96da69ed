// The setup wizard: on the real binary from an empty data home (every /ipc/mutate and
// /ipc/set_preferences body recorded, the files read after), and on the demo after "Remove demo
// data", with the clock and zone pinned.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openDemoBrowser, serveDemo } from './support/demo.mjs';
import { invoke, openOrvanePage, waitFor } from './support/orvane.mjs';
import { unnamedControls } from './support/accessibility.mjs';
import { ZONE } from './support/zone.mjs';

const STEPS = ['Welcome', 'Tasks', 'Countdown', 'Spaces', 'Modules', 'Done'];
const HEADINGS = {
  Welcome: 'Welcome to Orvane.',
  Tasks: 'Your daily tasks',
  Countdown: 'A countdown',
  Spaces: 'Spaces for each part of life',
  Modules: 'What to show',
  Done: 'You are set.',
};
const CLEARED = 'Cleared. The old files are kept in a sample-data folder.';

/** Today in the runs' zone, and `days` calendar days on, as year-month-day. */
function dateIn(days = 0) {
  const [y, m, d] = new Intl.DateTimeFormat('en-CA', { timeZone: ZONE }).format(new Date()).split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + days)).toISOString().slice(0, 10);
}

const pause = (page, ms = 300) => page.evaluate((wait) => new Promise((done) => setTimeout(done, wait)), ms);

const wizardOn = (page, step) => page.getByRole('dialog', { name: HEADINGS[step] });

/** The wizard shows `step`: its heading has the focus, the steps before it are marked done. */
async function assertStep(page, step) {
  const wizard = wizardOn(page, step);
  await wizard.waitFor();
  const progress = wizard.getByRole('list', { name: 'Setup steps' });
  assert.deepEqual(await progress.locator('li').allTextContents(), STEPS);
  assert.equal(await progress.locator('[aria-current="step"]').textContent(), step);
  assert.equal(await progress.locator('li.setup-done').count(), STEPS.indexOf(step));
  await waitFor(
    () => page.evaluate((text) => document.activeElement?.tagName === 'H2' && document.activeElement.textContent === text, HEADINGS[step]),
    { what: `the focus on "${HEADINGS[step]}"` },
  );
  return wizard;
}


const primary = (wizard) => wizard.getByRole('button', { name: /^(Get started →|Save & continue →|Start my day ↗)$/ });

/** Orvane on an empty data home (setup not done) and a browser on it; the writes it sends. */
async function openFirstRun(t, beforeBrowser) {
  const writes = [];
  const opened = await openOrvanePage(t, {
    setupDone: false,
    beforeBrowser,
    onIpc: (command, body) => {
      if (command === 'mutate') writes.push(JSON.parse(body).operation);
      if (command === 'set_preferences') writes.push({ preferences: JSON.parse(body).preferences });
    },
  });
  const dataHome = join(opened.home.dataFolder, '..');
  const json = (folder, name) => JSON.parse(readFileSync(join(folder, name), 'utf8'));
  return {
    ...opened,
    writes,
    stored: () => invoke(opened.orvane, 'get_snapshot'),
    preferencesFile: () => json(dataHome, 'preferences.json'),
    dataFile: (name) => json(opened.home.dataFolder, name),
  };
}

test('first run: the wizard opens by itself and each of the six steps lands in the files', async (t) => {
  const { page, browser, writes, stored, preferencesFile, dataFile } = await openFirstRun(t);
  let wizard = await assertStep(page, 'Welcome');
  assert.equal(await wizard.locator('.setup-callout').count(), 0, 'a new folder holds nothing to clear');
  assert.deepEqual(await unnamedControls(page), []);
  // Keys of the shell wait while the wizard is open.
  await page.keyboard.press('3');
  assert.equal(await page.locator('h1').textContent(), 'Here & now.');
  await primary(wizard).click();

  wizard = await assertStep(page, 'Tasks');
  let before = await stored();
  for (const [i, text] of ['Read 20 pages', 'Move for 30 minutes', 'Plan tomorrow'].entries()) {
    assert.equal(await wizard.getByRole('textbox', { name: `Task ${i + 1}` }).getAttribute('placeholder'), text);
  }
  await wizard.getByRole('textbox', { name: 'List name' }).fill('My day');
  await wizard.getByRole('textbox', { name: 'Task 1' }).fill('Read');
  await wizard.getByRole('textbox', { name: 'Task 2' }).fill('Walk');
  await wizard.getByRole('textbox', { name: 'Task 3' }).fill('Plan');
  await wizard.getByRole('spinbutton', { name: 'A day counts as done after' }).fill('2');
  assert.deepEqual(await unnamedControls(page), []);
  await primary(wizard).click();
  wizard = await assertStep(page, 'Countdown');
  assert.deepEqual(writes.slice(0, 2), [
    { kind: 'rename_task', from: 'First habit', to: 'Read' },
    {
      kind: 'save_settings',
      settings: {
        ...before.settings,
        habits: { ...before.settings.habits, title: 'My day', tasks: ['Read', 'Walk', 'Plan'], dayCompleteMin: 2 },
      },
    },
  ]);

  before = await stored();
  await wizard.getByRole('textbox', { name: 'What are you counting down to?' }).fill('Launch');
  await wizard.getByRole('group', { name: 'Quick lengths' }).getByRole('button', { name: '100 days' }).click();
  assert.equal(await wizard.getByLabel('From').inputValue(), dateIn());
  assert.equal(await wizard.getByLabel('Until').inputValue(), dateIn(100));
  assert.deepEqual(await unnamedControls(page), []);
  await primary(wizard).click();
  wizard = await assertStep(page, 'Spaces');
  assert.deepEqual(writes[2], {
    kind: 'save_settings',
    settings: { ...before.settings, countdown: { startDate: dateIn(), endDate: dateIn(100), title: 'Launch' } },
  });

  before = await stored();
  assert.equal(await wizard.getByRole('textbox', { name: 'Your first space is called' }).inputValue(), 'Personal');
  await wizard.getByRole('textbox', { name: 'Your first space is called' }).fill('Home');
  const work = wizard.getByRole('group', { name: 'Add spaces' }).getByRole('button', { name: 'Work', exact: true });
  assert.equal(await work.getAttribute('aria-pressed'), 'false');
  assert.equal(await work.textContent(), '+ Work');
  await work.click();
  assert.equal(await work.getAttribute('aria-pressed'), 'true');
  assert.equal(await work.textContent(), '✓ Work');
  // "work" typed is the space already chosen, whatever its letter case.
  await wizard.getByRole('textbox', { name: 'Other spaces (comma separated)' }).fill('work, Band, band');
  assert.deepEqual(await unnamedControls(page), []);
  await primary(wizard).click();
  wizard = await assertStep(page, 'Modules');
  const spaces = writes[3].spaces;
  assert.equal(writes[3].kind, 'save_spaces');
  assert.deepEqual(Object.keys(spaces), ['version', 'main', 'spaces', 'focus']);
  assert.deepEqual(spaces.main, { ...before.spaces.main, name: 'Home' });
  assert.deepEqual(spaces.spaces.map((s) => [s.id, s.name, s.habits.startDate]), [['work', 'Work', dateIn()], ['band', 'Band', dateIn()]]);
  for (const space of spaces.spaces) {
    assert.deepEqual(Object.keys(space).sort(), ['color', 'countdowns', 'habits', 'id', 'name', 'subtasks']);
    assert.equal(Object.keys(space.habits).length, 7);
  }

  before = await stored();
  const focus = wizard.getByRole('switch', { name: 'Focus' });
  assert.equal(await focus.getAttribute('aria-checked'), 'true');
  assert.equal(
    await focus.evaluate((e) => document.getElementById(e.getAttribute('aria-describedby')).textContent),
    'A timer that counts whole minutes of focus.',
  );
  await focus.click();
  assert.equal(await focus.getAttribute('aria-checked'), 'false');
  await wizard.getByLabel('I want to wake at').fill('06:30');
  await wizard.getByRole('spinbutton', { name: 'Hours of sleep' }).fill('7.5');
  assert.deepEqual(await unnamedControls(page), []);
  await primary(wizard).click();
  wizard = await assertStep(page, 'Done');
  assert.deepEqual(writes.slice(4), [
    { preferences: { ...before.preferences, features: { ...before.preferences.features, focus: false } } },
    { kind: 'save_settings', settings: { ...before.settings, sleep: { ...before.settings.sleep, targetWake: '06:30', sleepHours: 7.5 } } },
  ]);

  before = await stored();
  assert.deepEqual(await wizard.locator('.setup-tips strong').allTextContents(), ['Google Drive.', 'Google Calendar and Tasks.', 'Spaces.']);
  assert.deepEqual(await wizard.getByRole('button').allTextContents(), ['Start my day ↗']);
  await primary(wizard).click();
  await wizard.waitFor({ state: 'detached' });
  assert.deepEqual(writes.slice(6), [{ preferences: { ...before.preferences, setupDone: true } }]);
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'workspace');

  // The files after.
  const preferences = preferencesFile();
  assert.equal(preferences.setupDone, true);
  assert.equal(preferences.features.focus, false);
  const settings = dataFile('orvane-settings.json');
  assert.deepEqual([settings.habits.title, settings.habits.tasks, settings.habits.dayCompleteMin], ['My day', ['Read', 'Walk', 'Plan'], 2]);
  assert.deepEqual(settings.countdown, { startDate: dateIn(), endDate: dateIn(100), title: 'Launch' });
  assert.deepEqual([settings.sleep.targetWake, settings.sleep.sleepHours], ['06:30', 7.5]);
  const spacesFile = dataFile('orvane-spaces.json');
  assert.deepEqual([spacesFile.main.name, spacesFile.spaces.map((s) => s.name)], ['Home', ['Work', 'Band']]);
  assert.equal(writes.length, 7);

  // Setup is done: a reload shows no wizard, and the list is no longer the placeholder.
  await page.reload();
  await page.locator('.loading').waitFor({ state: 'detached' });
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.equal(await page.locator('.notice.setup-nudge').count(), 0);
  assert.equal(writes.length, 7);
  browser.assertClean();
});

test('Escape closes the wizard for the page\'s life, a reload opens it again, "Skip setup" sends only the preferences', async (t) => {
  const { page, browser, writes, stored, preferencesFile } = await openFirstRun(t);
  const wizard = await assertStep(page, 'Welcome');
  await primary(wizard).click();
  await assertStep(page, 'Tasks');
  await page.getByRole('textbox', { name: 'Task 1' }).fill('Typed, never saved');
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  // Nothing saved; Today offers the setup instead, and the focus is back in the workspace.
  await page.locator('.notice.setup-nudge').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'workspace');
  await page.keyboard.press('3');
  assert.equal(await page.locator('h1').textContent(), 'Habits');
  await page.keyboard.press('1');
  await page.locator('.notice.setup-nudge').waitFor();
  await pause(page);
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.deepEqual(writes, []);

  await page.reload();
  await page.locator('.loading').waitFor({ state: 'detached' });
  const again = await assertStep(page, 'Welcome');
  const before = await stored();
  await again.getByRole('button', { name: 'Skip setup' }).click();
  await again.waitFor({ state: 'detached' });
  assert.deepEqual(writes, [{ preferences: { ...before.preferences, setupDone: true } }]);
  assert.equal(preferencesFile().setupDone, true);
  assert.deepEqual((await stored()).settings, before.settings);
  await page.locator('.notice.setup-nudge').waitFor();

  await page.reload();
  await page.locator('.loading').waitFor({ state: 'detached' });
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.equal(writes.length, 1);
  browser.assertClean();
});

test('a held write finishes its chain after Escape closed the wizard', async (t) => {
  const { page, browser, writes, dataFile } = await openFirstRun(t, async (_home, orvane) => {
    await invoke(orvane, 'mutate', { operation: { kind: 'rename_task', from: 'First habit', to: 'A' } });
    const { settings } = await invoke(orvane, 'get_snapshot');
    settings.habits.tasks = ['A', 'B', 'C'];
    await invoke(orvane, 'mutate', { operation: { kind: 'save_settings', settings } });
  });
  const held = [];
  await page.route('**/ipc/mutate', (route) => {
    if (held.length === 0) held.push(route);
    else void route.continue();
  });

  const wizard = await assertStep(page, 'Welcome');
  await primary(wizard).click();
  await assertStep(page, 'Tasks');
  assert.deepEqual(
    await Promise.all([1, 2, 3].map((i) => page.getByRole('textbox', { name: `Task ${i}` }).inputValue())),
    ['A', 'B', 'C'],
  );
  // [A, B, C] becomes [C, D]: A renamed to D, B archived.
  await page.getByRole('button', { name: 'Remove task 1' }).click();
  await page.getByRole('button', { name: 'Remove task 1' }).click();
  assert.equal(await page.getByRole('button', { name: 'Remove task 1' }).isDisabled(), true, 'the last row stays');
  await page.getByRole('button', { name: 'Add a task +' }).click();
  await page.getByRole('textbox', { name: 'Task 2' }).fill('D');
  await page.getByRole('button', { name: 'Save & continue →' }).click();

  await waitFor(() => held.length === 1, { what: 'the held rename' });
  const footer = ['Skip setup', '← Back', 'Skip step', 'Save & continue →'];
  for (const name of footer) assert.equal(await page.getByRole('button', { name }).isDisabled(), true, `${name} waits for the write`);
  await pause(page);
  assert.deepEqual(writes, [{ kind: 'rename_task', from: 'A', to: 'D' }], 'the next write waits for the answer');

  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  await held[0].continue();
  await waitFor(() => writes.length === 3, { what: 'the rest of the chain' });
  assert.deepEqual(writes.slice(1, 2), [{ kind: 'archive_task', task: 'B' }]);
  assert.equal(writes[2].kind, 'save_settings');
  assert.deepEqual(writes[2].settings.habits.tasks, ['C', 'D']);
  await waitFor(() => JSON.stringify(dataFile('orvane-settings.json').habits.tasks) === '["C","D"]', { what: 'the saved list' });
  const habits = dataFile('orvane-settings.json').habits;
  assert.deepEqual(habits.archivedTasks, ['B']);
  await pause(page);
  assert.equal(writes.length, 3);
  assert.equal(await page.getByRole('dialog').count(), 0, 'the chain does not open the wizard again');
  browser.assertClean();
});

test('"Remove sample data…": Escape in its confirmation answers no and leaves the wizard; yes resets and stays on Welcome', async (t) => {
  const { home, page, browser, writes } = await openFirstRun(t, async (_home, orvane) => {
    await invoke(orvane, 'mutate', { operation: { kind: 'rename_task', from: 'First habit', to: 'Old task' } });
    await invoke(orvane, 'mutate', { operation: { kind: 'set_task', date: dateIn(), task: 'Old task', done: true } });
  });
  const wizard = await assertStep(page, 'Welcome');
  const callout = wizard.locator('.setup-callout');
  assert.equal(
    (await callout.textContent()).trim(),
    'This PC has tasks and history in it already, perhaps sample data from an earlier version. Start blank? Remove sample data…',
  );
  const remove = wizard.getByRole('button', { name: 'Remove sample data…' });
  const confirmation = page.getByRole('alertdialog', { name: 'Please confirm' });
  const question = 'Clear the sample data and start from a blank day? The old files are moved to a sample-data folder, not deleted.';

  await remove.click();
  await confirmation.waitFor();
  assert.equal(await confirmation.locator('p').textContent(), question);
  await page.keyboard.press('Escape');
  await confirmation.waitFor({ state: 'detached' });
  await pause(page);
  assert.equal(await wizardOn(page, 'Welcome').count(), 1, 'Escape answered the question only');
  assert.deepEqual(writes, []);

  await remove.click();
  await confirmation.getByRole('button', { name: 'Confirm' }).click();
  await waitFor(async () => (await page.locator('.save-notice').count()) === 1, { what: 'the status' });
  assert.equal(await page.locator('.save-notice span').textContent(), CLEARED);
  assert.deepEqual(writes, [{ kind: 'reset_starter' }]);
  await callout.waitFor({ state: 'detached' });
  await assertStep(page, 'Welcome');
  assert.ok(readdirSync(home.dataFolder).some((name) => name.startsWith('sample-data')), 'the old files are kept');

  // Later steps load the new snapshot.
  await primary(wizard).click();
  await assertStep(page, 'Tasks');
  for (const i of [1, 2, 3]) assert.equal(await page.getByRole('textbox', { name: `Task ${i}` }).inputValue(), '');
  assert.equal(writes.length, 1);
  browser.assertClean();
});

const demo = serveDemo();

test('demo: after "Remove demo data" every step of the wizard works', async (t) => {
  const browser = await openDemoBrowser(demo().origin);
  t.after(() => browser.close());
  const { page } = browser;
  browser.expectDialog((dialog) => dialog.accept());
  await page.getByRole('button', { name: 'Remove demo data' }).click();
  let wizard = await assertStep(page, 'Welcome');
  assert.equal(await wizard.locator('.setup-callout').count(), 0, 'nothing left to clear');
  await primary(wizard).click();

  // Tasks: the local checks first, then a list of three with a minimum beyond it.
  wizard = await assertStep(page, 'Tasks');
  const alert = wizard.getByRole('alert');
  await primary(wizard).click();
  assert.equal(await alert.textContent(), 'Add at least one task.');
  await wizard.getByRole('textbox', { name: 'Task 1' }).fill('Read');
  await wizard.getByRole('textbox', { name: 'Task 2' }).fill(' Read ');
  await primary(wizard).click();
  assert.equal(await alert.textContent(), 'Each task needs a different name.');
  await wizard.getByRole('textbox', { name: 'Task 2' }).fill('Walk');
  await wizard.getByRole('button', { name: 'Add a task +' }).click();
  await wizard.getByRole('textbox', { name: 'Task 4' }).fill('Stretch');
  await wizard.getByRole('button', { name: 'Remove task 3' }).click();
  assert.equal(await wizard.getByRole('textbox', { name: 'Task 3' }).inputValue(), 'Stretch');
  assert.equal(await wizard.getByRole('textbox', { name: 'Task 4' }).count(), 0);
  for (let i = 4; i <= 12; i++) await wizard.getByRole('button', { name: 'Add a task +' }).click();
  assert.equal(await wizard.getByRole('button', { name: 'Add a task +' }).isDisabled(), true, 'twelve rows at most');
  assert.equal(await wizard.getByRole('textbox', { name: 'Task 1', exact: true }).getAttribute('maxlength'), '100');
  const minimum = wizard.getByRole('spinbutton', { name: 'A day counts as done after' });
  assert.deepEqual([await minimum.getAttribute('min'), await minimum.getAttribute('max')], ['1', '3']);
  await minimum.fill('5');
  await primary(wizard).click();
  wizard = await assertStep(page, 'Countdown');
  assert.equal(await wizard.getByRole('alert').count(), 0);

  // Countdown: an end before the start is refused; a quick length from the pinned today.
  await wizard.getByRole('textbox', { name: 'What are you counting down to?' }).fill('Trip');
  await wizard.getByLabel('From').fill('2026-05-10');
  await wizard.getByLabel('Until').fill('2026-05-01');
  await primary(wizard).click();
  assert.equal(await wizard.getByRole('alert').textContent(), 'Give the countdown a title and an end date after its start.');
  await wizard.getByRole('button', { name: '30 days' }).click();
  assert.deepEqual([await wizard.getByLabel('From').inputValue(), await wizard.getByLabel('Until').inputValue()], ['2026-04-24', '2026-05-24']);
  await primary(wizard).click();
  wizard = await assertStep(page, 'Spaces');
  // Back shows what was saved, not what was typed.
  await wizard.getByRole('button', { name: '← Back' }).click();
  wizard = await assertStep(page, 'Countdown');
  assert.equal(await wizard.getByRole('textbox', { name: 'What are you counting down to?' }).inputValue(), 'Trip');
  await wizard.getByRole('textbox', { name: 'What are you counting down to?' }).fill('Not this');
  await wizard.getByRole('button', { name: 'Skip step' }).click();
  wizard = await assertStep(page, 'Spaces');

  const chips = wizard.getByRole('group', { name: 'Add spaces' });
  assert.deepEqual(await chips.getByRole('button').allTextContents(), ['+ Work', '+ Study', '+ Side project', '+ Fitness']);
  await chips.getByRole('button', { name: 'Study', exact: true }).click();
  await chips.getByRole('button', { name: 'Fitness', exact: true }).click();
  await chips.getByRole('button', { name: 'Fitness', exact: true }).click();
  await wizard.getByRole('textbox', { name: 'Other spaces (comma separated)' }).fill('Band, STUDY');
  await primary(wizard).click();
  wizard = await assertStep(page, 'Modules');

  const sleepFields = () => wizard.getByRole('spinbutton', { name: 'Hours of sleep' }).count();
  assert.equal(await sleepFields(), 1);
  await wizard.getByRole('switch', { name: 'Countdown' }).click();
  await wizard.getByRole('switch', { name: 'Sleep' }).click();
  assert.equal(await sleepFields(), 0);
  assert.deepEqual(await unnamedControls(page), []);
  await primary(wizard).click();
  wizard = await assertStep(page, 'Done');
  await primary(wizard).click();
  await wizard.waitFor({ state: 'detached' });
  // The focus goes back to where it was.
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Remove demo data');

  const nav = page.getByRole('navigation', { name: 'Modules' });
  assert.deepEqual(await nav.locator('.nav-label').allTextContents(), [
    'Today', 'Habits', 'Focus', 'Overview', 'Study', 'Band', 'Deadline Radar', 'Insights', 'Settings',
  ]);
  assert.equal(await page.locator('.notice.setup-nudge').count(), 0);
  await nav.getByRole('button', { name: /Habits/ }).click();
  for (const task of ['Read', 'Walk', 'Stretch']) await page.getByRole('checkbox', { name: task }).waitFor();
  browser.assertClean();
});
