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
//     in the same page, and the ratio of the two medians. The answer now names the version the
//     page holds, so it is a patch: beside it too JSON.parse of a full mutate answer (a tick
//     asked without the version header, before the ticks) in the same page (goal: the answer
//     to its frame under 50 ms and at most 0.3x that parse). Per tick, from before the click
//     until SETTLE_MS after the answer's frame and the view's reload (the announcements that
//     follow a write all answered), the box clicked by the element's own click(): the page's
//     main-thread time (its renderer main thread's top-level tasks in a CDP trace, less the
//     rate of three windows as long without a tick; goal under 2x the answer's figure), the
//     /ipc requests the page made and their bytes as it received them (Network.loadingFinished
//     encodedDataLength; goal under 1 % of the full snapshot).
// (d) the Overview (large folder only): the navigation from Today (the click on its sidebar
//     button to the end of the first frame showing it, NAV_RUNS times) and the one-second tick
//     while it shows (VIEW_TICKS ticks), against the same figures of Today in the same run (the
//     navigation back to Today, and Today's tick).
// (e) Insights (large folder only), measured as (d).
// (f) a key typed into the open command palette's search field: from its keydown to the end of
//     the first frame after it (the page filters within the key's own task, so that frame shows
//     the filtered list), over PALETTE_KEYS keys, on the large folder and on the demo.
// (g) Deadline Radar (large folder, after (a) to (f), with the radar and the room card switched
//     on): the radar page and Today (its Deadlines and Room cards) with radar_items answered by
//     the bench with RADAR_COUNT generated items, against the same figures with 10 items. The
//     page's clock stands still (page.clock) and is moved by the bench: a one-second tick within
//     a minute, over RADAR_TICKS ticks (goal: median with RADAR_COUNT items at most 1.2x the one
//     with 10), and a tick into the next minute, which filters, sorts and labels the items and
//     draws the list again, over RADAR_MINUTES minutes (goal: median under 100 ms with
//     RADAR_COUNT items). Each from the start of the tick to the end of the next frame, timed
//     with the browser's own clock and frames, not the stilled ones.
// Everything is measured from an init script; the page logs nothing. Prints one JSON line and a
// short human summary. ORVANE_BENCH_LOADS, ORVANE_BENCH_TICKS, ORVANE_BENCH_TASK_TICKS,
// ORVANE_BENCH_NAV_RUNS, ORVANE_BENCH_VIEW_TICKS, ORVANE_BENCH_PALETTE_KEYS,
// ORVANE_BENCH_RADAR_ITEMS, ORVANE_BENCH_RADAR_TICKS and ORVANE_BENCH_RADAR_MINUTES change the
// counts; ORVANE_BENCH_SETTLE_MS the wait after a task tick.

import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { openBrowser, pageMounted } from '../tests/e2e/support/browser.mjs';
import { REPO, shellPolicy } from '../tests/e2e/support/policy.mjs';
import { serveStatic } from '../tests/e2e/support/static_server.mjs';

const LOADS = Number(process.env.ORVANE_BENCH_LOADS ?? 15);
const TICKS = Number(process.env.ORVANE_BENCH_TICKS ?? 30);
const TASK_TICKS = Number(process.env.ORVANE_BENCH_TASK_TICKS ?? 20);
const SETTLE_MS = Number(process.env.ORVANE_BENCH_SETTLE_MS ?? 1000);
const NAV_RUNS = Number(process.env.ORVANE_BENCH_NAV_RUNS ?? 10);
const VIEW_TICKS = Number(process.env.ORVANE_BENCH_VIEW_TICKS ?? 30);
const PALETTE_KEYS = Number(process.env.ORVANE_BENCH_PALETTE_KEYS ?? 30);
const RADAR_COUNT = Number(process.env.ORVANE_BENCH_RADAR_ITEMS ?? 3000);
const RADAR_TICKS = Number(process.env.ORVANE_BENCH_RADAR_TICKS ?? 30);
const RADAR_MINUTES = Number(process.env.ORVANE_BENCH_RADAR_MINUTES ?? 20);
const ZONE = 'UTC';
const build = resolve(REPO, process.argv[2] ?? process.env.BUILD ?? 'build');
process.env.ORVANE_BINARY = join(build, 'orvane');
// The support module takes the binary's path when it loads, so it loads after the line above.
const { invoke, invokeText, makeHome, startOrvane } = await import('../tests/e2e/support/orvane.mjs');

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

