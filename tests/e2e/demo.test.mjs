// The demo: web/dist served by a plain static server with the shell's content policy, the
// browser's clock and zone pinned, no bridge, sample data in memory.

import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { DEMO_DIST, openDemoBrowser, serveDemo } from './support/demo.mjs';

const demo = serveDemo();

/** A fresh browser on the demo at `time`; closed when the test ends. */
async function openDemo(t, options = {}) {
  const browser = await openDemoBrowser(demo().origin, options);
  t.after(() => browser.close());
  await browser.page.locator('.workspace .page-footer').waitFor();
  return browser;
}

const workspaceFocused = (page) =>
  page.evaluate(() => document.activeElement?.classList.contains('workspace') === true);

test('the demo opens on Today with the whole frame', async (t) => {
  const { page, assertClean } = await openDemo(t);

  const shell = page.locator('.app-shell');
  assert.equal(await shell.getAttribute('data-theme'), 'night');
  assert.equal(await shell.getAttribute('data-system-theme'), 'night');
  const style = await shell.getAttribute('style');
  for (const property of ['--text: #ffffff', '--emptyOpacity: 0.05', '--rows: 7', '--gap: 2px', '--radius: 2px', '--cellSize: 10px']) {
    assert.ok(style.includes(property), `${property} in ${style}`);
  }

  // The sidebar: one button per view and nothing else, Today the current page.
  const nav = page.getByRole('navigation', { name: 'Modules' });
  const labels = await nav.locator('.nav-label').allTextContents();
  assert.deepEqual(labels, ['Today', 'Countdown', 'Habits', 'Focus', 'Sleep', 'Overview', 'Deadline Radar', 'Insights', 'Settings']);
  assert.equal(await nav.evaluate((n) => n.querySelectorAll(':scope *:not(button):not(button *)').length), 0);
  assert.equal(await nav.locator('button').count(), 9);
  assert.equal(await nav.locator('[aria-current]').count(), 1);
  assert.equal(await nav.locator('[aria-current="page"]').textContent(), '◫ Today 1');
  assert.equal(await page.locator('.wordmark .brand-grid').count(), 1);
  assert.match(await page.locator('.sidebar-bottom').innerText(), /IN-MEMORY DEMO[\s\S]*Try everything\. Nothing leaves this tab\.[\s\S]*ORVANE \/ 01/);

  // The page head.
  const head = page.locator('.page-head');
  assert.equal(await head.locator('h1').textContent(), 'Here & now.');
  assert.match(await head.locator('.eyebrow').textContent(), /^YOUR TIME, MADE VISIBLE \/ 01$/);
  assert.equal(await head.locator('.page-description').textContent(), 'A little more room in your day.');
  assert.equal(await head.locator('.date-stamp').textContent(), 'FRI 24 APR 2026');
  const theme = page.getByRole('button', { name: 'Switch to day appearance' });
  assert.equal(await theme.getAttribute('title'), 'Toggle day/night appearance');
  assert.equal(await theme.textContent(), '☼');

  // The demo banner and the footer; the sample data needs no setup.
  assert.match(await page.locator('.demo-banner').innerText(), /◎ BROWSER DEMO\s+Sample data lives in memory and resets on reload\. Your files are untouched\./);
  assert.equal(await page.locator('.setup-nudge').count(), 0);
  assert.equal(await page.locator('.page-footer').innerText(), 'SMALL SQUARES. BIG PICTURE.\nMEMORY ONLY / NO SYNC');
  assert.equal(await page.locator('.workspace').getAttribute('aria-busy'), null);

  // Only the page's own files were asked for, every one of them there.
  const files = new Set(['/', ...readdirSync(join(DEMO_DIST, 'assets')).map((f) => `/assets/${f}`)]);
  for (const path of demo().requests) assert.ok(files.has(path), `${path} is in web/dist`);
  assertClean();
});

test('the date stamp follows the clock at every tick, past midnight too', async (t) => {
  const { page, assertClean } = await openDemo(t);
  await page.clock.pauseAt(new Date('2026-04-24T23:59:58+02:00'));
  await page.clock.runFor(1000);
  assert.equal(await page.locator('.date-stamp').textContent(), 'FRI 24 APR 2026');
  await page.clock.runFor(2000);
  assert.equal(await page.locator('.date-stamp').textContent(), 'SAT 25 APR 2026');
  assertClean();
});

