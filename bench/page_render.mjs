#!/usr/bin/env node
// The page's rendering benchmark (not part of make test): headless Chromium on build/orvane with
// a generated five-year data folder, against the same figures on the in-memory demo.
//
//   node bench/page_render.mjs [BUILD_DIR]      (default: build; BUILD also names it)
//
// (a) first snapshot: from the moment the first get_snapshot answer is taken in (the shell's
//     User Timing mark "orvane-first-snapshot") to the end of the first frame that shows it,
//     over LOADS page loads;
// (b) one tick: from the start of a one-second tick to the end of the next frame, over TICKS
//     ticks.
// (c) a task tick on the Habits view (large folder only): from the moment the mutate answer's
//     text has arrived to the end of the first frame that shows it (checklist, heat map and
//     statistics updated), over TASK_TICKS ticks; beside it JSON.parse of the same answer text
//     in the same page, and the ratio of the two medians.
// (d) the Overview (large folder only): the navigation from Today (the click on its sidebar
//     button to the end of the first frame showing it, NAV_RUNS times) and the one-second tick
//     while it shows (VIEW_TICKS ticks), against the same figures of Today in the same run (the
//     navigation back to Today, and Today's tick).
// (e) Insights (large folder only), measured as (d).
// (f) a key typed into the open command palette's search field: from its keydown to the end of
//     the first frame after it (the page filters within the key's own task, so that frame shows
//     the filtered list), over PALETTE_KEYS keys, on the large folder and on the demo.
// Everything is measured from an init script; the page logs nothing. Prints one JSON line and a
// short human summary. ORVANE_BENCH_LOADS, ORVANE_BENCH_TICKS, ORVANE_BENCH_TASK_TICKS,
// ORVANE_BENCH_NAV_RUNS, ORVANE_BENCH_VIEW_TICKS and ORVANE_BENCH_PALETTE_KEYS change the counts.

import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { openBrowser } from '../tests/e2e/support/browser.mjs';
import { REPO, shellPolicy } from '../tests/e2e/support/policy.mjs';
import { serveStatic } from '../tests/e2e/support/static_server.mjs';

const LOADS = Number(process.env.ORVANE_BENCH_LOADS ?? 15);
const TICKS = Number(process.env.ORVANE_BENCH_TICKS ?? 30);
const TASK_TICKS = Number(process.env.ORVANE_BENCH_TASK_TICKS ?? 20);
const NAV_RUNS = Number(process.env.ORVANE_BENCH_NAV_RUNS ?? 10);
const VIEW_TICKS = Number(process.env.ORVANE_BENCH_VIEW_TICKS ?? 30);
const PALETTE_KEYS = Number(process.env.ORVANE_BENCH_PALETTE_KEYS ?? 30);
const ZONE = 'UTC';
const build = resolve(REPO, process.argv[2] ?? process.env.BUILD ?? 'build');
process.env.ORVANE_BINARY = join(build, 'orvane');
// The support module takes the binary's path when it loads, so it loads after the line above.
const { makeHome, startOrvane } = await import('../tests/e2e/support/orvane.mjs');