/**
 * The full answers a page without versions would take: a snapshot, and a mutate answer of a
 * tick (the first main task on a day four years back, undone at once).
 */
async function fullAnswers(orvane) {
  const snapshot = await invokeText(orvane, 'get_snapshot');
  const task = JSON.parse(snapshot).settings.habits.tasks[0];
  const date = new Date(Date.now() - 4 * 365 * DAY).toISOString().slice(0, 10);
  const set = (done) => invokeText(orvane, 'mutate', { operation: { kind: 'set_task', date, task, done } });
  const mutate = await set(true);
  await set(false);
  return { snapshot, mutate };
}

/**
 * From a Chromium trace: busy(from, to) answers the main-thread time (its top-level tasks,
 * clipped to the window) between the User Timing marks `from` and `to`, and the window's span,
 * both in ms, on the thread that made the marks.
 */
function mainThreadBusy(events) {
  const marks = new Map();
  for (const event of events) {
    if (event.cat?.includes('blink.user_timing') && event.name.startsWith('bench-') && !marks.has(event.name)) {
      marks.set(event.name, event);
    }
  }
  return (from, to) => {
    const start = marks.get(from);
    const end = marks.get(to);
    if (start === undefined || end === undefined) throw new Error(`the trace lacks the mark ${from} or ${to}`);
    let us = 0;
    for (const event of events) {
      if (event.ph !== 'X' || event.name !== 'ThreadControllerImpl::RunTask') continue;
      if (event.pid !== start.pid || event.tid !== start.tid) continue;
      us += Math.max(0, Math.min(event.ts + event.dur, end.ts) - Math.max(event.ts, start.ts));
    }
    return { ms: us / 1000, span: (end.ts - start.ts) / 1000 };
  };
}

/**
 * (c): ticks and unticks the Habits view's first task TASK_TICKS times, one at a time; with
 * `orvane`, also each tick's main-thread time and /ipc bytes, and the parse of a full answer.
 */
