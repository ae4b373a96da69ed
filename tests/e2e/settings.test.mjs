// Settings on the real binary: the shared settings draft saved into the settings file (and
// refused before sending when the page's check fails), the task manager's renames, archiving and
// new tasks, the stale notice after an outside write, this computer's preferences saved into
// preferences.json, the shell's state and the autostart entry, a shortcut the backend refuses,
// the consent flow for a real folder; and on the demo, the form without its folder buttons.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { openDemoBrowser, serveDemo } from './support/demo.mjs';
import { openOrvanePage, waitFor } from './support/orvane.mjs';
import { unnamedControls } from './support/accessibility.mjs';

const SETTINGS_FILE = 'orvane-settings.json';
const APP_ID = 'app.orvane.desktop';
const STALE =
  'Settings changed outside this editor. Reload before editing or saving so another device’s changes are not overwritten.';

const demo = serveDemo();

/** Orvane in a new home, a browser on its page, and every write the page sends. */
async function openDesktop(t) {
  const writes = [];
  const opened = await openOrvanePage(t, {
    onIpc: (command, body) => {
      if (command === 'mutate') writes.push(JSON.parse(body).operation);
      if (command === 'set_preferences') writes.push({ preferences: JSON.parse(body).preferences });
    },
  });
  await openSettings(opened.page);
  return { ...opened, writes };
}

// The file can change before the browser's report of the request reaches this process.
const sent = (writes, kind) => waitFor(() => writes.at(-1)?.kind === kind, { what: `the ${kind} request` });
const button = (scope, name) => scope.getByRole('button', { name, exact: true });
const textbox = (scope, name) => scope.getByRole('textbox', { name, exact: true });

async function openSettings(page) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: /Settings/ }).click();
  await page.getByRole('heading', { level: 1, name: 'Settings', exact: true }).waitFor();
}

/** Opens one of the page's sections (closed at first) and answers it. */
async function openSection(page, title) {
  const section = page.locator('details.section-collapsible').filter({
    has: page.getByRole('heading', { level: 2, name: title, exact: true }),
  });
  await section.waitFor();
  if (!(await section.evaluate((details) => details.open))) await section.locator('summary.section-head').click();
  await waitFor(() => section.evaluate((details) => details.open), { what: `${title} open` });
  return section;
}

/** Answers the page's own confirmation, checking its question. */
async function answer(page, question, yes = true) {
  const dialog = page.getByRole('alertdialog');
  await dialog.getByText(question, { exact: true }).waitFor();
  await button(dialog, yes ? 'Confirm' : 'Cancel').click();
  await dialog.waitFor({ state: 'detached' });
}

async function statusSays(page, text) {
  await page.getByRole('status').filter({ hasText: text }).waitFor();
  await button(page, 'Dismiss status').click();
}

const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));
const storedSettings = (home) => readJson(join(home.dataFolder, SETTINGS_FILE));
const preferencesPath = (home) => join(home.data, APP_ID, 'preferences.json');

async function platformState(orvane) {
  const response = await fetch(`${orvane.origin}/platform/state`, { headers: { 'X-Orvane-Token': orvane.token } });
  assert.equal(response.status, 200);
  return response.json();
}

test('the shared settings: refused drafts send nothing, a good one lands in the settings file', async (t) => {
  const { home, browser, page, writes } = await openDesktop(t);
  const day = await openSection(page, 'Make it your day');
  const before = storedSettings(home);
  const [first] = before.habits.tasks;

  // The countdown group starts open; the others open on demand.
  const title = textbox(day, 'Title').first();
  assert.equal(await title.inputValue(), before.countdown.title);
  await day.locator('summary', { hasText: /^Habits/ }).click();
  assert.equal(await textbox(day, 'Log Id').getAttribute('readonly'), '');
  await day.locator('summary', { hasText: /^Focus/ }).click();
  const options = textbox(day, 'Focus Options');
  assert.equal(await options.inputValue(), before.focus.focusOptions.join(', '));

  const error = day.locator('.form-error');
  const save = button(day, 'Save shared settings ↗');
  await options.fill('20,,40');
  await save.click();
  await error.filter({ hasText: 'Focus Options: enter comma-separated whole minutes.' }).waitFor();
  assert.equal(await error.getAttribute('role'), 'alert');

  await options.fill('20, 40');
  await day.getByLabel('End Date').first().fill('2020-01-01');
  await save.click();
  await error.filter({ hasText: /^Settings: End date precedes start date$/ }).waitFor();
  assert.equal(writes.length, 0, 'nothing is sent while the page refuses the draft');

  await day.getByLabel('End Date').first().fill(before.countdown.endDate);
  await title.fill('  Launch day  ');
  await day.getByRole('spinbutton', { name: `${first} · minutes / day`, exact: true }).fill('35');
  await save.click();
  await statusSays(page, 'Saved.');
  await waitFor(() => writes.length === 1, { what: 'the save' });
  assert.equal(writes[0].kind, 'save_settings');

  const after = storedSettings(home);
  assert.equal(after.countdown.title, 'Launch day');
  assert.deepEqual(after.focus.focusOptions, [20, 40]);
  assert.equal(after.habits.focusThresholds[first], 35);
  assert.equal(await error.count(), 0);
  assert.equal(await page.getByText(STALE).count(), 0, 'a saved draft is not stale');
  assert.equal(await title.inputValue(), 'Launch day');

  // Clearing the threshold removes the entry rather than saving 0.
  await day.getByRole('spinbutton', { name: `${first} · minutes / day`, exact: true }).fill('');
  await save.click();
  await statusSays(page, 'Saved.');
  assert.equal(first in storedSettings(home).habits.focusThresholds, false);
  assert.deepEqual(await unnamedControls(page), []);
  browser.assertClean();
});

