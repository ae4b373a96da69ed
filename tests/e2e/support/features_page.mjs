// Settings → Features for the end-to-end flows of the feature panels: opened on the demo (with
// the user-agent text of a chosen platform) or on the real binary's own page, with the section,
// every group and every "Options" block opened so the panels are on screen.

import { openBrowser, pageMounted } from './browser.mjs';
import { openOrvanePage } from './orvane.mjs';
import { PINNED_ZONE, ZONE } from './zone.mjs';

/** The user-agent texts the page tells the platforms by. */
export const USER_AGENTS = {
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)',
};

/** Makes the page read the `platform`'s user-agent text as its web view's. */
export async function pretendPlatform(browser, platform) {
  if (platform === undefined) return;
  await browser.context.addInitScript((text) => {
    Object.defineProperty(Navigator.prototype, 'userAgent', { get: () => text });
  }, USER_AGENTS[platform]);
}

/** The collapsible section of Settings titled `title` (a <details>). */
export const settingsSection = (page, title) =>
  page.locator('details.section-collapsible').filter({
    has: page.locator(':scope > summary').getByRole('heading', { level: 2, name: title, exact: true }),
  });

/** Opens Settings (when not there yet) and the section titled `title`; answers the section. */
export async function openSettingsSection(page, title) {
  const section = settingsSection(page, title);
  if ((await section.count()) === 0) {
    await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: /Settings/ }).click();
    await section.waitFor({ state: 'attached' });
  }
  if (!(await section.evaluate((details) => details.open))) {
    await section.locator(':scope > summary').click();
  }
  return section;
}

/** Opens every feature group and every "Options" block now on the Features page. */
export async function openAllOptions(page) {
  await settingsSection(page, 'Features').evaluate((section) => {
    for (const details of section.querySelectorAll('details.feature-group, details.feature-options')) details.open = true;
  });
}

/** Opens Settings → Features with every group and options block open. */
export async function openFeatures(page) {
  const section = await openSettingsSection(page, 'Features');
  await openAllOptions(page);
  return section;
}

/** A fresh browser on the demo at `time` (pinned zone), on Settings → Features. */
export async function openFeaturesDemo(origin, { time, platform, ...options } = {}) {
  const browser = await openBrowser(origin, { timezoneId: PINNED_ZONE, ...options });
  await pretendPlatform(browser, platform);
  if (time !== undefined) await browser.page.clock.install({ time });
  await browser.page.goto(`${origin}/`);
  await pageMounted(browser.page);
  await openFeatures(browser.page);
  return browser;
}

/**
 * Orvane in a new home (with `env` added) and a browser on its page, its clock pinned at `time`
 * when given, on Settings → Features; everything is stopped when the test ends.
 * `beforeBrowser(home, orvane)` may seed first; `onIpc(command, body)` sees every command.
 */
export async function openFeaturesOnOrvane(t, { env = {}, beforeBrowser, onIpc, platform, time, ...options } = {}) {
  const opened = await openOrvanePage(t, {
    orvane: { env },
    // A pinned clock reads its instants in the pinned zone.
    browser: { timezoneId: time === undefined ? ZONE : PINNED_ZONE, ...options },
    beforeBrowser: async (home, orvane) => {
      if (beforeBrowser) await beforeBrowser(home, orvane);
    },
    onIpc,
    beforePage: async (browser) => {
      await pretendPlatform(browser, platform);
      if (time !== undefined) await browser.page.clock.install({ time });
    },
  });
  await openFeatures(opened.page);
  return opened;
}
