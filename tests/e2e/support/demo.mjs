// The demo for the end-to-end flows: web/dist served by a plain static server with the shell's
// content policy, opened in a fresh browser whose clock and zone are pinned.

import { join } from 'node:path';
import { after, before } from 'node:test';

import { openBrowser, pageMounted } from './browser.mjs';
import { REPO, shellPolicy } from './policy.mjs';
import { serveStatic } from './static_server.mjs';
import { PINNED_ZONE } from './zone.mjs';

// ORVANE_DEMO_DIST serves another build of the page (one made outside web/dist).
export const DEMO_DIST = process.env.ORVANE_DEMO_DIST || join(REPO, 'web', 'dist');
/** A Friday morning in Berlin, summer time. */
export const MORNING = new Date('2026-04-24T10:00:00+02:00');

/** Serves the demo while the file's tests run; answers a getter of the server. */
export function serveDemo() {
  let server;
  before(async () => {
    server = await serveStatic(DEMO_DIST, shellPolicy());
  });
  after(async () => {
    await server?.close();
  });
  return () => server;
}

/** A fresh browser on the demo at `time`, loaded; other options go to openBrowser. */
export async function openDemoBrowser(origin, { time = MORNING, ...options } = {}) {
  const browser = await openBrowser(origin, { timezoneId: PINNED_ZONE, ...options });
  await browser.page.clock.install({ time });
  await browser.page.goto(`${origin}/`);
  await pageMounted(browser.page);
  return browser;
}