async function taskTicks(page, orvane = null) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: 'Habits' }).click();
  const box = page.locator('.workspace').getByRole('checkbox').first();
  await box.waitFor();
  const settled = async () => {
    await waitForValue(page, () => document.querySelector('.workspace')?.getAttribute('aria-busy') === null);
    await pause(SETTLE_MS);
  };
  let cdp = null;
  let full = null;
  const received = []; // {command, bytes}, every /ipc answer the page took in
  const trace = [];
  if (orvane !== null) {
    full = await fullAnswers(orvane);
    await page.evaluate((text) => {
      window.__orvaneFullAnswer = text;
    }, full.mutate);
    cdp = await page.context().newCDPSession(page);
    const commands = new Map();
    cdp.on('Network.requestWillBeSent', ({ requestId, request }) => {
      const path = new URL(request.url).pathname;
      if (path.startsWith('/ipc/')) commands.set(requestId, decodeURIComponent(path.slice('/ipc/'.length)));
    });
    cdp.on('Network.loadingFinished', ({ requestId, encodedDataLength }) => {
      const command = commands.get(requestId);
      if (command !== undefined) received.push({ command, bytes: encodedDataLength });
    });
    cdp.on('Tracing.dataCollected', ({ value }) => trace.push(...value));
    await cdp.send('Network.enable');
    await cdp.send('Tracing.start', { categories: 'toplevel,blink.user_timing', transferMode: 'ReportEvents' });
  }
  // Windows of the trace, between two User Timing marks of the bench.
  const mark = (name) => page.evaluate((markName) => performance.mark(markName), name);
  const wire = [];
  const reloads = [];
  const fullParses = [];
  const requestCounts = {};
  if (cdp !== null) {
    // The page's own work without a tick (its one-second tick, the clock), taken off each tick.
    await settled();
    for (let i = 0; i < 3; i++) {
      await mark(`bench-idle-${i}`);
      await pause(SETTLE_MS + 300);
      await mark(`bench-idle-end-${i}`);
    }
  }
  for (let i = 0; i < TASK_TICKS; i++) {
    const before = await page.evaluate(() => window.__orvaneBench.answers.length);
    const from = received.length;
    if (cdp !== null) await mark(`bench-tick-${i}`);
    // The element's own click: Playwright's pointer moves and checks before a click would add
    // main-thread work that is not the page's.
    await box.evaluate((element) => element.click());
    await waitForValue(page, `window.__orvaneBench.answers.length > ${before}`);
    // Let the reloads that follow the change events finish before the next tick.
    await settled();
    if (cdp === null) continue;
    await mark(`bench-tick-end-${i}`);
    const answers = received.slice(from);
    wire.push(answers.reduce((sum, answer) => sum + answer.bytes, 0));
    reloads.push(answers.filter((answer) => answer.command === 'get_snapshot').length);
    for (const { command } of answers) requestCounts[command] = (requestCounts[command] ?? 0) + 1;
    fullParses.push(
      await page.evaluate(() => {
        const start = performance.now();
        JSON.parse(window.__orvaneFullAnswer);
        return performance.now() - start;
      }),
    );
  }
  const { answers, parses } = await page.evaluate(() => window.__orvaneBench);
  const figures = { answer: summary(answers.slice(0, TASK_TICKS)), parse: summary(parses.slice(0, TASK_TICKS)) };
  if (cdp !== null) {
    const complete = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
    await cdp.send('Tracing.end');
    await complete;
    await cdp.detach();
    const busy = mainThreadBusy(trace);
    const idle = [0, 1, 2].map((i) => busy(`bench-idle-${i}`, `bench-idle-end-${i}`));
    const idlePerMs = summary(idle.map((window) => window.ms / window.span)).median;
    const ticks = Array.from({ length: TASK_TICKS }, (_, i) => busy(`bench-tick-${i}`, `bench-tick-end-${i}`));
    Object.assign(figures, {
      fullParse: summary(fullParses),
      fullAnswerBytes: Buffer.byteLength(full.mutate),
      fullSnapshotBytes: Buffer.byteLength(full.snapshot),
      settleMs: SETTLE_MS,
      idleMainThreadPerSecond: round(idlePerMs * 1000),
      mainThread: summary(ticks.map((window) => window.ms - idlePerMs * window.span)),
      mainThreadGross: summary(ticks.map((window) => window.ms)),
      wireBytes: summary(wire),
      reloads: summary(reloads),
      requests: Object.fromEntries(Object.entries(requestCounts).map(([command, n]) => [command, round(n / TASK_TICKS)])),
    });
  }
  // Kept even if a later part fails.
  console.error(`page_render: (c) ${JSON.stringify(figures)}`);
  return figures;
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
async function run(origin, address, withTaskTicks = false, orvane = null) {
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
      figures.taskTick = await taskTicks(page, orvane);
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

// ---- (g) Deadline Radar ----

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const RADAR_VIEW = 'radar';

// Titles by calendar and by task list, repeated the way a working calendar repeats them.
const RADAR_EVENTS = {
  Work: [
    'Sprint planning', 'Design review', '1:1 with Priya', 'Quarterly business review', 'Release sync',
    'Customer call – Halden & Co', 'Interview: backend engineer', 'Team retro', 'Architecture guild',
    'Vendor contract renewal', 'Budget deadline', 'Board deck due', 'Onboarding: new starters',
  ],
  Personal: [
    'Dentist', 'Haircut', 'Yoga class', 'Dinner with Marta', 'Physio appointment', 'Car service',
    'Piano lesson', 'Book club', 'Climbing with Jonas',
  ],
  Family: [
    'Football practice', 'Parents’ evening', 'Grandma’s birthday', 'Swimming lessons',
    'Vet appointment for Biscuit', 'School play', 'Visit to the in-laws',
  ],
  'Team Rota': ['On-call handover', 'Support shift', 'Incident review'],
};
const RADAR_LISTS = {
  Reminders: [
    'Pay electricity bill', 'Renew passport', 'Submit expense report', 'File tax return',
    'Cancel free trial', 'Send invoice',
  ],
  Errands: ['Return library books', 'Order printer ink', 'Pick up dry cleaning', 'Buy birthday present'],
  Home: ['Call the landlord about the boiler', 'Water the plants', 'Replace smoke alarm battery'],
};

/** A seeded generator (mulberry32), so every run reads the same items. */
function seeded(seed) {
  let state = seed | 0;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * `count` items over the 60 days from `start`'s day (the zone is UTC), 7 in 10 of them events,
 * in the shell's order. The first is a timed event late this morning, so the room card has the
 * same next event whatever the count; no other event of the first day starts before noon, so
 * none comes first or ends while the bench's clock moves.
 */
function radarItems(count, start) {
  const random = seeded(count);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const today = start - (start % DAY);
  const items = [{
    id: 'bench-event-0', title: 'Design review', date: today + 11 * HOUR, end: today + 12 * HOUR,
    allDay: false, source: 'Work', kind: 'event',
  }];
  for (let i = 1; i < count; i++) {
    const day = today + Math.floor((i * 60) / count) * DAY;
    if (random() < 0.7) {
      const source = pick(Object.keys(RADAR_EVENTS));
      const title = pick(RADAR_EVENTS[source]);
      const id = `bench-event-${i}`;
      if (random() < 0.08) {
        items.push({ id, title, date: day, end: day + DAY, allDay: true, source, kind: 'event' });
        continue;
      }
      // Quarter hours from 8:00 (noon on the first day) to 19:45.
      const first = day === today ? 48 : 32;
      const date = day + (first + Math.floor(random() * (80 - first))) * 15 * MINUTE;
      const end = date + pick([15, 30, 45, 60, 90, 120]) * MINUTE;
      items.push({ id, title, date, end, allDay: false, source, kind: 'event' });
    } else {
      const source = pick(Object.keys(RADAR_LISTS));
      let title = pick(RADAR_LISTS[source]);
      if (title === 'Send invoice') title = `Send invoice #${1000 + i}`;
      const allDay = random() < 0.4;
      const date = allDay ? day : day + pick([9, 12, 17, 18]) * HOUR;
      items.push({ id: `bench-task-${i}`, title, date, allDay, source, kind: 'reminder' });
    }
  }
  return items.sort(
    (a, b) =>
      a.date - b.date ||
      (a.title < b.title ? -1 : a.title > b.title ? 1 : 0) ||
      (a.kind === b.kind ? 0 : a.kind === 'event' ? -1 : 1),
  );
}

/** Answers the radar's commands from the bench; `calls` collects the commands the page sent. */
async function routeRadar(page, items, start, calls) {
  const status = { supported: true, events: 'fullAccess', reminders: 'fullAccess', google: false, googleSupported: false };
  const calendars = (lists) => Object.keys(lists).map((title) => ({ title, account: 'On this computer' }));
  const answers = {
    radar_items: { items, status, refreshedAt: start, error: null },
    radar_status: status,
    radar_request_access: status,
    radar_calendars: { events: calendars(RADAR_EVENTS), reminders: calendars(RADAR_LISTS) },
    radar_google_status: { supported: false, connected: false, account: null, tasks: false },
  };
  const bodies = new Map(Object.entries(answers).map(([command, answer]) => [command, JSON.stringify(answer)]));
  await page.route(
    (url) => url.pathname.startsWith('/ipc/radar_'),
    (route) => {
      const command = decodeURIComponent(new URL(route.request().url()).pathname.slice('/ipc/'.length));
      calls.add(command);
      const body = bodies.get(command);
      if (body === undefined) {
        return route.fulfill({ status: 422, contentType: 'text/plain', body: `${command} is not answered by the bench` });
      }
      return route.fulfill({ status: 200, contentType: 'application/json', body });
    },
  );
}

// Runs in the page after the page clock's own script, which keeps the browser's timers, frames
// and performance clock as builtins: those time the ticks the stilled clock fires.
function radarMeasure() {
  const builtins = globalThis.__pwClock?.builtins;
  const results = { ticks: [], ready: builtins !== undefined };
  window.__orvaneRadarBench = results;
  if (builtins === undefined) return;
  const realNow = () => builtins.performance.now();
  const afterNextFrame = (done) =>
    builtins.requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done(realNow());
      channel.port2.postMessage(null);
    });
  const shownView = () => document.querySelector('.workspace')?.getAttribute('data-view') ?? null;
  const setIntervalOfClock = window.setInterval;
  window.setInterval = (callback, delay, ...rest) => {
    if (delay !== 1000 || typeof callback !== 'function') return setIntervalOfClock(callback, delay, ...rest);
    return setIntervalOfClock(() => {
      // The page's own now: the tick hands the shell this instant.
      const at = Date.now();
      const start = realNow();
      callback(...rest);
      const view = shownView();
      afterNextFrame((end) => results.ticks.push({ at, view, ms: end - start }));
    }, delay);
  };
}

