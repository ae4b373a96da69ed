// The export panel in Settings → Features (support/features_page.mjs): in a plain browser the page builds the files and downloads them;
// on the real binary the native side writes them into the download folder, reveals the folder
// and the panel shows the path; a data-file issue is refused with nothing written. The native
// and the browser's CSV files of one real data folder are compared byte for byte.

import assert from 'node:assert/strict';
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { openBrowser, pageMounted } from './support/browser.mjs';
import { serveDemo } from './support/demo.mjs';
import { loadExportFiles } from './support/export_files.mjs';
import { openFeatures, openFeaturesOnOrvane } from './support/features_page.mjs';
import { invoke, waitFor } from './support/orvane.mjs';
import { PINNED_ZONE, ZONE } from './support/zone.mjs';

const demo = serveDemo();

const CSV_NAMES = ['focus-sessions.csv', 'focus-days.csv', 'habits.csv', 'sleep.csv'];
const DONE_BROWSER = `Done. Browser demo: downloaded ${CSV_NAMES.join(', ')}.`;
const REFUSED = 'Some data files have problems. Resolve them in Orvane before exporting.';

const panelOf = (page) => page.locator('[data-feature="exportHistory"] .feature-config');
const button = (panel, name) => panel.getByRole('button', { name, exact: true });

// ---- The demo's files, from the sample data's own rules ----

const MORNING = new Date('2026-04-24T10:00:00+02:00');
const TODAY = '2026-04-24';
const TASKS = ['Read a chapter', 'Sketch a scene', 'Take a walk', 'Water the plants'];
const two = (n) => String(n).padStart(2, '0');
/** The calendar date n days before `TODAY`. */
const daysBefore = (n) => new Date(Date.parse(`${TODAY}T00:00:00Z`) - n * 86_400_000).toISOString().slice(0, 10);
const clock = (minutes) => `${two(Math.floor(minutes / 60) % 24)}:${two(minutes % 60)}`;

/** The sample's four CSV files on `TODAY`: its 70 days of ticks, 7 nights, one focus day. */
function sampleCsv() {
  let habits = 'date,task,done\r\n';
  for (let n = 69; n >= 0; n--) {
    const done = n === 0 ? 1 : (7 * n + Math.floor(n / 3)) % 5;
    // The list starts in November, so only done tasks are written, each "true".
    for (const task of TASKS.slice(0, done)) habits += `${daysBefore(n)},${task},true\r\n`;
  }
  let sleep = 'date,wake,bed\r\n';
  for (let n = 6; n >= 0; n--) sleep += `${daysBefore(n)},${clock(510 + 5 * n)},${clock(30 + 5 * n)}\r\n`;
  return {
    'focus-sessions.csv': 'date,type,planned_minutes,credited_minutes,start_utc,end_utc,task\r\n',
    'focus-days.csv': `date,blocks,minutes\r\n${TODAY},3,85\r\n`,
    'habits.csv': habits,
    'sleep.csv': sleep,
  };
}

/** A fresh browser on the demo at `time`, on Settings → Features; `desktopFlag` sets the shell's flag alone. */
async function openDemo({ time, desktopFlag = false }) {
  const browser = await openBrowser(demo().origin, { timezoneId: PINNED_ZONE });
  if (desktopFlag) await browser.context.addInitScript(() => { window.__ORVANE_DESKTOP__ = true; });
  await browser.page.clock.install({ time });
  await browser.page.goto(`${demo().origin}/`);
  await pageMounted(browser.page);
  await openFeatures(browser.page);
  return browser;
}

/** Clicks `name` and collects the `count` downloads it starts: name and bytes, in order. */
async function downloadsOf(page, panel, name, count) {
  const downloads = [];
  const listener = (download) => downloads.push(download);
  page.on('download', listener);
  try {
    await button(panel, name).click();
    await waitFor(() => downloads.length >= count, { what: `${count} downloads` });
    return await Promise.all(
      downloads.map(async (download) => ({ name: download.suggestedFilename(), bytes: readFileSync(await download.path()) })),
    );
  } finally {
    page.off('download', listener);
  }
}

