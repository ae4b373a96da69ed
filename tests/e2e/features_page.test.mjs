// Settings → Features and Settings → Updates on the real binary's own page: a switch writes the
// features at once and nothing else (preferences.json before and after) and leaves the machine
// form's draft alone; the blocked rules as the user meets them; checks for updates against a
// stand-in release server on loopback, sent only on the click: a 404, and a signed release that
// a copy of the binary downloads with progress, installs and restarts into; and the demo's
// updates caption.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { cmakeVersion } from '../../web/cmake_version.mjs';
import { openDemoBrowser, serveDemo } from './support/demo.mjs';
import { openAllOptions, openFeatures, openSettingsSection, settingsSection } from './support/features_page.mjs';
import { BINARY, invoke, openOrvanePage, waitFor } from './support/orvane.mjs';

const demo = serveDemo();

const storedPreferences = (home) =>
  JSON.parse(readFileSync(join(home.data, 'app.orvane.desktop', 'preferences.json'), 'utf8'));
const featureSwitch = (page, name) => page.getByRole('switch', { name, exact: true });
const row = (page, id) => page.locator(`[data-feature="${id}"]`);
const group = (page, name) => page.locator('details.feature-group').filter({ has: page.getByText(name, { exact: true }) });

/** The text an element's aria-describedby points at. */
const description = (locator) =>
  locator.evaluate((element) =>
    (element.getAttribute('aria-describedby') ?? '').split(/\s+/).filter(Boolean)
      .map((id) => document.getElementById(id)?.textContent ?? '').join(' '));

/** Turns a feature's switch to `on` and waits for the write to land and show. */
async function flip(page, name, on) {
  const control = featureSwitch(page, name);
  assert.equal(await control.isChecked(), !on, `${name} starts ${on ? 'off' : 'on'}`);
  await control.click();
  await waitFor(async () => (await control.isChecked()) === on, { what: `${name} switched` });
  await page.getByRole('status').filter({ hasText: 'PC preferences saved.' }).waitFor();
  await page.getByRole('button', { name: 'Dismiss status' }).click();
  await openAllOptions(page);
}

test('a switch writes only the features, at once, and keeps the machine form’s draft', async (t) => {
  const writes = [];
  const { home, page, browser } = await openOrvanePage(t, {
    onIpc: (command, body) => {
      if (command === 'set_preferences') writes.push(JSON.parse(body).preferences);
    },
  });
  const before = storedPreferences(home);

  // An unsaved edit in the machine form.
  const machine = await openSettingsSection(page, 'On this PC');
  const shortcut = machine.getByLabel('Global focus shortcut');
  await shortcut.fill('Ctrl+Alt+F');

  const features = await openFeatures(page);
  await features.getByText('APP-LOCAL · THIS PC ONLY', { exact: true }).waitFor();
  await features.getByText(
    'Most features start on. Open a section to change them. These choices live on this PC only and never change the settings in your shared data folder.',
    { exact: true },
  ).waitFor();
  const counts = await page.locator('details.feature-group').evaluateAll((groups) =>
    groups.map((g) => [g.getAttribute('aria-label'), g.querySelector('.feature-group-count')?.textContent ?? null]));
  assert.deepEqual(counts, [
    ['Pages', '5 of 5 on'], ['Deadline Radar', '1 of 1 on'], ['Reminders', '2 of 4 on'],
    ['Focus sessions', '1 of 2 on'], ['Tools', null],
  ]);

  const chime = featureSwitch(page, 'Hourly chime');
  assert.equal(await description(chime), 'A gentle notification on the hour, outside your quiet hours.');
  assert.equal(
    await description(featureSwitch(page, 'Countdown')),
    'The countdown to your big date, shown as a grid of days. Off hides it from the sidebar, Today, the tray and alerts. Your data is kept.',
  );
  assert.equal(await row(page, 'focusShortcuts').getAttribute('data-builtin'), 'true');
  assert.equal(await row(page, 'focusShortcuts').getByRole('switch').count(), 0, 'a built-in feature has no switch');

  await flip(page, 'Hourly chime', true);
  assert.equal(writes.length, 1, 'one write');
  const after = storedPreferences(home);
  assert.deepEqual(after, {
    ...before,
    features: { ...before.features, hourlyChime: { ...before.features.hourlyChime, enabled: true } },
  }, 'only the chime’s switch changed on disk');
  assert.deepEqual(writes[0], after, 'the whole record was sent');
  assert.equal(await group(page, 'Reminders').locator('.feature-group-count').textContent(), '3 of 4 on');
  // Its options, collapsed under the switch until opened.
  await page.getByRole('form', { name: 'Hourly chime settings' }).waitFor();

  // The machine form still holds the edit, unsaved.
  assert.equal(await shortcut.inputValue(), 'Ctrl+Alt+F');
  assert.equal(storedPreferences(home).globalShortcut, before.globalShortcut);
  browser.assertClean();
});

