// The real binary, headless, in a private home with a fixed token and zone: started, its start
// line read, stopped again. Waiting is polling against a deadline; nothing here is timed.

import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { openBrowser, pageMounted } from './browser.mjs';
import { REPO } from './policy.mjs';
import { ZONE } from './zone.mjs';

export const BINARY = resolve(process.env.ORVANE_BINARY || join(REPO, 'build', 'orvane'));
export const TOKEN = '7c1f9e24'.repeat(8);
const START_LINE = /^Orvane is running at (http:\/\/127\.0\.0\.1:(\d+)\/)#token=([0-9a-fA-F]+)$/;
const APP_ID = 'app.orvane.desktop';

/** A private home; `dataFolder` is the private data folder the shell opens there. */
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'orvane-e2e-home-'));
  const home = {
    root,
    home: join(root, 'home'),
    data: join(root, 'data'),
    config: join(root, 'config'),
    get dataFolder() {
      return join(this.data, APP_ID, '.dev-data');
    },
    remove() {
      rmSync(root, { recursive: true, force: true });
    },
  };
  for (const folder of [home.home, home.data, home.config]) mkdirSync(folder, { recursive: true });
  return home;
}

/**
 * Starts `build/orvane --headless --port 0`; resolves once the start line is read. `env` adds
 * variables (ORVANE_SHORTCUTS_DIR, ...) to the private environment; `binary` runs another copy.
 */
export async function startOrvane(home, { timezone = ZONE, timeoutMs = 20_000, env = {}, binary = BINARY } = {}) {
  const child = spawn(binary, ['--headless', '--port', '0'], {
    env: {
      HOME: home.home,
      XDG_DATA_HOME: home.data,
      XDG_CONFIG_HOME: home.config,
      TZ: timezone,
      ORVANE_TOKEN: TOKEN,
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      LANG: 'C.UTF-8',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const line = await new Promise((resolveLine, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`no start line within ${timeoutMs} ms; stderr: ${stderr}`));
    }, timeoutMs);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const end = out.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        resolveLine(out.slice(0, end));
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`orvane exited with ${code} before its start line; stderr: ${stderr}`));
    });
  });
  const found = START_LINE.exec(line);
  if (!found) {
    child.kill('SIGKILL');
    throw new Error(`unexpected start line: ${line}`);
  }
  return {
    address: line.slice('Orvane is running at '.length),
    origin: found[1].replace(/\/$/, ''),
    token: found[3],
    stderr: () => stderr,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((done) => child.once('exit', done));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(timer);
    },
  };
}

/** Calls a command over the bridge without a held snapshot version: the full answer's text. */
export async function invokeText(orvane, command, args = {}) {
  const response = await fetch(`${orvane.origin}/ipc/${encodeURIComponent(command)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Orvane-Token': orvane.token },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  if (response.status !== 200) throw new Error(`${command}: ${response.status} ${text}`);
  return text;
}

/** Calls a command over the bridge the way the page does. */
export async function invoke(orvane, command, args = {}) {
  return JSON.parse(await invokeText(orvane, command, args));
}

/**
 * Logs a wake an hour ago, so bed is hours away whatever the wall clock says: a focus start
 * then never meets the no-phone question, which only the tests about it should see.
 */
export function wokeAnHourAgo(orvane) {
  const operation = { kind: 'log_sleep', entry: 'wake', timestamp: Date.now() - 3_600_000 };
  return invoke(orvane, 'mutate', { operation });
}

/** Polls `probe` until it answers something truthy. */
export async function waitFor(probe, { timeoutMs = 10_000, what = 'a condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 50));
  }
}

/**
 * Marks setup as done, as a user who has been through the wizard: a new home otherwise opens
 * on it, and flows about other things would meet it first.
 */
export async function markSetupDone(orvane) {
  const { preferences } = await invoke(orvane, 'get_snapshot');
  await invoke(orvane, 'set_preferences', { preferences: { ...preferences, setupDone: true } });
}

/** Hands `onIpc` each command the page sends: its name and request body. */
export function watchIpc(page, onIpc) {
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    if (path.startsWith('/ipc/')) onIpc(decodeURIComponent(path.slice('/ipc/'.length)), request.postData());
  });
}

/**
 * Orvane in a new home and a fresh browser on its page, both stopped when the test ends.
 * `beforeBrowser(home, orvane)` may seed the data folder first; `onIpc(command, body)` sees
 * every command the page sends; `beforePage(browser)` runs before the page loads (a pinned clock).
 * Setup counts as done unless `setupDone` is false.
 */
export async function openOrvanePage(t, { orvane: orvaneOptions, browser: browserOptions,
  beforeBrowser, beforePage, onIpc, setupDone = true } = {}) {
  const home = makeHome();
  let orvane = null;
  let browser = null;
  // One hook in the order things stop: the hooks of a test run first to last, so separate ones
  // would remove the home while Orvane could still be writing into it.
  t.after(async () => {
    await browser?.close();
    await orvane?.stop();
    home.remove();
  });
  orvane = await startOrvane(home, orvaneOptions);
  if (setupDone) await markSetupDone(orvane);
  if (beforeBrowser) await beforeBrowser(home, orvane);
  browser = await openBrowser(orvane.origin, browserOptions);
  const { page } = browser;
  if (onIpc) watchIpc(page, onIpc);
  if (beforePage) await beforePage(browser);
  await page.goto(orvane.address);
  await pageMounted(page);
  return { home, orvane, browser, page };
}
