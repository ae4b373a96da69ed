// Chromium for the end-to-end flows: Debian's /usr/bin/chromium through playwright-core, a fresh
// profile per test, background networking off, and a watch on everything the page must never
// do: log an error, throw, break the content policy, open a dialog nobody expected, or reach
// another origin.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { REPO } from './policy.mjs';
import { ZONE } from './zone.mjs';

const require = createRequire(join(REPO, 'web', 'package.json'));
const { chromium } = require('playwright-core');

export const CHROMIUM = process.env.ORVANE_CHROMIUM || '/usr/bin/chromium';

// The one console error a refused command may cause: the browser's own line for the bridge's
// 422 answer. The page itself shows the refusal as a notice.
function refusedCommandLine(message) {
  return (
    message.text().startsWith('Failed to load resource: the server responded with a status of 422') &&
    new URL(message.location().url || 'http://x/').pathname.startsWith('/ipc/')
  );
}

/**
 * Opens a browser for one test. `origin` is the only origin the page may reach. Options:
 * `timezoneId`, `locale`, `viewport`, `colorScheme`, `userAgent`.
 */
export async function openBrowser(origin, options = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'orvane-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    chromiumSandbox: false,
    args: ['--disable-background-networking', '--disable-component-update', '--no-first-run'],
    timezoneId: options.timezoneId ?? ZONE,
    locale: options.locale ?? 'en-GB',
    viewport: options.viewport ?? { width: 1200, height: 840 },
    colorScheme: options.colorScheme ?? 'dark',
    serviceWorkers: 'block',
    ...(options.userAgent === undefined ? {} : { userAgent: options.userAgent }),
  });
  const problems = [];
  let dialogHandler = null;

  await context.exposeBinding('__orvaneViolation', (_source, text) => {
    problems.push(`policy violation: ${text}`);
  });
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__orvaneViolation(`${event.violatedDirective} blocked ${event.blockedURI || 'inline'}`);
    });
  });

  const page = context.pages()[0] ?? (await context.newPage());
  page.on('console', (message) => {
    if (message.type() !== 'error' || refusedCommandLine(message)) return;
    problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('request', (request) => {
    const url = request.url();
    if (url.startsWith('data:')) return;
    if (new URL(url).origin !== origin) problems.push(`request to another origin: ${url}`);
  });
  page.on('dialog', async (dialog) => {
    const handler = dialogHandler;
    dialogHandler = null;
    if (handler === null) {
      problems.push(`unexpected ${dialog.type()} dialog: ${dialog.message()}`);
      await dialog.dismiss();
      return;
    }
    await handler(dialog);
  });

  return {
    context,
    page,
    problems,
    /** Answers the next browser dialog with `handler`; any other dialog is a failure. */
    expectDialog(handler) {
      dialogHandler = handler;
    },
    assertClean() {
      assert.deepEqual(problems, [], 'the page must run without errors, violations or dialogs');
    },
    async close() {
      await context.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Waits until the page has mounted (it mounts once its symbol font is in) and has its first
 * answer, so the shell and a view are on screen.
 */
export async function pageMounted(page) {
  await page.locator('.app-shell').waitFor({ state: 'attached' });
  await page.locator('.loading').waitFor({ state: 'detached' });
}
