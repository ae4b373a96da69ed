// "Still focusing?" on the real binary: the headless back end is told how long the user has
// been idle (POST /platform/idle), a focus timer that started ten minutes ago runs, and the
// banner shows at the top of the focus card on Today and of the Focus view; keeping going and
// stopping the timer each answer it.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { contrastFailures, controlContrasts } from './support/contrast.mjs';
import { invoke, openOrvanePage, waitFor, wokeAnHourAgo } from './support/orvane.mjs';
import { REPO } from './support/policy.mjs';

const MINUTE = 60_000;
const SHOTS = process.env.ORVANE_SCREENSHOTS || join(REPO, 'build', 'screenshots');
const BANNER_TEXT = "Still focusing? You've been away 6 min.";

async function setIdle(orvane, seconds) {
  const response = await fetch(`${orvane.origin}/platform/idle`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Orvane-Token': orvane.token },
    body: JSON.stringify({ seconds }),
  });
  assert.ok(response.ok, `POST /platform/idle: ${response.status} ${await response.text()}`);
}

function seedTimer(home, state) {
  const path = join(home.dataFolder, 'focus-timer.json');
  const ledger = JSON.parse(readFileSync(path, 'utf8'));
  writeFileSync(path, JSON.stringify({ ...ledger, state }, null, 2));
}

/**
 * Orvane with the user idle for 400 s, and the page open on Today; then a focus timer that
 * started ten minutes ago appears in the data folder, so the first measurement of its session
 * finds the user away for 6 minutes.
 */
async function awayDuringFocus(t) {
  const commands = [];
  const opened = await openOrvanePage(t, {
    beforeBrowser: async (_home, orvane) => {
      await wokeAnHourAgo(orvane);
      await setIdle(orvane, 400);
    },
    onIpc: (command, body) => commands.push({ command, args: JSON.parse(body || '{}') }),
  });
  const start = Date.now() - 10 * MINUTE;
  seedTimer(opened.home, { type: 'focus', minutes: 25, start, end: start + 25 * MINUTE });
  return { ...opened, commands, start };
}

const banner = (scope) => scope.getByRole('status').filter({ hasText: 'Still focusing?' });

async function openView(page, name) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: new RegExp(name) }).click();
  await page.getByRole('heading', { level: 1, name }).waitFor();
}

test('the banner on Today’s focus card and the Focus view; keep going dismisses it for the session', async (t) => {
  const { orvane, page, browser, commands, start } = await awayDuringFocus(t);

  const card = page.locator('.today-focus');
  await banner(card).waitFor({ timeout: 15_000 });
  assert.equal(await banner(card).textContent(), `${BANNER_TEXT}Keep goingStop timer`);
  assert.equal(await banner(card).locator('strong').textContent(), 'Still focusing?');
  // First in the focus section, above the timer.
  const order = await card.locator('section').evaluate((section) => {
    const kids = [...section.children];
    const at = (selector) => kids.findIndex((kid) => kid.matches(selector));
    return { banner: at('[role="status"]'), timer: at('.timer-display') };
  });
  assert.ok(order.banner >= 0 && order.banner < order.timer, `the banner comes before the timer (${JSON.stringify(order)})`);
  assert.deepEqual(await invoke(orvane, 'away_status'), { session: start, away: true, awayMinutes: 6 });

  await openView(page, 'Focus');
  const focus = page.locator('.workspace');
  await banner(focus).waitFor();
  assert.equal(await banner(focus).locator('p').textContent(), BANNER_TEXT);

  // Both looks, with the banner's controls standing out.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  for (const look of ['night', 'day']) {
    if (look === 'day') {
      await page.getByRole('button', { name: 'Switch to day appearance' }).click();
      await page.getByRole('button', { name: 'Switch to night appearance' }).waitFor();
      await page.getByRole('button', { name: 'Dismiss status' }).click();
    }
    await page.mouse.move(0, 0);
    mkdirSync(join(SHOTS, look), { recursive: true });
    await page.screenshot({ path: join(SHOTS, look, 'away-banner-Focus-1200x840.png'), fullPage: true });
    const controls = await controlContrasts(page);
    assert.ok(controls.some((c) => c.label === 'Keep going'), `${look}: the banner's buttons are checked`);
    assert.deepEqual(contrastFailures(controls).map((f) => `${look}: ${f}`), []);
  }

  await banner(focus).getByRole('button', { name: 'Keep going' }).click();
  await banner(focus).waitFor({ state: 'detached' });
  assert.deepEqual(commands.filter((c) => c.command === 'away_dismiss'), [{ command: 'away_dismiss', args: { session: start } }]);
  assert.deepEqual(await invoke(orvane, 'away_status'), { session: start, away: false, awayMinutes: 6 });
  // The timer runs on; the banner stays away for this session, also after a reload.
  await page.getByRole('timer', { name: 'Time remaining' }).waitFor();
  const asked = commands.filter((c) => c.command === 'away_status').length;
  await page.reload();
  await page.locator('.loading').waitFor({ state: 'detached' });
  await waitFor(() => commands.filter((c) => c.command === 'away_status').length > asked, { what: 'the status asked again' });
  await page.locator('.today-focus').getByRole('timer').waitFor();
  assert.equal(await banner(page).count(), 0);
  browser.assertClean();
});

test('stop timer ends the session; the next session starts without the earlier one’s banner', async (t) => {
  const { orvane, page, browser, commands, start } = await awayDuringFocus(t);
  const card = page.locator('.today-focus');
  await banner(card).waitFor({ timeout: 15_000 });

  await banner(card).getByRole('button', { name: 'Stop timer' }).click();
  await page.getByRole('status').filter({ hasText: 'Counted 10 whole minutes of focus.' }).waitFor();
  await banner(card).waitFor({ state: 'detached' });
  assert.deepEqual(commands.filter((c) => c.command === 'mutate').map((c) => c.args), [{ operation: { kind: 'stop_timer' } }]);
  await waitFor(async () => (await invoke(orvane, 'away_status')).session === null, { what: 'no session' });

  // Still idle: a new session is measured from its own start, so the user is not away in it.
  await card.getByRole('button', { name: '25 min ↗' }).click();
  await card.getByRole('timer', { name: 'Time remaining' }).waitFor();
  const next = await waitFor(async () => {
    const status = await invoke(orvane, 'away_status');
    return status.session !== null && status.session !== start ? status : null;
  }, { what: 'the new session tracked' });
  assert.equal(next.away, false);
  assert.equal(await banner(page).count(), 0);
  browser.assertClean();
});