test('tasks: a new task, a rename and an archive land in the files, and the draft goes stale until reloaded', async (t) => {
  const { home, browser, page, writes } = await openDesktop(t);
  const day = await openSection(page, 'Make it your day');
  const tasks = await openSection(page, 'Tasks, with their history');
  const started = storedSettings(home).habits.tasks;
  assert.equal(started.length, 1, 'a new home starts with one task');
  const [first] = started;
  const row = (task) => tasks.getByRole('group', { name: task, exact: true });
  assert.equal(await button(row(first), 'Archive…').isDisabled(), true, 'the only task cannot be archived');

  // A repeat is refused in the shared form's error line; a new name is appended to the file.
  const newTask = textbox(tasks, 'New task');
  await newTask.fill(` ${first} `);
  await button(tasks, 'Add task +').click();
  await day.locator('.form-error').filter({ hasText: 'Choose a new, unique task name.' }).waitFor();
  assert.equal(writes.length, 0);
  await newTask.fill(' Stretch ');
  await button(tasks, 'Add task +').click();
  await waitFor(() => storedSettings(home).habits.tasks.includes('Stretch'), { what: 'the new task in the file' });
  await sent(writes, 'save_settings');
  assert.deepEqual(writes.at(-1).settings.habits.tasks, [first, 'Stretch']);
  await waitFor(async () => (await newTask.inputValue()) === '', { what: 'the field cleared' });
  await day.getByText(STALE).waitFor();
  assert.equal(await textbox(day, 'Title').first().isDisabled(), true, 'a stale draft takes no edits');
  await button(day, 'Reload settings').click();
  await day.getByText(STALE).waitFor({ state: 'detached' });
  await day.getByRole('spinbutton', { name: 'Stretch · minutes / day', exact: true }).waitFor();

  const rename = textbox(tasks, `New name for ${first}`);
  const renameButton = button(row(first), 'Rename…');
  assert.equal(await rename.inputValue(), first);
  await rename.fill(`  ${first}  `);
  assert.equal(await renameButton.isDisabled(), true, 'the same name with spaces around it');
  await rename.fill('  Read a book ');
  await renameButton.click();
  await answer(page, `Rename “${first}” to “Read a book” across ALL history and focus tags?`);
  await waitFor(() => storedSettings(home).habits.tasks[0] === 'Read a book', { what: 'the rename in the file' });
  await sent(writes, 'rename_task');
  assert.deepEqual(writes.at(-1), { kind: 'rename_task', from: first, to: 'Read a book' });
  await day.getByText(STALE).waitFor();

  await button(row('Stretch'), 'Archive…').click();
  await answer(page, 'Archive “Stretch”? History is kept, but this task will no longer count toward daily completion.');
  await waitFor(() => storedSettings(home).habits.archivedTasks.includes('Stretch'), { what: 'the archive' });
  await sent(writes, 'archive_task');
  assert.deepEqual(writes.at(-1), { kind: 'archive_task', task: 'Stretch' });
  assert.deepEqual(storedSettings(home).habits.tasks, ['Read a book']);
  await tasks.getByText('Archived: Stretch', { exact: true }).waitFor();
  assert.equal(await button(row('Read a book'), 'Archive…').isDisabled(), true);

  await button(day, 'Reload settings').click();
  await day.getByText(STALE).waitFor({ state: 'detached' });
  await day.getByRole('spinbutton', { name: 'Read a book · minutes / day', exact: true }).waitFor();
  browser.assertClean();
});