// Runs in the page before any of its scripts. The end of a frame is the first task after the
// frame's animation callbacks: a message posted from requestAnimationFrame.
function measure() {
  const results = { firstSnapshot: null, ticks: [], tickViews: [], answers: [], parses: [], navigations: [], keys: [] };
  window.__orvaneBench = results;
  const afterNextFrame = (done) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done(performance.now());
      channel.port2.postMessage(null);
    });
  const shownView = () => document.querySelector('.workspace')?.getAttribute('data-view') ?? null;

  // A click on a sidebar button, timed from before the page's own handler to the end of the
  // first frame that shows the view (a frame still showing the old one does not count).
  window.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('nav button') : null;
    if (button === null) return;
    const start = performance.now();
    const before = shownView();
    let frames = 0;
    const frame = () =>
      requestAnimationFrame(() => {
        const view = shownView();
        if (view === before) {
          // A click on the view already shown changes nothing: give up after a few seconds.
          if (++frames < 240) frame();
          return;
        }
        const channel = new MessageChannel();
        channel.port1.onmessage = () => results.navigations.push({ view, ms: performance.now() - start });
        channel.port2.postMessage(null);
      });
    frame();
  }, true);

  // (f): a character typed into the palette's search field (a combobox), before the page sees it.
  window.addEventListener('keydown', (event) => {
    const field = event.target;
    if (!(field instanceof HTMLInputElement) || field.getAttribute('role') !== 'combobox' || event.key.length !== 1) return;
    const start = performance.now();
    afterNextFrame((end) => results.keys.push({ ms: end - start, query: field.value }));
  }, true);

  const mark = performance.mark.bind(performance);
  performance.mark = (name, options) => {
    const entry = mark(name, options);
    if (name === 'orvane-first-snapshot' && results.firstSnapshot === null) {
      const start = performance.now();
      afterNextFrame((end) => {
        results.firstSnapshot = end - start;
      });
    }
    return entry;
  };

  // A mutate answer is taken in as text here and timed from then; the response's json() then
  // parses that text, so the page's own parse and render fall inside the measured span.
  const fetchOriginal = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const response = await fetchOriginal(input, init);
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (!new URL(url, location.href).pathname.startsWith('/ipc/mutate') || response.status !== 200) {
      return response;
    }
    const text = await response.text();
    const start = performance.now();
    afterNextFrame((end) => {
      // JSON.parse of the same text, after the frame so it adds nothing to the span above.
      const before = performance.now();
      JSON.parse(text);
      results.parses.push(performance.now() - before);
      results.answers.push(end - start);
    });
    Object.defineProperty(response, 'json', { value: async () => JSON.parse(text) });
    Object.defineProperty(response, 'text', { value: async () => text });
    return response;
  };

  const setIntervalOriginal = window.setInterval.bind(window);
  window.setInterval = (callback, delay, ...rest) => {
    if (delay !== 1000 || typeof callback !== 'function') return setIntervalOriginal(callback, delay, ...rest);
    return setIntervalOriginal(() => {
      const start = performance.now();
      callback(...rest);
      // Only ticks once the data is on screen count.
      if (results.firstSnapshot !== null) {
        const view = shownView();
        afterNextFrame((end) => {
          results.ticks.push(end - start);
          results.tickViews.push(view);
        });
      }
    }, delay);
  };
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  return { median: round(median), max: round(sorted.at(-1)), n: sorted.length };
}

const round = (value) => Math.round(value * 100) / 100;
const pause = (ms) => new Promise((done) => setTimeout(done, ms));

async function waitForValue(page, expression, timeoutMs = 60_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await page.evaluate(expression);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
    await pause(50);
  }
}

/** (c): ticks and unticks the Habits view's first task TASK_TICKS times, one at a time. */
async function taskTicks(page) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: 'Habits' }).click();
  const box = page.locator('.workspace').getByRole('checkbox').first();
  await box.waitFor();
  for (let i = 0; i < TASK_TICKS; i++) {
    const before = await page.evaluate(() => window.__orvaneBench.answers.length);
    await box.click();
    await waitForValue(page, `window.__orvaneBench.answers.length > ${before}`);
    // Let the reload that follows the change event finish before the next tick.
    await waitForValue(page, () => document.querySelector('.workspace')?.getAttribute('aria-busy') === null);
    await pause(300);
  }
  const { answers, parses } = await page.evaluate(() => window.__orvaneBench);
  return { answer: summary(answers.slice(0, TASK_TICKS)), parse: summary(parses.slice(0, TASK_TICKS)) };
}

/** Opens the view whose sidebar label is `label` by a click; answers its time to the first frame. */
async function navigate(page, label, viewId) {
  const before = await page.evaluate(() => window.__orvaneBench.navigations.length);
  const nav = page.getByRole('navigation', { name: 'Modules' });
  await nav.getByRole('button').filter({ has: page.locator('.nav-label', { hasText: new RegExp(`^${label}$`) }) }).click();
  await waitForValue(page, `window.__orvaneBench.navigations.length > ${before}`);
  const { view, ms } = await page.evaluate((n) => window.__orvaneBench.navigations[n], before);
  if (view !== viewId) throw new Error(`the click showed ${view}, not ${viewId}`);
  return ms;
}

/** The ticks of the next VIEW_TICKS seconds, all while `viewId` shows. */
async function viewTicks(page, viewId) {
  const from = await page.evaluate(() => window.__orvaneBench.ticks.length);
  await waitForValue(page, `window.__orvaneBench.ticks.length >= ${from + VIEW_TICKS}`, (VIEW_TICKS + 30) * 1000);
  const { ticks, tickViews } = await page.evaluate(() => window.__orvaneBench);
  const views = new Set(tickViews.slice(from, from + VIEW_TICKS));
  if (views.size !== 1 || !views.has(viewId)) throw new Error(`ticks measured on ${[...views].join(', ')}, not ${viewId}`);
  return ticks.slice(from, from + VIEW_TICKS);
}