/** Two of the browser's own frames, so a tick starts on a page with nothing left to draw. */
const realFrames = (page) =>
  page.evaluate(
    () =>
      new Promise((done) => {
        const frame = globalThis.__pwClock.builtins.requestAnimationFrame;
        frame(() => frame(() => done()));
      }),
  );

/**
 * The stilled clock of one page: each tick() fires the shell's one-second tick alone, at the
 * instant the bench expects, and answers its record and whether it began a new minute.
 */
async function stilledClock(page) {
  const records = () => page.evaluate(() => window.__orvaneRadarBench.ticks.length);
  const tickNow = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(tickNow + 1000);
  let before = await records();
  // One tick to learn when the interval fires; the next ones follow it a second apart.
  await page.clock.runFor(1000);
  await waitForValue(page, `window.__orvaneRadarBench.ticks.length > ${before}`);
  // The tick to follow is the last one, less than a second old. A tick due at the window's last
  // instant may be recorded just after the first is seen, or not have fired yet.
  const latest = () => page.evaluate(() => window.__orvaneRadarBench.ticks.at(-1));
  const stilled = await page.evaluate(() => Date.now());
  let last = await latest();
  for (let tries = 0; last.at + 1000 <= stilled && tries < 20; tries++) {
    await pause(50);
    last = await latest();
  }
  if (last.at + 1000 <= stilled) {
    const seen = await records();
    await page.clock.runFor(1);
    await waitForValue(page, `window.__orvaneRadarBench.ticks.length > ${seen}`);
    last = await latest();
  }
  let next = last.at + 1000;
  return {
    /** Moves the wall clock (no timer fires) so the next tick falls 250 ms into a new minute. */
    async toNextMinute() {
      let boundary = (Math.floor(last.at / MINUTE) + 1) * MINUTE;
      if (boundary + 250 < next) boundary += MINUTE;
      const now = await page.evaluate(() => Date.now());
      await page.clock.setSystemTime(now + boundary + 250 - next);
      next = boundary + 250;
    },
    async tick() {
      const now = await page.evaluate(() => Date.now());
      const until = next - now;
      if (until < 1 || until > 1000) throw new Error(`the next tick is ${until} ms away`);
      // Timers due before the tick (effects of the last one) fire first, and their frames pass.
      if (until > 1) await page.clock.runFor(until - 1);
      await realFrames(page);
      await pause(50);
      before = await records();
      await page.clock.runFor(1);
      await waitForValue(page, `window.__orvaneRadarBench.ticks.length > ${before}`);
      const record = await page.evaluate((n) => window.__orvaneRadarBench.ticks[n], before);
      if (record.at !== next) throw new Error(`a tick at ${record.at}, expected at ${next}`);
      const newMinute = Math.floor(record.at / MINUTE) !== Math.floor(last.at / MINUTE);
      last = record;
      next = record.at + 1000;
      return { ...record, newMinute };
    },
  };
}