test('an outside write makes the draft stale; Reload takes it in', async (t) => {
  const { home, browser, page, writes } = await openDesktop(t);
  const day = await openSection(page, 'Make it your day');
  const title = textbox(day, 'Title').first();
  await title.fill('Typed, not saved');

  const path = join(home.dataFolder, SETTINGS_FILE);
  const settings = readJson(path);
  settings.countdown.title = 'Written by the phone';
  writeFileSync(path, JSON.stringify(settings, null, 2));

  await day.getByText(STALE).waitFor({ timeout: 15_000 });
  assert.equal(await day.getByRole('alert').filter({ hasText: STALE }).count(), 1);
  assert.equal(await button(day, 'Save shared settings ↗').isDisabled(), true);
  await button(day, 'Reload settings').click();
  await day.getByText(STALE).waitFor({ state: 'detached' });
  assert.equal(await title.inputValue(), 'Written by the phone');
  assert.equal(writes.length, 0);
  browser.assertClean();
});

test('this PC: Linux wording, a save into preferences.json, the shell state and the autostart entry; a refused shortcut', async (t) => {
  const { home, orvane, browser, page, writes } = await openDesktop(t);
  const form = await openSection(page, 'On this PC');
  await form.getByText('Auto follows your desktop’s appearance.', { exact: false }).waitFor();
  assert.equal(await form.getByText('Your synced data stays yours.').count(), 1);
  assert.equal(
    await form.getByText('Modifier names such as CommandOrControl, Ctrl, Alt, Shift or Super, joined to one key with “+”. Empty disables it.').count(),
    1,
  );
  // Inside the shell, with the private folder stored: both folder buttons, no phone-folder one.
  assert.equal(await button(form, 'Use a Google Drive folder').count(), 1);
  assert.equal(await button(form, 'Choose a synced folder').count(), 1);
  assert.equal(await form.getByRole('button', { name: /iCloud/ }).count(), 0);

  const tray = form.getByRole('combobox', { name: 'Tray label', exact: true });
  await tray.selectOption({ label: 'Next task' });
  await form.getByRole('checkbox', { name: 'Launch at login', exact: true }).check();
  const shortcut = textbox(form, 'Global focus shortcut');
  assert.equal(await shortcut.getAttribute('placeholder'), 'CommandOrControl+Shift+F');
  await shortcut.fill('Ctrl+Alt+J');
  await button(form, 'Save PC preferences ↗').click();
  await statusSays(page, 'PC preferences saved.');

  const sent = writes.at(-1).preferences;
  assert.deepEqual(Object.keys(sent), [
    'dataFolder', 'realData', 'launchAtLogin', 'hideDock', 'globalShortcut', 'themeMode', 'trayDisplay',
    'features', 'featuresVersion', 'setupDone',
  ]);
  const stored = readJson(preferencesPath(home));
  assert.equal(stored.trayDisplay, 'nextTask');
  assert.equal(stored.launchAtLogin, true);
  assert.equal(stored.globalShortcut, 'Ctrl+Alt+J');
  const state = await platformState(orvane);
  assert.equal(state.loginItem.enabled, true);
  assert.deepEqual(state.shortcuts, ['Ctrl+Alt+J']);
  const autostart = join(home.config, 'autostart', 'orvane.desktop');
  assert.ok(existsSync(autostart), 'the autostart entry is written');

  // The saved form was rebuilt clean; a shortcut the backend refuses shows its refusal, and
  // the draft stays for correction.
  await shortcut.fill('Ctrl+Alt+NoSuchKey');
  await button(form, 'Save PC preferences ↗').click();
  const refusal = page.locator('.notice.error').filter({ hasText: 'Could not complete that.' });
  await refusal.waitFor();
  assert.equal(await refusal.locator('p').textContent(), 'Unknown key “NoSuchKey” in shortcut “Ctrl+Alt+NoSuchKey”');
  assert.equal(await shortcut.inputValue(), 'Ctrl+Alt+NoSuchKey');
  assert.equal(readJson(preferencesPath(home)).globalShortcut, 'Ctrl+Alt+J');

  // An empty shortcut switches it off.
  await shortcut.fill('');
  await button(form, 'Save PC preferences ↗').click();
  await statusSays(page, 'PC preferences saved.');
  assert.equal(readJson(preferencesPath(home)).globalShortcut, '');
  assert.deepEqual((await platformState(orvane)).shortcuts, []);

  await form.getByRole('checkbox', { name: 'Launch at login', exact: true }).uncheck();
  await button(form, 'Save PC preferences ↗').click();
  await statusSays(page, 'PC preferences saved.');
  await waitFor(() => !existsSync(autostart), { what: 'the autostart entry removed' });
  browser.assertClean();
});