/**
 * (d) and its floors: NAV_RUNS times Today → the view and back, each click to its first frame,
 * then VIEW_TICKS ticks on the view and as many on Today.
 */
async function viewAgainstToday(page, label, viewId) {
  await navigate(page, 'Today', 'Today').catch(() => {});
  const there = [];
  const back = [];
  for (let i = 0; i < NAV_RUNS; i++) {
    there.push(await navigate(page, label, viewId));
    await pause(300);
    back.push(await navigate(page, 'Today', 'Today'));
    await pause(300);
  }
  await navigate(page, label, viewId);
  const ticks = await viewTicks(page, viewId);
  await navigate(page, 'Today', 'Today');
  const todayTicks = await viewTicks(page, 'Today');
  return {
    navigation: summary(there),
    tick: summary(ticks),
    todayNavigation: summary(back),
    todayTick: summary(todayTicks),
  };
}

/** (f): PALETTE_KEYS characters typed into the open palette, one at a time, words cleared between. */
async function paletteKeys(page) {
  await page.keyboard.press('Control+k');
  const field = page.getByRole('combobox', { name: 'Search commands' });
  await field.waitFor();
  const words = ['go to', 'start', 'habit read', 'log bed', 'settings', 'toggle walk', 'stop'];
  const from = await page.evaluate(() => window.__orvaneBench.keys.length);
  let typed = 0;
  for (let w = 0; typed < PALETTE_KEYS; w = (w + 1) % words.length) {
    let query = '';
    for (const key of words[w]) {
      if (typed === PALETTE_KEYS) break;
      query += key;
      await page.keyboard.type(key);
      typed += 1;
      await waitForValue(page, `window.__orvaneBench.keys.length >= ${from + typed}`);
      const measured = await page.evaluate((n) => window.__orvaneBench.keys[n].query, from + typed - 1);
      if (measured !== query) throw new Error(`the frame after "${key}" showed "${measured}", not "${query}"`);
      await pause(50);
    }
    // Not a key press: nothing is measured.
    await field.fill('');
    await pause(50);
  }
  await page.keyboard.press('Escape');
  await field.waitFor({ state: 'detached' });
  const keys = await page.evaluate(() => window.__orvaneBench.keys);
  return summary(keys.slice(from, from + PALETTE_KEYS).map((key) => key.ms));
}

/** (a) over LOADS loads and (b) over TICKS ticks of the page at `address`; (c) when asked. */
async function run(origin, address, withTaskTicks = false) {
  const browser = await openBrowser(origin, { timezoneId: ZONE });
  try {
    await browser.context.addInitScript(measure);
    const { page } = browser;
    const first = [];
    for (let i = 0; i < LOADS; i++) {
      if (i === 0) await page.goto(address);
      else await page.reload();
      first.push(await waitForValue(page, () => window.__orvaneBench?.firstSnapshot));
    }
    await waitForValue(page, `window.__orvaneBench.ticks.length >= ${TICKS}`, (TICKS + 30) * 1000);
    const ticks = (await page.evaluate(() => window.__orvaneBench.ticks)).slice(0, TICKS);
    // The data must load cleanly, or the figures measure an error notice.
    const notices = await page.locator('.notice.error').allInnerTexts();
    if (notices.length > 0) throw new Error(`the page shows errors: ${notices.join(' | ')}`);
    const figures = { firstSnapshot: summary(first), tick: summary(ticks) };
    if (withTaskTicks) {
      figures.taskTick = await taskTicks(page);
      figures.overview = await viewAgainstToday(page, 'Overview', 'Overview');
      figures.insights = await viewAgainstToday(page, 'Insights', 'insights');
    }
    figures.palette = await paletteKeys(page);
    const after = await page.locator('.notice.error').allInnerTexts();
    if (after.length > 0) throw new Error(`the page shows errors: ${after.join(' | ')}`);
    browser.assertClean();
    return figures;
  } finally {
    await browser.close();
  }
}