test('a feature under a switched-off parent: blocked, yet can be switched off', async (t) => {
  const { orvane, page, browser } = await openOrvanePage(t);
  // Auto-cycle on before Focus goes off.
  const { preferences } = await invoke(orvane, 'get_snapshot');
  preferences.features.autoCycle.enabled = true;
  await invoke(orvane, 'set_preferences', { preferences });
  await openFeatures(page);
  await page.getByRole('form', { name: 'Auto-cycle settings' }).waitFor();

  await flip(page, 'Focus', false);
  const cycle = featureSwitch(page, 'Auto-cycle sessions');
  const away = featureSwitch(page, 'Away detection');
  assert.equal(await cycle.isDisabled(), false, 'on: it can still be switched off');
  assert.match(await description(cycle), / Turn on Focus first\.$/);
  assert.equal(await page.getByRole('form', { name: 'Auto-cycle settings' }).count(), 0, 'no options while blocked');
  await flip(page, 'Away detection', false);
  assert.equal(await away.isDisabled(), true, 'blocked and off: it cannot be switched on');
  assert.equal(
    await row(page, 'focusShortcuts').locator('.feature-info').textContent(),
    'Runs a Shortcut from your Orvane shortcuts folder when a focus session starts or ends. Comes with Focus, which is off.',
  );
  await flip(page, 'Auto-cycle sessions', false);
  assert.equal(await cycle.isDisabled(), true);
  assert.match(await description(cycle), / Turn on Focus first\.$/);

  await flip(page, 'Deadline Radar', false);
  assert.equal(
    await row(page, 'roomBeforeEvent').locator('.feature-info').textContent(),
    'Shows how much focus time fits before your next event. Comes with Deadline Radar, which is off.',
  );
  assert.equal(await row(page, 'roomBeforeEvent').locator('.feature-config').count(), 0);

  await flip(page, 'Focus', true);
  assert.equal(await away.isDisabled(), false);
  assert.match(await description(cycle), / Works together with Focus\.$/);
  browser.assertClean();
});

/**
 * A stand-in release server on loopback: `routes` maps a path to a body (or to a function of the
 * response); anything else is a 404. Records every request.
 */
async function releaseServer(t, routes = {}) {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(`${request.method} ${request.url}`);
    const route = routes[request.url];
    if (route === undefined) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not here');
    } else if (typeof route === 'function') {
      route(response);
    } else {
      response.writeHead(200, { 'Content-Length': Buffer.byteLength(route) });
      response.end(route);
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  t.after(() => {
    server.closeAllConnections();
    return new Promise((done) => server.close(done));
  });
  const base = `http://127.0.0.1:${server.address().port}`;
  return { base, url: `${base}/latest.json`, requests };
}