test('a feature switch writes only features and keeps the machine draft', async (t) => {
  const { home, browser, page, writes } = await openDesktop(t);
  const form = await openSection(page, 'On this PC');
  const shortcut = textbox(form, 'Global focus shortcut');
  await shortcut.fill('Ctrl+Alt+K');
  const features = await openSection(page, 'Features');
  await features.locator('details.feature-group[aria-label="Pages"] > summary').click();
  const insights = features.getByRole('switch', { name: 'Insights', exact: true });
  const wasOn = await insights.isChecked();
  await insights.click();
  await waitFor(() => readJson(preferencesPath(home)).features.insights.enabled === !wasOn, { what: 'the switch' });
  await waitFor(() => writes.at(-1)?.preferences?.features.insights.enabled === !wasOn, { what: 'the switch request' });
  assert.equal(readJson(preferencesPath(home)).globalShortcut, writes.at(-1).preferences.globalShortcut);
  assert.notEqual(readJson(preferencesPath(home)).globalShortcut, 'Ctrl+Alt+K');
  assert.equal(await shortcut.inputValue(), 'Ctrl+Alt+K', 'the draft survives a feature save');

  // And a save here keeps the switch as it is stored now.
  await button(form, 'Save PC preferences ↗').click();
  await statusSays(page, 'PC preferences saved.');
  const stored = readJson(preferencesPath(home));
  assert.equal(stored.globalShortcut, 'Ctrl+Alt+K');
  assert.equal(stored.features.insights.enabled, !wasOn);
  browser.assertClean();
});

test('connecting a real folder needs the tick and a confirmation; then the folder buttons and sample removal go', async (t) => {
  const { home, browser, page, writes } = await openDesktop(t);
  const folder = join(home.root, 'Synced', 'Orvane');
  mkdirSync(folder, { recursive: true });
  const form = await openSection(page, 'On this PC');
  const fresh = await openSection(page, 'Start fresh');
  assert.equal(await button(fresh, 'Remove sample data…').count(), 1);

  const save = button(form, 'Save PC preferences ↗');
  const path = textbox(form, 'Data folder path');
  assert.equal(await path.getAttribute('spellcheck'), 'false');
  const consent = form.getByRole('checkbox', { name: 'I understand this connects real data, shared with my other computers.' });
  await path.fill(folder);
  await form.getByRole('checkbox', { name: 'This is my real shared data (explicit opt-in)' }).check();
  assert.equal(await save.isDisabled(), true, 'no consent yet');
  await consent.check();
  assert.equal(await save.isDisabled(), false);
  await path.fill(`${folder}/`);
  assert.equal(await consent.isChecked(), false, 'another edit of the folder asks again');
  await path.fill(folder);
  await consent.check();

  const question =
    'Connect this real data folder? Orvane will read its JSON files and back up managed files before its first write. Every computer that uses this folder will share changes.';
  await save.click();
  await answer(page, question, false);
  assert.equal(writes.length, 0, 'cancelled: nothing sent');

  await save.click();
  await answer(page, question);
  await statusSays(page, 'PC preferences saved.');
  const stored = readJson(preferencesPath(home));
  assert.equal(stored.dataFolder, folder);
  assert.equal(stored.realData, true);

  await form.getByText('Connected: every computer that uses this folder shares these files.').waitFor();
  assert.equal(await button(form, 'Use a Google Drive folder').count(), 0);
  assert.equal(await button(form, 'Choose a synced folder').count(), 0);
  assert.equal(await button(fresh, 'Remove sample data…').count(), 0);
  await fresh.getByText('Walk through tasks, a countdown, spaces and modules again. Your connected folder is never cleared from here.').waitFor();
  await page.getByText('REAL SHARED FOLDER', { exact: true }).waitFor();
  browser.assertClean();
});

test('start fresh: the wizard again, and the sample moved aside before a blank day', async (t) => {
  const { home, browser, page, writes } = await openDesktop(t);
  const fresh = await openSection(page, 'Start fresh');
  await fresh.getByText(
    'Walk through tasks, a countdown, spaces and modules again, or clear the sample data first. Clearing moves the old files into a sample-data folder; nothing is deleted.',
    { exact: true },
  ).waitFor();
  await button(fresh, 'Run setup again').click();
  await button(page, 'Get started →').waitFor();
  await page.keyboard.press('Escape');
  await button(page, 'Get started →').waitFor({ state: 'detached' });
  assert.equal(writes.length, 0, 'opening the wizard sends nothing');

  const question =
    'Remove the sample data and start from a blank day? Tasks, history, focus, sleep and spaces in this private folder are moved aside into a sample-data folder.';
  await button(fresh, 'Remove sample data…').click();
  await answer(page, question, false);
  assert.equal(writes.length, 0);
  await button(fresh, 'Remove sample data…').click();
  await answer(page, question);
  await button(page, 'Get started →').waitFor();
  assert.deepEqual(writes, [{ kind: 'reset_starter' }]);
  assert.ok(existsSync(join(home.dataFolder, SETTINGS_FILE)));
  browser.assertClean();
});