test('in a plain browser the page downloads the CSV files and the JSON document it built', async () => {
  const browser = await openDemo({ time: MORNING });
  try {
    const { page } = browser;
    const panel = panelOf(page);
    await panel.getByText('Saves a copy of your history to a new folder in Downloads called', { exact: false }).waitFor();
    assert.deepEqual(await panel.locator('code').allTextContents(), [
      'Orvane export', ...CSV_NAMES, 'orvane-export.json',
    ]);

    const files = await downloadsOf(page, panel, 'Export CSV', 4);
    assert.deepEqual(files.map((file) => file.name), CSV_NAMES);
    const expected = sampleCsv();
    for (const file of files) assert.equal(file.bytes.toString('utf8'), expected[file.name], file.name);
    // UTF-8 without a byte-order mark.
    for (const file of files) assert.notEqual(file.bytes[0], 0xef, `${file.name} has no BOM`);
    const status = panel.getByRole('status');
    assert.equal(await status.textContent(), DONE_BROWSER);
    assert.equal(await status.locator('code').count(), 0, 'the browser has no path to show');

    const [json] = await downloadsOf(page, panel, 'Export JSON', 1);
    assert.equal(json.name, 'orvane-export.json');
    const text = json.bytes.toString('utf8');
    assert.ok(text.endsWith('}\n') && text.startsWith('{\n  "app": "Orvane",\n'), 'indented by two, one line feed at the end');
    const document = JSON.parse(text);
    assert.deepEqual(Object.keys(document), ['app', 'exportVersion', 'exportedAt', 'settings', 'dailyLog', 'focus', 'sleep']);
    assert.match(document.exportedAt, /^2026-04-24T08:0\d:\d\dZ$/);
    const dates = Object.keys(document.dailyLog);
    assert.deepEqual(dates, [...dates].sort(), 'the log by date');
    assert.deepEqual(document.focus.days, { [TODAY]: { count: 3, minutes: 85 } });
    assert.equal(await status.textContent(), 'Done. Browser demo: downloaded orvane-export.json.');
    assert.equal(await button(panel, 'Export CSV').isDisabled(), false, 'ready again at once');
    browser.assertClean();
  } finally {
    await browser.close();
  }
});

test('the desktop flag without a bridge sends nothing and downloads nothing: the refusal shows', async () => {
  const browser = await openDemo({ time: MORNING, desktopFlag: true });
  try {
    const { page } = browser;
    let downloads = 0;
    page.on('download', () => downloads++);
    const panel = panelOf(page);
    await button(panel, 'Export JSON').click();
    assert.equal(await panel.getByRole('alert').textContent(), 'Exporting to a file requires the desktop app.');
    assert.equal(await panel.getByRole('status').textContent(), '');
    assert.equal(downloads, 0);
    browser.assertClean();
  } finally {
    await browser.close();
  }
});

// ---- On the real binary ----

/**
 * A stand-in file manager in a folder of its own, removed when the test ends: it records its
 * arguments after a pause, so "Exporting…" can be seen.
 */
function revealer(t) {
  const bin = mkdtempSync(join(tmpdir(), 'orvane-e2e-reveal-'));
  t.after(() => rmSync(bin, { recursive: true, force: true }));
  const record = join(bin, 'revealed.txt');
  const script = join(bin, 'reveal');
  writeFileSync(script, `#!/bin/sh\nsleep 1\nprintf '%s\\n' "$#" "$@" >> '${record}'\n`);
  chmodSync(script, 0o755);
  return { script, revealed: () => (existsSync(record) ? readFileSync(record, 'utf8') : '') };
}

/** The local date of an instant in the binary's zone. */
const localDate = (instant) => new Intl.DateTimeFormat('en-CA', { timeZone: ZONE }).format(instant);

/** Every file under `root` with its bytes. */
function tree(root) {
  const out = {};
  const walk = (dir, prefix) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path, `${prefix}${entry.name}/`);
      else out[`${prefix}${entry.name}`] = readFileSync(path).toString('base64');
    }
  };
  walk(root, '');
  return out;
}