test('Check for updates asks the release server only on the click; a 404 means no published update', async (t) => {
  const release = await releaseServer(t);
  const { orvane, page, browser } = await openOrvanePage(t, { orvane: { env: { ORVANE_UPDATE_URL: release.url } } });
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
  });
  const updates = await openSettingsSection(page, 'Updates');
  await updates.getByText('ONLY WHEN YOU ASK', { exact: true }).waitFor();
  const version = await invoke(orvane, 'shell:app_version');
  await updates.getByText(`Version ${version}`, { exact: true }).waitFor();
  const check = updates.getByRole('button', { name: 'Check for updates' });
  assert.deepEqual(release.requests, [], 'opening the section asks nothing');

  await check.click();
  const notice = updates.getByRole('alert');
  await notice.waitFor();
  assert.equal(await notice.textContent(), 'Update did not finish.No published update was found.');
  assert.deepEqual(release.requests, ['GET /latest.json'], 'one request, on the click');
  assert.ok(warnings.some((w) => w.startsWith('Update check failed')), `the raw error is logged: ${warnings}`);
  assert.equal(await updates.locator('.update-status').textContent(), '');
  // "Try again" checks once more.
  await updates.getByRole('button', { name: 'Try again' }).click();
  await waitFor(() => release.requests.length === 2, { what: 'a second check' });
  await updates.getByRole('button', { name: 'Try again' }).waitFor();
  browser.assertClean();
});