/** RADAR_TICKS one-second ticks within a minute, then RADAR_MINUTES ticks into a new minute. */
async function radarTicks(page, viewId) {
  const clock = await stilledClock(page);
  const seconds = [];
  const minutes = [];
  await clock.toNextMinute();
  await clock.tick();
  while (seconds.length < RADAR_TICKS) {
    const record = await clock.tick();
    if (record.view !== viewId) throw new Error(`a tick measured on ${record.view}, not ${viewId}`);
    if (!record.newMinute) seconds.push(record.ms);
  }
  for (let i = 0; i < RADAR_MINUTES; i++) {
    await clock.toNextMinute();
    const record = await clock.tick();
    if (record.view !== viewId || !record.newMinute) {
      throw new Error(`a minute's tick on ${record.view}, in a new minute: ${record.newMinute}`);
    }
    minutes.push(record.ms);
  }
  await page.clock.resume();
  return { tick: summary(seconds), minute: summary(minutes) };
}

/** Opens the view whose sidebar label is `label` and waits until it shows. */
async function showView(page, label, viewId) {
  const nav = page.getByRole('navigation', { name: 'Modules' });
  await nav.getByRole('button').filter({ has: page.locator('.nav-label', { hasText: new RegExp(`^${label}$`) }) }).click();
  await page.locator(`.workspace[data-view="${viewId}"]`).waitFor();
}