test('digit keys and the sidebar change the view, never the address', async (t) => {
  const { page, assertClean } = await openDemo(t);
  const address = page.url();
  const historyLength = await page.evaluate(() => history.length);
  const current = () => page.locator('nav [aria-current="page"] .nav-label').textContent();
  // The page renders after the key or click has been handled: wait for the heading, not a time.
  const heading = (text) =>
    page.waitForFunction((wanted) => document.querySelector('h1')?.textContent === wanted, text);

  await page.keyboard.press('3');
  await heading('Habits');
  assert.equal(await current(), 'Habits');
  assert.equal(await page.locator('h1').textContent(), 'Habits');
  assert.equal(await page.locator('.eyebrow-number').textContent(), '/ 03');
  assert.equal(await page.locator('.page-description').textContent(), 'Small things. Done consistently.');
  assert.ok(await workspaceFocused(page), 'the workspace has the focus after a digit');

  await page.keyboard.press('Control+7');
  await heading('Deadline Radar');
  assert.equal(await page.locator('h1').textContent(), 'Deadline Radar');
  assert.equal(await page.locator('.page-description').textContent(), 'What is coming up, and what is overdue.');

  // Alt or Shift with a digit, and a digit typed into a field, leave the view alone.
  await page.keyboard.press('Alt+2');
  await page.keyboard.press('Shift+2');
  await page.evaluate(() => {
    const field = document.createElement('input');
    field.id = 'probe';
    document.body.append(field);
    field.focus();
  });
  await page.keyboard.press('4');
  assert.equal(await page.locator('#probe').inputValue(), '4');
  assert.equal(await current(), 'Deadline Radar');
  await page.evaluate(() => document.getElementById('probe')?.remove());

  await page.getByRole('button', { name: /Settings/ }).click();
  await heading('Settings');
  assert.equal(await page.locator('h1').textContent(), 'Settings');
  assert.equal(await page.locator('.page-description').textContent(), 'Your rhythm. Your rules.');
  await page.getByRole('button', { name: /Insights/ }).click();
  await heading('Insights');
  assert.equal(await page.locator('h1').textContent(), 'Insights');

  assert.equal(page.url(), address);
  assert.equal(await page.evaluate(() => history.length), historyLength);
  assertClean();
});

test('the skip link moves the focus to the workspace without navigating', async (t) => {
  const { page, assertClean } = await openDemo(t);
  const address = page.url();
  const link = page.getByRole('link', { name: 'Skip to content' });
  assert.equal(await link.getAttribute('href'), '#workspace');
  assert.equal(await page.locator('.workspace').getAttribute('id'), 'workspace');
  assert.equal(await page.locator('.workspace').getAttribute('tabindex'), '-1');
  // Off-screen until focused, yet present for assistive technology.
  assert.ok((await link.boundingBox()).y < 0);
  await page.keyboard.press('Tab');
  assert.ok(await link.evaluate((a) => a === document.activeElement));
  assert.ok((await link.boundingBox()).y >= 0);
  await page.keyboard.press('Enter');
  assert.ok(await workspaceFocused(page));
  assert.equal(page.url(), address);
  assertClean();
});