async function desktop() {
  const home = makeHome();
  try {
    mkdirSync(home.dataFolder, { recursive: true });
    const made = spawnSync('python3', [join(REPO, 'bench', 'make_store_folder.py'), home.dataFolder], {
      env: { ...process.env, TZ: ZONE },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    if (made.status !== 0) throw new Error('could not write the data folder');
    const orvane = await startOrvane(home, { timezone: ZONE, timeoutMs: 60_000 });
    try {
      return await run(orvane.origin, orvane.address, true);
    } finally {
      await orvane.stop();
    }
  } finally {
    home.remove();
  }
}

async function demo() {
  // ORVANE_DEMO_DIST serves another build of the page, as in tests/e2e.
  const server = await serveStatic(process.env.ORVANE_DEMO_DIST || join(REPO, 'web', 'dist'), shellPolicy());
  try {
    return await run(server.origin, `${server.origin}/`);
  } finally {
    await server.close();
  }
}

const large = await desktop();
const sample = await demo();
const ratio = (a, b) => (b > 0 ? round(a / b) : null);
const report = {
  loads: LOADS,
  ticks: TICKS,
  desktop: large,
  demo: sample,
  ratio: {
    firstSnapshotMedian: ratio(large.firstSnapshot.median, sample.firstSnapshot.median),
    firstSnapshotMax: ratio(large.firstSnapshot.max, sample.firstSnapshot.max),
    tickMedian: ratio(large.tick.median, sample.tick.median),
    tickMax: ratio(large.tick.max, sample.tick.max),
    taskTickToParseMedian: ratio(large.taskTick.answer.median, large.taskTick.parse.median),
  },
};
console.log(JSON.stringify(report));
const line = (name, figures) =>
  `${name}: first snapshot median ${figures.firstSnapshot.median} ms, max ${figures.firstSnapshot.max} ms; ` +
  `tick median ${figures.tick.median} ms, max ${figures.tick.max} ms`;
console.log(line('large folder', large));
console.log(line('demo sample ', sample));
console.log(
  `ratio large/demo: first snapshot median ${report.ratio.firstSnapshotMedian}, max ${report.ratio.firstSnapshotMax}; ` +
    `tick median ${report.ratio.tickMedian}, max ${report.ratio.tickMax}`,
);
console.log(
  `task tick (large folder): answer to frame median ${large.taskTick.answer.median} ms, max ${large.taskTick.answer.max} ms; ` +
    `JSON.parse of the answer median ${large.taskTick.parse.median} ms; ratio ${report.ratio.taskTickToParseMedian}`,
);
const goals = large.firstSnapshot.median < 300 && large.tick.median < 50 && large.taskTick.answer.median < 50;
console.log(
  `goals (median first snapshot < 300 ms, median tick < 50 ms, median task tick < 50 ms): ${goals ? 'met' : 'NOT met'}`,
);
/** A view's figures against Today's, with its goals: navigation < 150 ms and ≤ 1.5× Today's, tick < 50 ms and ≤ 1.2×. */
function viewLine(name, figures) {
  const navRatio = ratio(figures.navigation.median, figures.todayNavigation.median);
  const tickRatio = ratio(figures.tick.median, figures.todayTick.median);
  const met = figures.navigation.median < 150 && navRatio <= 1.5 && figures.tick.median < 50 && tickRatio <= 1.2;
  console.log(
    `${name} (large folder): navigation from Today median ${figures.navigation.median} ms, max ${figures.navigation.max} ms ` +
      `(to Today median ${figures.todayNavigation.median} ms, max ${figures.todayNavigation.max} ms; ratio ${navRatio}); ` +
      `tick median ${figures.tick.median} ms, max ${figures.tick.max} ms ` +
      `(Today median ${figures.todayTick.median} ms, max ${figures.todayTick.max} ms; ratio ${tickRatio}); ` +
      `goals (navigation < 150 ms and ≤ 1.5× Today's, tick < 50 ms and ≤ 1.2× Today's): ${met ? 'met' : 'NOT met'}`,
  );
}
viewLine('(d) Overview', large.overview);
viewLine('(e) Insights', large.insights);
{
  const keyRatio = ratio(large.palette.median, sample.palette.median);
  const met = large.palette.median < 16 && keyRatio <= 1.5;
  console.log(
    `(f) palette keystroke to its filtered frame: large folder median ${large.palette.median} ms, max ${large.palette.max} ms; ` +
      `demo median ${sample.palette.median} ms, max ${sample.palette.max} ms; ratio ${keyRatio}; ` +
      `goals (< 16 ms and ≤ 1.5× the demo): ${met ? 'met' : 'NOT met'}`,
  );
}