test('on the desktop the files land in the download folder, which is revealed; the panel shows the path', async (t) => {
  const reveal = revealer(t);
  const exports = [];
  const { home, orvane, browser, page } = await openFeaturesOnOrvane(t, {
    env: { ORVANE_REVEAL: reveal.script },
    beforeBrowser: async (madeHome, started) => {
      // Some history with the texts CSV must quote.
      await invoke(started, 'mutate', { operation: { kind: 'rename_task', from: 'First habit', to: 'Read, "slowly"' } });
      await invoke(started, 'mutate', {
        operation: { kind: 'set_task', date: localDate(Date.now()), task: 'Read, "slowly"', done: true },
      });
      await invoke(started, 'mutate', { operation: { kind: 'log_sleep', entry: 'wake', timestamp: Date.now() - 3_600_000 } });
      // A focus session stopped at once: a row with its task, no minutes credited.
      await invoke(started, 'mutate', {
        operation: { kind: 'start_timer', timerType: 'focus', minutes: 25, task: 'Read, "slowly"' },
      });
      await invoke(started, 'mutate', { operation: { kind: 'stop_timer' } });
      mkdirSync(join(madeHome.home, 'Downloads'));
    },
    onIpc: (command, body) => {
      if (command === 'export_history') exports.push(JSON.parse(body));
    },
  });
  const panel = panelOf(page);
  const dataBefore = tree(home.dataFolder);
  const before = Date.now();

  await button(panel, 'Export CSV').click();
  // The reveal holds the answer for a moment: the running button says so, both are disabled.
  await waitFor(async () => (await button(panel, 'Exporting…').count()) === 1, { what: '"Exporting…"' });
  assert.equal(await button(panel, 'Exporting…').isDisabled(), true);
  assert.equal(await button(panel, 'Export JSON').isDisabled(), true);
  const status = panel.getByRole('status');
  await status.getByText('Done.', { exact: false }).waitFor({ timeout: 15_000 });
  const after = Date.now();
  assert.deepEqual(exports, [{ format: 'csv' }]);

  const downloads = realpathSync(join(home.home, 'Downloads'));
  const shown = await status.locator('code').textContent();
  assert.ok(
    [before, after].map((instant) => join(downloads, `Orvane export ${localDate(instant)}`)).includes(shown),
    `the folder is named by today: ${shown}`,
  );
  assert.equal(await status.textContent(), `Done. Exported to ${shown}`);
  assert.equal(reveal.revealed(), `1\n${shown}\n`, 'the file manager was handed the folder, and only it');
  assert.deepEqual(readdirSync(shown).sort(), [...CSV_NAMES].sort());
  const habits = readFileSync(join(shown, 'habits.csv'), 'utf8');
  assert.ok(habits.includes(`,"Read, ""slowly""",true\r\n`), 'a task with a comma and quotes is quoted');
  const sessions = readFileSync(join(shown, 'focus-sessions.csv'), 'utf8').split('\r\n');
  assert.equal(sessions.length, 3, 'the header, one session, the last line ending');
  const utc = '\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ';
  assert.match(sessions[1], new RegExp(`^\\d{4}-\\d\\d-\\d\\d,focus,25,0,${utc},${utc},"Read, ""slowly"""$`));

  // One click selects the whole path, ready to copy.
  await status.locator('code').click();
  assert.equal(await page.evaluate(() => String(window.getSelection())), shown);

  // The browser's files of the same snapshot and day are the native ones, byte for byte.
  const { csvFiles } = await loadExportFiles();
  const snapshot = await invoke(orvane, 'get_snapshot');
  const today = shown.slice(shown.length - 10);
  for (const file of csvFiles(snapshot, today)) {
    assert.equal(readFileSync(join(shown, file.name), 'utf8'), file.text, `${file.name}: browser and native agree`);
  }

  // A second export the same day takes the next name.
  await button(panel, 'Export JSON').click();
  await waitFor(async () => (await status.locator('code').textContent()) === `${shown} (2)`, {
    what: 'the second folder', timeoutMs: 15_000,
  });
  const document = JSON.parse(readFileSync(join(`${shown} (2)`, 'orvane-export.json'), 'utf8'));
  assert.deepEqual(Object.keys(document), ['app', 'dailyLog', 'exportVersion', 'exportedAt', 'focus', 'settings', 'sleep']);
  assert.deepEqual(tree(home.dataFolder), dataBefore, 'the data folder is only read');
  browser.assertClean();
});

test('on the desktop a data-file issue is refused in the panel, and nothing is written', async (t) => {
  const reveal = revealer(t);
  const { home, browser, page } = await openFeaturesOnOrvane(t, {
    env: { ORVANE_REVEAL: reveal.script },
    beforeBrowser: (madeHome) => mkdirSync(join(madeHome.home, 'Downloads')),
  });
  writeFileSync(join(home.dataFolder, 'sleep-data.json'), '{"wakes": {"2026-04-24": 450}, "beds": ');
  await page.locator('.notice.error').filter({ hasText: 'sleep-data.json' }).waitFor();

  const panel = panelOf(page);
  // Settings stays usable while an issue is open, so the export can be asked for.
  await button(panel, 'Export CSV').click();
  const alert = panel.getByRole('alert');
  await alert.waitFor();
  assert.equal(await alert.textContent(), REFUSED);
  assert.equal(await panel.getByRole('status').textContent(), '');
  assert.deepEqual(readdirSync(join(home.home, 'Downloads')), []);
  assert.equal(reveal.revealed(), '', 'nothing to reveal');
  assert.equal(await button(panel, 'Export CSV').isDisabled(), false, 'ready again at once');
  browser.assertClean();
});