/** Today's two radar cards and then the radar page, with `count` items answered. */
async function radarRun(origin, address, count, start) {
  const browser = await openBrowser(origin, { timezoneId: ZONE });
  try {
    const { page, context } = browser;
    const calls = new Set();
    await routeRadar(page, radarItems(count, start), start, calls);
    await page.clock.install({ time: start });
    // After the clock's own script, which it adds at its first install.
    await context.addInitScript(radarMeasure);
    await page.goto(address);
    await pageMounted(page);
    if (!(await page.evaluate(() => window.__orvaneRadarBench?.ready))) {
      throw new Error('the radar measurement ran before the page clock was in place');
    }
    await showView(page, 'Today', 'Today');
    const list = page.getByRole('list', { name: 'Upcoming deadlines' });
    await waitForValue(page, () => document.querySelectorAll('ol[aria-label="Upcoming deadlines"] > li').length === 3);
    await page.getByText(/before Design review at/).waitFor();
    const today = await radarTicks(page, 'Today');

    await showView(page, 'Deadline Radar', RADAR_VIEW);
    await page.getByText(`${count} upcoming`, { exact: true }).waitFor();
    const rows = await list.getByRole('listitem').count();
    if (rows !== count) throw new Error(`the radar page lists ${rows} items, not ${count}`);
    const radar = await radarTicks(page, RADAR_VIEW);

    const notices = await page.locator('.notice.error').allInnerTexts();
    if (notices.length > 0) throw new Error(`the page shows errors: ${notices.join(' | ')}`);
    browser.assertClean();
    return { today, radar, calls: [...calls].sort() };
  } finally {
    await browser.close();
  }
}

