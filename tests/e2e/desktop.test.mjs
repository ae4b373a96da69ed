// The desktop page: build/orvane --headless --port 0 in a private home with a fixed token, the
// page opened at the start line's address and talking to the shell through the bridge.

import assert from 'node:assert/strict';
import { copyFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { invoke, openOrvanePage, waitFor, wokeAnHourAgo } from './support/orvane.mjs';

/**
 * Orvane in a new home, and a fresh browser on its page; both stopped when the test ends. The
 * user woke an hour ago, so the focus key never meets the no-phone question.
 */
async function openDesktop(t) {
  const commands = [];
  const opened = await openOrvanePage(t, {
    beforeBrowser: (_home, orvane) => wokeAnHourAgo(orvane),
    onIpc: (command) => commands.push(command),
  });
  return { ...opened, commands };
}

const count = (list, name) => list.filter((entry) => entry === name).length;

// The shell's own refusal of a start while a timer runs, asked directly.
const refusedStart = (orvane) =>
  invoke(orvane, 'mutate', { operation: { kind: 'start_timer', timerType: 'focus', minutes: 25 } }).then(
    () => assert.fail('a second start must be refused'),
    (error) => ({ message: error.message.replace(/^mutate: 422 /, '') }),
  );

test('the page opens from the start line on the bridge and survives a reload', async (t) => {
  const { orvane, browser, page } = await openDesktop(t);
  assert.equal(page.url(), orvane.address);
  assert.equal(await page.evaluate(() => window.__ORVANE_DESKTOP__ === true && typeof window.__ORVANE_BRIDGE__), 'object');

  assert.match(await page.locator('.sidebar-bottom').innerText(), /LOCAL FIRST[\s\S]*Shared files\. No cloud account\. No telemetry\./);
  assert.equal(await page.locator('.demo-banner').count(), 0);
  assert.equal(await page.locator('.page-footer').innerText(), 'SMALL SQUARES. BIG PICTURE.\nTHIS PC ONLY / NOT SYNCED');
  // A new data folder starts with the placeholder task, so Today offers the setup.
  await page.locator('.notice.setup-nudge').waitFor();
  // The radar's "⌖", which the usual Linux fonts lack, is drawn from the page's own font.
  await page.getByRole('button', { name: /Deadline Radar/ }).waitFor();
  const symbolFont = () =>
    page.evaluate(() => [...document.fonts].filter((face) => face.family.replace(/["']/g, '') === 'Orvane Symbols').map((face) => face.status));
  await waitFor(async () => (await symbolFont()).join() === 'loaded', { what: 'the symbol font loaded' });

  // Views are not in the address: after a reload the page comes back on Today.
  await page.keyboard.press('4');
  assert.equal(await page.locator('h1').textContent(), 'Focus');
  await page.reload();
  await page.locator('.loading').waitFor({ state: 'detached' });
  assert.equal(page.url(), orvane.address);
  assert.equal(await page.locator('h1').textContent(), 'Here & now.');
  browser.assertClean();
});

test('one write at a time: a second one is dropped, a change during it reloads after it', async (t) => {
  const { orvane, browser, page, commands } = await openDesktop(t);
  const held = [];
  await page.route('**/ipc/set_preferences', (route) => held.push(route));

  const theme = page.locator('.theme-button');
  await theme.click();
  await waitFor(() => held.length === 1, { what: 'the held write' });
  const workspace = page.locator('.workspace');
  assert.equal(await workspace.getAttribute('aria-busy'), 'true');
  assert.equal(await page.locator('.page-footer span').nth(1).textContent(), 'Saving…');

  // A second click while the first write is out sends nothing.
  await theme.click();
  // A change made elsewhere is announced, but not loaded while the write runs.
  const loadsBefore = count(commands, 'get_snapshot');
  const today = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
  await invoke(orvane, 'mutate', { operation: { kind: 'set_task', date: today, task: 'First habit', done: true } });
  await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
  assert.equal(count(commands, 'get_snapshot'), loadsBefore);
  assert.equal(count(commands, 'set_preferences'), 1);
  assert.equal(held.length, 1);

  await held[0].continue();
  await page.locator('.save-notice').filter({ hasText: 'PC preferences saved.' }).waitFor();
  await page.locator('.app-shell[data-theme="day"]').waitFor();
  assert.equal(await workspace.getAttribute('aria-busy'), null);
  await waitFor(() => count(commands, 'get_snapshot') > loadsBefore, { what: 'the reload after the write' });
  assert.equal(count(commands, 'set_preferences'), 1);
  const stored = await invoke(orvane, 'get_snapshot');
  assert.equal(stored.preferences.themeMode, 'day');
  assert.deepEqual(stored.dailyLog[today], ['First habit']);
  browser.assertClean();
});

test('a refused command shows its text until “Refresh data”', async (t) => {
  const { orvane, browser, page, commands } = await openDesktop(t);
  // Loads are held for a while, so the page does not learn of the timer started elsewhere.
  const heldLoads = [];
  await page.route('**/ipc/get_snapshot', (route) => heldLoads.push(route));
  await invoke(orvane, 'mutate', { operation: { kind: 'start_timer', timerType: 'focus', minutes: 25 } });
  const { message } = await refusedStart(orvane);
  await waitFor(() => heldLoads.length > 0, { what: 'a load after the change' });

  await page.keyboard.press('Control+Shift+Enter');
  const error = page.locator('.notice.error[role="alert"]');
  await error.waitFor();
  assert.equal(await error.locator('strong').textContent(), 'Could not complete that.');
  assert.equal(await error.locator('p').textContent(), message);
  assert.equal(count(commands, 'mutate'), 1);
  assert.equal(await page.locator('.save-notice').count(), 0);
  for (const load of heldLoads.splice(0)) await load.continue().catch(() => {});
  await page.unroute('**/ipc/get_snapshot');
  // Loads keep the error; only "Refresh data" clears it.
  await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
  assert.equal(await error.locator('p').textContent(), message);

  await error.getByRole('button', { name: 'Refresh data' }).click();
  await error.waitFor({ state: 'detached' });
  // Now the page knows the timer, and the key stops it.
  await page.keyboard.press('Control+Shift+Enter');
  await page.locator('.save-notice').filter({ hasText: 'Less than a minute, so nothing was counted.' }).waitFor();
  assert.equal((await invoke(orvane, 'get_snapshot')).focus.state, null);
  browser.assertClean();
});

test('a broken data file is a data issue that pauses writes until it is repaired', async (t) => {
  const { home, browser, page, commands } = await openDesktop(t);
  const file = join(home.dataFolder, 'sleep-data.json');
  const good = readFileSync(file, 'utf8');
  writeFileSync(file, '{"wakes": {"2026-04-24": 450}, "beds": ');

  const issue = page.locator('.notice.error[role="alert"]').filter({ has: page.locator('strong', { hasText: 'sleep-data.json' }) });
  await issue.waitFor();
  assert.equal(await issue.locator('strong').textContent(), 'sleep-data.json');
  assert.notEqual(await issue.locator('p').first().textContent(), '');
  assert.equal(await issue.locator('.caption').textContent(), 'Writes are paused. Repair the source file or select another folder in Settings, then refresh.');

  // The focus key does nothing while an issue is open.
  const mutations = count(commands, 'mutate');
  await page.keyboard.press('Control+Shift+Enter');
  await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
  assert.equal(count(commands, 'mutate'), mutations);

  writeFileSync(file, good);
  await issue.waitFor({ state: 'detached' });
  browser.assertClean();
});

test('conflict copies are merged or discarded through the page’s dialog', async (t) => {
  const { home, browser, page } = await openDesktop(t);
  const folder = home.dataFolder;
  copyFileSync(join(folder, 'focus-timer.json'), join(folder, 'focus-timer 2.json'));
  copyFileSync(join(folder, 'sleep-data.json'), join(folder, 'sleep-data 2.json'));

  const focusCopy = page.locator('.notice.warning').filter({ hasText: 'focus-timer 2.json' });
  await focusCopy.waitFor();
  assert.equal(await focusCopy.locator('strong').textContent(), 'Sync conflict · focus-timer 2.json');
  assert.equal(
    await focusCopy.locator('p').textContent(),
    'Canonical: focus-timer.json. Review the files before choosing. Nothing is silently discarded.',
  );
  const dialog = page.locator('dialog.confirm-dialog');

  // Escape answers no: the dialog goes away and nothing is sent.
  await focusCopy.getByRole('button', { name: 'Merge…' }).click();
  await dialog.waitFor();
  assert.equal(await dialog.getAttribute('role'), 'alertdialog');
  assert.ok(await dialog.evaluate((d) => d.open && d.matches(':modal')));
  const labelled = await dialog.getAttribute('aria-labelledby');
  const described = await dialog.getAttribute('aria-describedby');
  assert.match(labelled, /^confirm-title-\d+$/);
  assert.equal(described, labelled.replace('title', 'message'));
  assert.equal(await page.locator(`#${labelled}`).textContent(), 'Please confirm');
  assert.equal(
    await page.locator(`#${described}`).textContent(),
    'Merge “focus-timer 2.json” into “focus-timer.json”? Conflicting values may require manual repair; only a successful merge resolves the copy.',
  );
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Cancel');
  assert.equal(await dialog.getByRole('button', { name: 'Confirm' }).getAttribute('class'), 'primary');
  // Keys belong to the dialog while it is open.
  await page.keyboard.press('3');
  assert.equal(await page.locator('h1').textContent(), 'Here & now.');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.ok(existsSync(join(folder, 'focus-timer 2.json')));

  await focusCopy.getByRole('button', { name: 'Merge…' }).click();
  await dialog.getByRole('button', { name: 'Confirm' }).click();
  await page.locator('.save-notice').filter({ hasText: 'Conflict merged.' }).waitFor();
  await focusCopy.waitFor({ state: 'detached' });
  assert.equal(await dialog.count(), 0);
  assert.ok(!existsSync(join(folder, 'focus-timer 2.json')));

  const sleepCopy = page.locator('.notice.warning').filter({ hasText: 'sleep-data 2.json' });
  const discard = sleepCopy.getByRole('button', { name: 'Discard copy…' });
  assert.equal(await discard.getAttribute('class'), 'subtle-danger');
  await discard.click();
  assert.equal(
    await dialog.locator('p').textContent(),
    'Permanently discard conflict copy “sleep-data 2.json”? Keep “sleep-data.json” unchanged. This cannot be undone.',
  );
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
  await discard.click();
  await dialog.getByRole('button', { name: 'Confirm' }).click();
  await page.locator('.save-notice').filter({ hasText: 'Conflict copy discarded.' }).waitFor();
  await sleepCopy.waitFor({ state: 'detached' });
  assert.ok(!existsSync(join(folder, 'sleep-data 2.json')));
  browser.assertClean();
});