test('the theme button saves the appearance; the status notice can be dismissed', async (t) => {
  const { page, assertClean } = await openDemo(t);
  const shell = page.locator('.app-shell');
  await page.getByRole('button', { name: 'Switch to day appearance' }).click();

  const status = page.getByRole('status').filter({ hasText: 'preferences saved' });
  assert.equal(await status.locator('span').textContent(), 'PC preferences saved.');
  assert.equal(await shell.getAttribute('data-theme'), 'day');
  assert.equal(await shell.getAttribute('style'), '--gap: 2px; --radius: 2px; --cellSize: 10px;');
  assert.equal(await shell.evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(244, 243, 237)');
  const night = page.getByRole('button', { name: 'Switch to night appearance' });
  assert.equal(await night.textContent(), '☾');

  await page.getByRole('button', { name: 'Dismiss status' }).click();
  assert.equal(await page.locator('.save-notice').count(), 0);

  await night.click();
  assert.equal(await shell.getAttribute('data-theme'), 'night');
  assert.equal(await shell.evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(13, 17, 23)');
  assertClean();
});

test('the system appearance is followed without a reload', async (t) => {
  const { page, assertClean } = await openDemo(t);
  const shell = page.locator('.app-shell');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.locator('.app-shell[data-system-theme="day"]').waitFor();
  // The stored mode is "night", so the page stays dark.
  assert.equal(await shell.getAttribute('data-theme'), 'night');
  assert.equal(await shell.evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(13, 17, 23)');
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.locator('.app-shell[data-system-theme="night"]').waitFor();
  assertClean();
});

test('the focus key starts and stops a session; a finished one is settled once', async (t) => {
  const { page, assertClean } = await openDemo(t);
  const statusText = () => page.locator('.save-notice span').textContent();
  const status = (text) => page.locator('.save-notice span').filter({ hasText: text }).waitFor();
  // Every value aria-busy takes on the workspace.
  await page.evaluate(() => {
    window.busyValues = [];
    const workspace = document.querySelector('.workspace');
    new MutationObserver(() => window.busyValues.push(workspace.getAttribute('aria-busy'))).observe(workspace, {
      attributes: true,
      attributeFilter: ['aria-busy'],
    });
  });

  await page.keyboard.press('Control+Shift+Enter');
  await page.locator('.save-notice').waitFor();
  assert.equal(await statusText(), 'Saved.');
  assert.deepEqual(await page.evaluate(() => window.busyValues), ['true', null]);

  await page.clock.runFor(30_000);
  await page.keyboard.press('Control+Shift+Enter');
  await status('Less than a minute, so nothing was counted.');

  // A session left to run out is settled by the page, once.
  await page.keyboard.press('Control+Shift+Enter');
  await status(/^Saved\.$/);
  await page.getByRole('button', { name: 'Dismiss status' }).click();
  const writes = () => page.evaluate(() => window.busyValues.filter((v) => v === 'true').length);
  const before = await writes();
  await page.clock.fastForward('25:01');
  await status(/^Saved\.$/);
  assert.equal(await writes(), before + 1);
  await page.clock.runFor(5000);
  assert.equal(await writes(), before + 1);
  // Nothing runs any more, so the focus key starts a new session instead of stopping one.
  await page.getByRole('button', { name: 'Dismiss status' }).click();
  await page.keyboard.press('Control+Shift+Enter');
  await status(/^Saved\.$/);
  assertClean();
});

test('"Remove demo data" asks first, then opens the wizard over a blank day with the setup nudge', async (t) => {
  const { page, expectDialog, assertClean } = await openDemo(t);
  const question = 'Clear the demo data and start from a blank day? It is only in this tab.';
  const asked = [];

  expectDialog(async (dialog) => {
    asked.push([dialog.type(), dialog.message()]);
    await dialog.dismiss();
  });
  await page.getByRole('button', { name: 'Remove demo data' }).click();
  assert.equal(await page.locator('.save-notice').count(), 0);

  expectDialog(async (dialog) => {
    asked.push([dialog.type(), dialog.message()]);
    await dialog.accept();
  });
  await page.getByRole('button', { name: 'Remove demo data' }).click();
  // The blank day opens the setup wizard; closed, it leaves the nudge on Today.
  const wizard = page.getByRole('dialog', { name: 'Welcome to Orvane.' });
  await wizard.waitFor();
  const nudge = page.locator('.notice.setup-nudge');
  assert.equal(await nudge.count(), 0);
  await page.keyboard.press('Escape');
  await nudge.waitFor();
  assert.equal(await wizard.count(), 0);
  assert.deepEqual(asked, [['confirm', question], ['confirm', question]]);
  assert.equal(await nudge.locator('strong').textContent(), 'Your task list still has the placeholder “First habit”.');
  assert.equal(await nudge.locator('p').textContent(), 'A one-minute setup sets your tasks, a countdown and your spaces.');
  const setUp = nudge.getByRole('button', { name: 'Set up Orvane →' });
  assert.equal(await setUp.getAttribute('class'), 'primary');
  // The nudge opens the wizard again, and gives way to it.
  await setUp.click();
  await wizard.waitFor();
  assert.equal(await nudge.count(), 0);
  await page.keyboard.press('Escape');
  await nudge.waitFor();
  // The nudge belongs to Today alone.
  await page.keyboard.press('2');
  assert.equal(await nudge.count(), 0);
  assertClean();
});

test('up to 800 px the sidebar is a sticky bar above the page head', async (t) => {
  const { page, assertClean } = await openDemo(t, { viewport: { width: 700, height: 700 } });
  const sidebar = page.locator('.sidebar');
  assert.equal(await sidebar.evaluate((e) => getComputedStyle(e).position), 'sticky');
  const bar = await sidebar.boundingBox();
  assert.equal(bar.y, 0);
  assert.equal(bar.width, 700);
  assert.equal(await page.locator('.sidebar-bottom').isVisible(), false);
  assert.equal(await page.locator('.nav-key').first().isVisible(), false);
  const head = await page.locator('.page-head').boundingBox();
  assert.ok(head.y >= bar.y + bar.height, 'the page head starts below the bar');
  assertClean();
});

for (const [width, sidebarWidth] of [[900, 184], [1100, 218]]) {
  test(`a window ${width} px wide keeps the sidebar at the left, ${sidebarWidth} px wide`, async (t) => {
    const { page, assertClean } = await openDemo(t, { viewport: { width, height: 800 } });
    const sidebar = page.locator('.sidebar');
    assert.equal(await sidebar.evaluate((e) => getComputedStyle(e).position), 'fixed');
    assert.equal((await sidebar.boundingBox()).width, sidebarWidth);
    assert.equal(await page.locator('.sidebar-bottom').isVisible(), true);
    const workspace = await page.locator('.workspace').boundingBox();
    assert.equal(workspace.x, sidebarWidth);
    assertClean();
  });
}