/** A minisign key pair in `folder`; `sign(path)` answers the base64 of the signature file. */
function signer(folder) {
  const pub = join(folder, 'key.pub');
  const sec = join(folder, 'key.sec');
  const run = (args) => {
    const made = spawnSync('minisign', args, { stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8' });
    if (made.status !== 0) throw new Error(`minisign ${args.join(' ')}: ${made.stderr}`);
  };
  run(['-G', '-W', '-f', '-p', pub, '-s', sec]);
  return {
    publicKey: readFileSync(pub).toString('base64'),
    sign(path) {
      run(['-S', '-s', sec, '-m', path, '-x', `${path}.minisig`, '-t', 'orvane test release']);
      return readFileSync(`${path}.minisig`).toString('base64');
    },
  };
}

test('an update found on the click downloads with progress, installs, and Restart now runs it', async (t) => {
  const root = mkdtempSync(join(tmpdir(), 'orvane-e2e-update-'));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  // A copy of the binary, which the update replaces; the tree's own stays as it is.
  mkdirSync(join(root, 'bin'));
  const program = join(root, 'bin', 'orvane');
  copyFileSync(BINARY, program);
  spawnSync('chmod', ['755', program]);
  const ran = join(root, 'ran');
  // The release: a program that answers --version as Orvane 9.0.0 and otherwise writes down how
  // it was started; padded so the download takes more than one report.
  const payload = Buffer.concat([
    Buffer.from('#!/bin/sh\nif [ "$1" = --version ]; then echo "Orvane 9.0.0"; exit 0; fi\n'
      + `printf '%s\\n' "$0" "$@" > '${ran}'\nexit 0\n`),
    Buffer.alloc(4 * 1024 * 1024, '#'),
  ]);
  const payloadPath = join(root, 'orvane-9.0.0');
  writeFileSync(payloadPath, payload);
  const keys = signer(root);
  const half = Math.floor(payload.length / 2);
  let sendRest;
  const rest = new Promise((resolve) => {
    sendRest = resolve;
  });
  t.after(() => sendRest());
  const routes = {
    '/orvane-9.0.0': (response) => {
      // Half now; the rest once the test has looked at the progress.
      response.writeHead(200, { 'Content-Length': payload.length });
      response.write(payload.subarray(0, half));
      void rest.then(() => response.end(payload.subarray(half)));
    },
  };
  const release = await releaseServer(t, routes);
  routes['/latest.json'] = JSON.stringify({
    version: 'v9.0.0',
    notes: '  Faster start.\nFewer clicks.\n',
    pub_date: '2026-05-01T12:00:00Z',
    platforms: { 'linux-x86_64': { url: `${release.base}/orvane-9.0.0`, signature: keys.sign(payloadPath) } },
  });

  const { page, browser } = await openOrvanePage(t, {
    orvane: { binary: program, env: { ORVANE_UPDATE_URL: release.url, ORVANE_UPDATE_PUBKEY: keys.publicKey } },
  });
  const updates = await openSettingsSection(page, 'Updates');
  const status = updates.locator('.update-status');
  await updates.getByRole('button', { name: 'Check for updates' }).click();

  // Half the download is in: the bar shows it, named, at its per cent.
  await waitFor(async () => (await status.textContent()) === 'Downloading Orvane 9.0.0…', { what: 'the download' });
  const bar = updates.getByRole('progressbar', { name: 'Download progress' });
  await waitFor(async () => (await bar.count()) === 1 && (await bar.getAttribute('aria-valuenow')) === '50', {
    what: 'half the download shown', timeoutMs: 15_000,
  });
  await updates.getByText('50%', { exact: true }).waitFor();
  await updates.getByText('Orvane 9.0.0 · 1 May 2026', { exact: true }).waitFor();
  const notes = updates.getByRole('region', { name: 'Release notes' });
  assert.equal(await notes.textContent(), 'Faster start.\nFewer clicks.');
  await notes.focus();
  assert.equal(await notes.evaluate((element) => element === document.activeElement), true, 'the notes take the focus');

  // Closing the section, and leaving Settings, keep the download's state.
  await updates.locator(':scope > summary').click();
  await updates.locator(':scope > summary').click();
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: /Today/ }).click();
  await settingsSection(page, 'Updates').waitFor({ state: 'detached' });
  const again = await openSettingsSection(page, 'Updates');
  assert.equal(await again.locator('.update-status').textContent(), 'Downloading Orvane 9.0.0…');
  assert.equal(await again.getByRole('progressbar', { name: 'Download progress' }).getAttribute('aria-valuenow'), '50');
  assert.equal(readFileSync(program).equals(readFileSync(BINARY)), true, 'nothing replaced while downloading');

  sendRest();
  await waitFor(async () => (await again.locator('.update-status').textContent())
    === 'Orvane 9.0.0 is ready. Restart to finish updating.', { what: 'the install', timeoutMs: 30_000 });
  assert.equal(readFileSync(program).equals(payload), true, 'the copy is the release now');
  await again.getByText('Your data is saved on disk, and a running focus timer keeps its time through the restart.', { exact: true }).waitFor();
  assert.equal(await again.getByRole('button', { name: 'Check for updates' }).count(), 0);
  assert.deepEqual(release.requests, ['GET /latest.json', 'GET /orvane-9.0.0']);

  // An unsaved edit in Settings asks first; Cancel keeps everything as it is.
  const machine = await openSettingsSection(page, 'On this PC');
  await machine.getByLabel('Global focus shortcut').fill('Ctrl+Alt+F');
  await again.getByRole('button', { name: 'Restart now' }).click();
  const dialog = page.getByRole('alertdialog');
  await dialog.getByText('You have unsaved changes in Settings. Restarting will discard them. Restart now?', { exact: true }).waitFor();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(existsSync(ran), false, 'no restart without consent');
  browser.assertClean();

  await again.getByRole('button', { name: 'Restart now' }).click();
  await dialog.getByRole('button', { name: 'Confirm' }).click();
  // The installed program runs in the old one's place, with its arguments.
  await waitFor(() => existsSync(ran) && readFileSync(ran, 'utf8').endsWith('\n'), { what: 'the new program', timeoutMs: 15_000 });
  assert.equal(readFileSync(ran, 'utf8'), `${program}\n--headless\n--port\n0\n`);
});

test('the browser demo never checks for updates', async () => {
  const browser = await openDemoBrowser(demo().origin);
  try {
    const updates = await openSettingsSection(browser.page, 'Updates');
    // The page's own version, the one the binary is built with.
    await updates.getByText(`Version ${cmakeVersion()}`, { exact: true }).waitFor();
    await updates.getByText('Updates are available in the desktop app. This browser demo never checks for them.', { exact: true }).waitFor();
    assert.equal(await updates.getByRole('button').count(), 0);
    assert.equal(await settingsSection(browser.page, 'Features').count(), 1);
    browser.assertClean();
  } finally {
    await browser.close();
  }
});
