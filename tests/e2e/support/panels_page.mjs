// The test page of the feature panels (web/tests/pages): the whole page built from the same
// sources, with Settings showing every feature's switch and panel. It is built here, into a
// temporary folder, and never into web/dist, so the binary never carries it. The demo serves it
// as a static site; on the real binary the browser is handed the test page in place of the
// embedded one, with the binary's own bridge script and content policy, so every command and
// event goes to the real shell.

import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';

import { openBrowser, pageMounted } from './browser.mjs';
import { makeHome, markSetupDone, startOrvane, watchIpc } from './orvane.mjs';
import { REPO, shellPolicy } from './policy.mjs';
import { serveStatic } from './static_server.mjs';
import { PINNED_ZONE, ZONE } from './zone.mjs';

const WEB = join(REPO, 'web');
const BASE = '/panels-test/';
export const PANELS_PATH = `${BASE}tests/pages/features.html`;

/** The user-agent texts the page tells the platforms by. */
export const USER_AGENTS = {
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)',
};

/** Builds the test page once for the file's tests; answers a getter of its folder. */
export function buildPanelsPage() {
  let root;
  before(() => {
    root = mkdtempSync(join(tmpdir(), 'orvane-e2e-panels-'));
    const built = spawnSync(
      process.execPath,
      [join(WEB, 'node_modules', 'vite', 'bin', 'vite.js'), 'build', '--config', 'tests/pages/vite.config.mjs',
        '--outDir', join(root, BASE), '--emptyOutDir', '--logLevel', 'warn'],
      { cwd: WEB, encoding: 'utf8' },
    );
    if (built.status !== 0) throw new Error(`the test page did not build: ${built.stderr}${built.stdout}`);
  });
  after(() => {
    if (root) rmSync(root, { recursive: true, force: true });
  });
  return () => root;
}

/** Makes the page read `userAgent` as its web view's. */
async function pretendPlatform(browser, platform) {
  if (platform === undefined) return;
  await browser.context.addInitScript((text) => {
    Object.defineProperty(Navigator.prototype, 'userAgent', { get: () => text });
  }, USER_AGENTS[platform]);
}

/** Opens Settings, where the test page shows the features. */
export async function openFeatures(page) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: /Settings/ }).click();
  await page.getByRole('heading', { level: 2, name: 'Features' }).waitFor();
}

/**
 * Serves the built test page as the demo (no bridge) while the file's tests run; answers a
 * getter of the server. `folder()` is buildPanelsPage's getter.
 */
export function servePanelsDemo(folder) {
  let server;
  before(async () => {
    server = await serveStatic(folder(), shellPolicy());
  });
  after(async () => {
    await server?.close();
  });
  return () => server;
}

/** A fresh browser on the demo test page at `time`, on Settings. */
export async function openPanelsDemo(origin, { time, platform, ...options } = {}) {
  const browser = await openBrowser(origin, { timezoneId: PINNED_ZONE, ...options });
  await pretendPlatform(browser, platform);
  if (time !== undefined) await browser.page.clock.install({ time });
  await browser.page.goto(`${origin}${PANELS_PATH}`);
  await pageMounted(browser.page);
  await openFeatures(browser.page);
  return browser;
}

/**
 * Orvane in a new home (with `env` added) and a browser on the test page served in place of the
 * embedded one, its clock pinned at `time` when given; everything is stopped when the test ends.
 * `beforeBrowser(home, orvane)` may seed first; `onIpc(command, body)` sees every command the
 * page sends.
 */
export async function openPanelsOnOrvane(t, folder, { env = {}, beforeBrowser, onIpc, platform, time, ...options } = {}) {
  const home = makeHome();
  t.after(() => home.remove());
  const orvane = await startOrvane(home, { env });
  t.after(() => orvane.stop());
  // These flows are about the panels, not the first-run wizard.
  await markSetupDone(orvane);
  if (beforeBrowser) await beforeBrowser(home, orvane);
  // A pinned clock reads its instants in the pinned zone.
  const browser = await openBrowser(orvane.origin, { timezoneId: time === undefined ? ZONE : PINNED_ZONE, ...options });
  t.after(() => browser.close());
  await pretendPlatform(browser, platform);
  const { page } = browser;
  if (time !== undefined) await page.clock.install({ time });

  const testPage = readFileSync(join(folder(), PANELS_PATH), 'utf8');
  await page.route((url) => url.pathname === '/', async (route) => {
    // The shell's entry page, for its bridge script (first in <head>) and the policy that
    // admits exactly that script.
    const served = await route.fetch();
    const bridge = /<head>\s*(<script>[\s\S]*?<\/script>)/.exec(await served.text());
    if (bridge === null) throw new Error('the entry page has no bridge script');
    await route.fulfill({
      status: 200,
      headers: {
        'Content-Type': 'text/html; charset=utf-8',
        'Content-Security-Policy': served.headers()['content-security-policy'],
      },
      body: testPage.replace('<head>', `<head>${bridge[1]}`),
    });
  });
  await page.route((url) => url.pathname.startsWith(BASE), (route) =>
    route.fulfill({ path: join(folder(), new URL(route.request().url()).pathname) }));
  if (onIpc) watchIpc(page, onIpc);
  await page.goto(orvane.address);
  await pageMounted(page);
  await openFeatures(page);
  return { home, orvane, browser, page };
}