/** (g): the radar and the room card switched on, then RADAR_COUNT items against 10. */
async function radarFigures(orvane) {
  const { preferences } = await invoke(orvane, 'get_snapshot');
  const features = {
    ...preferences.features,
    radar: { ...preferences.features.radar, enabled: true },
    roomBeforeEvent: { ...preferences.features.roomBeforeEvent, enabled: true },
  };
  await invoke(orvane, 'set_preferences', { preferences: { ...preferences, features } });
  // This morning at 8:30, so the day's first event is ahead and the day does not end mid-run.
  const start = Date.now() - (Date.now() % DAY) + 8 * HOUR + 30 * MINUTE;
  const many = await radarRun(orvane.origin, orvane.address, RADAR_COUNT, start);
  const few = await radarRun(orvane.origin, orvane.address, 10, start);
  return { items: RADAR_COUNT, many, few };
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
      const figures = await run(orvane.origin, orvane.address, true, orvane);
      // Last: it switches features on that the figures above must not see.
      figures.radar = await radarFigures(orvane);
      return figures;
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
    taskTickToFullParseMedian: ratio(large.taskTick.answer.median, large.taskTick.fullParse.median),
    tickMainThreadToAnswerMedian: ratio(large.taskTick.mainThread.median, large.taskTick.answer.median),
    tickWirePercent: round((large.taskTick.wireBytes.median / large.taskTick.fullSnapshotBytes) * 10000) / 100,
    radarPageTickMedian: ratio(large.radar.many.radar.tick.median, large.radar.few.radar.tick.median),
    radarTodayTickMedian: ratio(large.radar.many.today.tick.median, large.radar.few.today.tick.median),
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
{
  const t = large.taskTick;
  const { taskTickToFullParseMedian: parseRatio, tickMainThreadToAnswerMedian: busyRatio, tickWirePercent: share } = report.ratio;
  const met = (ok) => (ok ? 'met' : 'NOT met');
  console.log(
    `(c) task tick against a full answer: answer to frame median ${t.answer.median} ms vs JSON.parse of a full mutate ` +
      `answer (${round(t.fullAnswerBytes / 1e6)} MB) median ${t.fullParse.median} ms = ${parseRatio}x ` +
      `(goals < 50 ms: ${met(t.answer.median < 50)}; ≤ 0.3x: ${met(parseRatio <= 0.3)})`,
  );
  console.log(
    `(c) a tick's whole cost on the page (click to ${t.settleMs} ms after its reloads): main thread median ` +
      `${t.mainThread.median} ms, max ${t.mainThread.max} ms net of the idle ${t.idleMainThreadPerSecond} ms/s ` +
      `(gross median ${t.mainThreadGross.median} ms) = ${busyRatio}x the answer to frame (goal < 2x: ${met(busyRatio < 2)}); ` +
      `/ipc answers per tick ${JSON.stringify(t.requests)}, ${t.wireBytes.median} bytes received median (max ` +
      `${t.wireBytes.max}) = ${share} % of the full snapshot's ${t.fullSnapshotBytes} bytes (goal < 1 %: ${met(share < 1)})`,
  );
}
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
/** (g) on one view: its tick with the many items against 10, and its minute change; each beside its goal. */
function radarLine(name, tickRatio, many, few) {
  const count = large.radar.items;
  const tickMet = tickRatio <= 1.2;
  const minuteMet = many.minute.median < 100;
  console.log(
    `(g) Deadline Radar, ${name} (large folder): one-second tick median ${many.tick.median} ms, max ${many.tick.max} ms ` +
      `with ${count} items (10 items median ${few.tick.median} ms, max ${few.tick.max} ms; ratio ${tickRatio}, ` +
      `${round(tickRatio / 1.2)} of the goal ≤ 1.2: ${tickMet ? 'met' : 'NOT met'}); minute change median ` +
      `${many.minute.median} ms, max ${many.minute.max} ms with ${count} items (10 items median ${few.minute.median} ms, ` +
      `max ${few.minute.max} ms; ${round(many.minute.median / 100)} of the goal < 100 ms: ${minuteMet ? 'met' : 'NOT met'})`,
  );
}
radarLine('radar page', report.ratio.radarPageTickMedian, large.radar.many.radar, large.radar.few.radar);
radarLine(
  'Today (Deadlines and Room cards)',
  report.ratio.radarTodayTickMedian,
  large.radar.many.today,
  large.radar.few.today,
);