test('the folder chooser: the headless shell says why it cannot open; a cancel changes nothing, a folder connects the draft', async (t) => {
  const { home, browser, page, writes } = await openDesktop(t);
  const form = await openSection(page, 'On this PC');
  const path = textbox(form, 'Data folder path');
  const before = await path.inputValue();
  await button(form, 'Choose a synced folder').click();
  const error = form.locator('.form-error');
  await error.waitFor();
  assert.equal(await error.textContent(), 'No folder chooser is available here; type the folder path instead.');
  assert.equal(await error.getAttribute('role'), 'alert');
  assert.equal(await path.inputValue(), before);
  assert.equal(await form.getByRole('checkbox', { name: 'This is my real shared data (explicit opt-in)' }).isChecked(), false);
  assert.equal(await button(form, 'Choose a synced folder').isDisabled(), false, 'enabled again once answered');

  // A desktop with a chooser, stood in for at the bridge: the button waits for the answer, a
  // cancel (null) changes nothing, a folder connects the draft as the Drive button does.
  const chosen = join(home.root, 'Picked');
  const answers = [null, chosen];
  let release;
  await page.route((url) => url.pathname === '/ipc/shell%3Achoose_folder' || url.pathname === '/ipc/shell:choose_folder',
    async (route) => {
      await new Promise((done) => (release = done));
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answers.shift()) });
    });
  await button(form, 'Choose a synced folder').click();
  await waitFor(async () => release !== undefined && (await button(form, 'Choose a synced folder').isDisabled()),
    { what: 'the button disabled while asked' });
  release();
  release = undefined;
  await waitFor(async () => !(await button(form, 'Choose a synced folder').isDisabled()), { what: 'the cancel' });
  assert.equal(await path.inputValue(), before);
  assert.equal(await error.count(), 1, 'a cancel leaves the last error as it was');

  await button(form, 'Choose a synced folder').click();
  await waitFor(() => release !== undefined, { what: 'the second ask' });
  release();
  await waitFor(async () => (await path.inputValue()) === chosen, { what: 'the chosen folder in the draft' });
  assert.equal(await form.getByRole('checkbox', { name: 'This is my real shared data (explicit opt-in)' }).isChecked(), true);
  assert.equal(await error.count(), 0);
  const consent = form.getByRole('checkbox', { name: 'I understand this connects real data, shared with my other computers.' });
  assert.equal(await consent.isChecked(), false);
  assert.equal(await button(form, 'Save PC preferences ↗').isDisabled(), true);
  assert.equal(writes.length, 0);
  browser.assertClean();
});

test('on the demo: the form without folder buttons, the keyboard line, and every section named', async () => {
  const browser = await openDemoBrowser(demo().origin);
  try {
    const { page } = browser;
    await openSettings(page);
    const form = await openSection(page, 'On this PC');
    await button(form, 'Save PC preferences ↗').waitFor();
    assert.equal(await button(form, 'Use a Google Drive folder').count(), 0);
    assert.equal(await button(form, 'Choose a synced folder').count(), 0);

    const titles = await page.locator('details.section-collapsible > summary h2').allTextContents();
    assert.deepEqual(titles, [
      'Make it your day', 'Features', 'Tasks, with their history', 'On this PC', 'Updates', 'Start fresh',
      'Keyboard, not mouse',
    ]);

    const keys = await openSection(page, 'Keyboard, not mouse');
    const labels = await page.getByRole('navigation', { name: 'Modules' }).locator('.nav-label').allTextContents();
    const n = Math.min(labels.length, 9);
    const lines = await keys.locator('.shortcut-list li').allTextContents();
    assert.deepEqual(lines, [
      `1–${n}${labels.slice(0, n).join(' / ')}`,
      `⌘ / Ctrl + 1–${n}Same module shortcuts when using a modifier`,
      '⌘ / Ctrl + Shift + EnterStart default focus / stop timer',
    ]);
    for (const title of titles) await openSection(page, title);
    assert.deepEqual(await unnamedControls(page), []);
    browser.assertClean();
  } finally {
    await browser.close();
  }
});
