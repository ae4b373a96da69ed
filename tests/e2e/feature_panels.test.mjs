// The settings panels of the reminder and focus features in Settings → Features, on the demo
// and on the real binary's page (support/features_page.mjs): the platforms' wording, the switches
// and when a panel shows, the previews on a pinned clock, every save as the set_preferences the
// page sends and the file the store writes, the validation messages, and "Test" running real
// programs from the Shortcuts folder of the real binary.

import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { contrastFailures, controlContrasts } from './support/contrast.mjs';
import { MORNING, serveDemo } from './support/demo.mjs';
import { openAllOptions, openFeaturesDemo, openFeaturesOnOrvane } from './support/features_page.mjs';
import { invoke, waitFor } from './support/orvane.mjs';
import { REPO } from './support/policy.mjs';

const demo = serveDemo();
const SHOTS = process.env.ORVANE_SCREENSHOTS || join(REPO, 'build', 'screenshots');

const form = (page, name) => page.getByRole('form', { name });
const row = (page, id) => page.locator(`[data-feature="${id}"]`);
const featureSwitch = (page, name) => page.getByRole('switch', { name, exact: true });
const preview = (panel) => panel.locator('.panel-preview');
const saved = (page, text = 'PC preferences saved.') => page.getByRole('status').filter({ hasText: text }).waitFor();

/** Switches a feature from the state it is in, through the page's write; opens its options. */
async function flip(page, name, on) {
  const control = featureSwitch(page, name);
  assert.equal(await control.isChecked(), !on, `${name} starts ${on ? 'off' : 'on'}`);
  await control.click();
  await waitFor(async () => (await control.isChecked()) === on, { what: `${name} switched` });
  await openAllOptions(page);
}

const WORDING = {
  linux: {
    shortcuts: 'Runs a Shortcut from your Orvane shortcuts folder when a focus session starts or ends.',
    help: 'Put an executable file in ~/.config/orvane/shortcuts, e.g. a script that turns on Do Not Disturb, then type its exact file name here.',
    system: 'Linux',
    refusal: 'Shortcuts only run in the Orvane Linux app.',
    saved: 'PC preferences saved.',
  },
  mac: {
    shortcuts: 'Runs a macOS Shortcut when a focus session starts or ends.',
    help: 'Create a Shortcut in the Shortcuts app, e.g. one that turns on Do Not Disturb, then type its exact name here.',
    system: 'macOS',
    refusal: 'Shortcuts only run in the Orvane Mac app.',
    saved: 'Mac preferences saved.',
  },
  windows: { shortcuts: null, system: 'Windows', saved: 'PC preferences saved.' },
};

for (const [platform, words] of Object.entries(WORDING)) {
  test(`the ${platform} wording of the panels, outside the desktop`, async () => {
    const browser = await openFeaturesDemo(demo().origin, { time: MORNING, platform });
    try {
      const { page } = browser;
      await flip(page, 'Hourly chime', true);
      await saved(page, words.saved);
      const chime = form(page, 'Hourly chime settings');
      await chime.getByText(
        `Off sends the notification without asking for a sound. ${words.system} decides the rest, so a chime can still be audible if Orvane’s notification settings allow it.`,
        { exact: true },
      ).waitFor();

      if (words.shortcuts === null) {
        assert.equal(await row(page, 'focusShortcuts').count(), 0, 'Windows lists no focus Shortcuts');
        assert.equal(await form(page, 'Focus shortcut settings').count(), 0);
      } else {
        assert.equal(await row(page, 'focusShortcuts').locator('.feature-info').textContent(), `${words.shortcuts} Comes with Focus.`);
        const shortcuts = form(page, 'Focus shortcut settings');
        await shortcuts.getByText(words.help, { exact: true }).waitFor();
        // Outside the desktop a test is refused with the platform's own words, nothing sent.
        await shortcuts.getByLabel('Run when a focus session starts').fill('Do Not Disturb');
        await shortcuts.getByRole('button', { name: 'Test start Shortcut' }).click();
        assert.equal(await shortcuts.getByRole('alert').textContent(), words.refusal);
      }
      browser.assertClean();
    } finally {
      await browser.close();
    }
  });
}

test('switches and panels: a panel shows for a switched-on feature under an active parent', async () => {
  const browser = await openFeaturesDemo(demo().origin, { time: MORNING });
  try {
    const { page } = browser;
    const panels = async () =>
      (await page.locator('.feature-group').getByRole('form').evaluateAll((forms) => forms.map((f) => f.getAttribute('aria-label')))).sort();
    // The defaults: check-ins, streak saver, away detection on; Shortcuts built in.
    assert.deepEqual(await panels(), [
      'Away detection settings', 'Check-in settings', 'Focus shortcut settings', 'Streak saver settings',
    ]);
    assert.equal(await row(page, 'focusShortcuts').getByRole('switch').count(), 0, 'a built-in feature has no switch');

    await flip(page, 'Auto-cycle sessions', true);
    await form(page, 'Auto-cycle settings').waitFor();
    await flip(page, 'Away detection', false);
    await form(page, 'Away detection settings').waitFor({ state: 'detached' });

    // Focus off: none of its extras shows a panel, and away detection cannot be switched on;
    // auto-cycle, still on, can be switched off.
    await flip(page, 'Focus', false);
    await waitFor(async () => (await panels()).join() === 'Check-in settings,Streak saver settings', {
      what: 'the focus panels gone',
    });
    assert.equal(await featureSwitch(page, 'Away detection').isDisabled(), true);
    assert.equal(await featureSwitch(page, 'Auto-cycle sessions').isDisabled(), false);
    assert.equal(await page.locator('.feature-group').getByRole('form').filter({ hasText: 'Focus' }).count(), 0);

    await flip(page, 'Focus', true);
    await form(page, 'Auto-cycle settings').waitFor();
    await form(page, 'Focus shortcut settings').waitFor();
    assert.equal(await featureSwitch(page, 'Away detection').isDisabled(), false);
    // A module has a switch and never a panel.
    assert.equal(await row(page, 'focus').locator('form').count(), 0);
    browser.assertClean();
  } finally {
    await browser.close();
  }
});

test('previews follow the draft on a pinned Friday morning', async () => {
  // Friday 10:00 in Berlin.
  const browser = await openFeaturesDemo(demo().origin, { time: MORNING });
  try {
    const { page } = browser;
    const checkIns = form(page, 'Check-in settings');
    assert.equal(await preview(checkIns).textContent(), 'Next: 8:00 pm (review your day)');
    const evening = checkIns.getByRole('switch', { name: 'Evening check-in' });
    await evening.uncheck();
    assert.equal(await checkIns.getByLabel('Evening check-in time').isDisabled(), true);
    await checkIns.getByText('Off', { exact: true }).waitFor();
    assert.equal(await preview(checkIns).textContent(), 'Next: tomorrow 8:00 am (plan your day)');
    await checkIns.getByRole('switch', { name: 'Morning check-in' }).uncheck();
    assert.equal(await preview(checkIns).textContent(), 'Next: not scheduled (both check-ins are off)');
    await evening.check();
    assert.equal(await checkIns.getByLabel('Evening check-in time').inputValue(), '20:00');
    await checkIns.getByText('8:00 pm. Only sent while tasks are left.', { exact: true }).waitFor();

    await flip(page, 'Hourly chime', true);
    const chime = form(page, 'Hourly chime settings');
    assert.equal(await preview(chime).textContent(), 'Next: 11:00 am');
    await chime.getByLabel('Quiet from').fill('10:30');
    await chime.getByLabel('Quiet until').fill('13:00');
    assert.equal(await preview(chime).textContent(), 'Next: 1:00 pm');

    await flip(page, 'Movement nudges', true);
    const nudges = form(page, 'Movement nudge settings');
    assert.equal(await preview(nudges).textContent(), 'Next: 10:40 am');
    await nudges.getByLabel('Active from').fill('10:00');
    assert.equal(await preview(nudges).textContent(), 'Next: 10:50 am');
    await nudges.getByLabel('Every (minutes)').fill('5');
    assert.equal(await preview(nudges).count(), 0, 'no preview while the interval is invalid');

    // The sample's day ends at its bedtime; 90 minutes before it is later this evening.
    const streak = form(page, 'Streak saver settings');
    assert.match(await preview(streak).textContent(), /^Next: \d+:\d\d pm if today’s tasks are unfinished$/);
    browser.assertClean();
  } finally {
    await browser.close();
  }
});

test('every panel in both looks: pictures, no overflow, controls that stand out', async () => {
  const browser = await openFeaturesDemo(demo().origin, { time: MORNING, viewport: { width: 1280, height: 800 } });
  try {
    const { page } = browser;
    for (const name of ['Hourly chime', 'Movement nudges', 'Auto-cycle sessions']) await flip(page, name, true);
    // Every message a panel can show, so the pictures have them too.
    await form(page, 'Away detection settings').getByLabel('Away after (minutes)').fill('0');
    await form(page, 'Focus shortcut settings').getByLabel('Run when a focus session starts').fill('Do Not Disturb');
    await form(page, 'Focus shortcut settings').getByRole('button', { name: 'Test start Shortcut' }).click();
    await form(page, 'Focus shortcut settings').getByRole('alert').waitFor();
    await page.emulateMedia({ reducedMotion: 'reduce' });

    for (const look of ['night', 'day']) {
      if (look === 'day') {
        await page.getByRole('button', { name: 'Switch to day appearance' }).click();
        await page.getByRole('button', { name: 'Switch to night appearance' }).waitFor();
      }
      mkdirSync(join(SHOTS, look), { recursive: true });
      for (const [width, height] of [[1280, 800], [780, 600], [590, 420]]) {
        await page.setViewportSize({ width, height });
        await page.mouse.move(0, 0);
        await page.screenshot({ path: join(SHOTS, look, `feature-panels-${width}x${height}.png`), fullPage: true });
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.ok(overflow <= 0, `${look} ${width}×${height}: no horizontal overflow`);
        // Up to 600 px the fields stack in one column.
        const columns = await form(page, 'Check-in settings').locator('.field-grid').evaluate(
          (grid) => getComputedStyle(grid).gridTemplateColumns.split(' ').length,
        );
        assert.equal(columns, width <= 600 ? 1 : 2, `${look} ${width}×${height}: field columns`);
      }
      await page.setViewportSize({ width: 1280, height: 800 });
      const controls = await controlContrasts(page);
      for (const field of ['Away after (minutes)', 'Quiet from', 'Every (minutes)', 'Run when a focus session starts']) {
        assert.equal(controls.find((c) => c.label === field)?.rule, 'boundary', `${look}: "${field}" is checked`);
      }
      assert.deepEqual(contrastFailures(controls).map((f) => `${look}: ${f}`), []);
    }
    browser.assertClean();
  } finally {
    await browser.close();
  }
});

// ---- On the real binary ----

/** The preferences the store wrote. */
const storedPreferences = (home) =>
  JSON.parse(readFileSync(join(home.data, 'app.orvane.desktop', 'preferences.json'), 'utf8'));

test('each panel saves its configuration, and only it, through set_preferences', async (t) => {
  const writes = [];
  // Friday noon in Berlin: no wake logged, so the day runs from 08:00 to midnight.
  const { home, browser, page } = await openFeaturesOnOrvane(t, {
    time: new Date('2026-04-24T12:00:00+02:00'),
    onIpc: (command, body) => {
      if (command === 'set_preferences') writes.push(JSON.parse(body).preferences);
    },
  });
  /** Saves with the form's button; answers the features the page wrote, checked against disk. */
  const save = async (panel) => {
    const before = writes.length;
    await panel.getByRole('button', { name: 'Save', exact: true }).click();
    await waitFor(() => writes.length === before + 1, { what: 'one set_preferences' });
    await saved(page);
    await page.getByRole('button', { name: 'Dismiss status' }).click();
    const written = writes.at(-1);
    assert.deepEqual(storedPreferences(home).features, written.features, 'the store wrote what was sent');
    return written.features;
  };
  const unchangedBut = (features, key, previous) => {
    const { [key]: _a, ...rest } = features;
    const { [key]: _b, ...before } = previous;
    assert.deepEqual(rest, before, `only ${key} changed`);
  };
  let features = storedPreferences(home).features;

  const checkIns = form(page, 'Check-in settings');
  const checkInsSave = checkIns.getByRole('button', { name: 'Save' });
  assert.equal(await checkInsSave.isDisabled(), true, 'nothing to save yet');
  await checkIns.getByLabel('Morning check-in time').fill('');
  await checkInsSave.click();
  assert.equal(await checkIns.getByRole('alert').textContent(), 'Check-in times need a valid time, or turn the check-in off.');
  await checkIns.getByLabel('Morning check-in time').fill('07:15');
  assert.equal(await checkIns.getByRole('alert').count(), 0, 'an edit clears the message');
  await checkIns.getByRole('switch', { name: 'Evening check-in' }).uncheck();
  let next = await save(checkIns);
  assert.deepEqual(next.checkIns, { enabled: true, morningTime: '07:15', eveningTime: '' });
  unchangedBut(next, 'checkIns', features);
  features = next;
  assert.equal(await checkInsSave.isDisabled(), true, 'the edits are dropped once saved');

  const streak = form(page, 'Streak saver settings');
  assert.equal(await preview(streak).textContent(), 'Next: 10:30 pm if today’s tasks are unfinished');
  await streak.getByLabel('Minutes before bed').fill('721');
  await streak.getByRole('button', { name: 'Save' }).click();
  assert.equal(await streak.getByRole('alert').textContent(), 'Minutes before bed must be a whole number from 0 to 720.');
  await streak.getByLabel('Minutes before bed').fill('45');
  assert.equal(await preview(streak).textContent(), 'Next: 11:15 pm if today’s tasks are unfinished');
  next = await save(streak);
  assert.deepEqual(next.streakSaver, { enabled: true, minutesBeforeBed: 45 });
  unchangedBut(next, 'streakSaver', features);
  features = next;

  await flip(page, 'Hourly chime', true);
  await saved(page);
  await page.getByRole('button', { name: 'Dismiss status' }).click();
  features = storedPreferences(home).features;
  assert.equal(features.hourlyChime.enabled, true, 'the switch keeps the rest of the configuration');
  const chime = form(page, 'Hourly chime settings');
  await chime.getByLabel('Quiet until').fill('');
  await chime.getByRole('button', { name: 'Save' }).click();
  assert.equal(await chime.getByRole('alert').textContent(), 'Quiet hours need a start and an end time.');
  await chime.getByLabel('Quiet until').fill('07:00');
  await chime.getByLabel('Quiet from').fill('21:00');
  await chime.getByRole('switch', { name: 'Play a sound' }).uncheck();
  next = await save(chime);
  assert.deepEqual(next.hourlyChime, { enabled: true, quietStart: '21:00', quietEnd: '07:00', sound: false });
  unchangedBut(next, 'hourlyChime', features);
  features = next;

  await flip(page, 'Movement nudges', true);
  await saved(page);
  await page.getByRole('button', { name: 'Dismiss status' }).click();
  features = storedPreferences(home).features;
  const nudges = form(page, 'Movement nudge settings');
  await nudges.getByLabel('Every (minutes)').fill('5');
  await nudges.getByLabel('Active until').fill('');
  await nudges.getByRole('button', { name: 'Save' }).click();
  // The times are checked first.
  assert.equal(await nudges.getByRole('alert').textContent(), 'Active hours need a start and an end time.');
  await nudges.getByLabel('Active until').fill('17:00');
  await nudges.getByRole('button', { name: 'Save' }).click();
  assert.equal(await nudges.getByRole('alert').textContent(), 'Interval must be a whole number from 10 to 240.');
  await nudges.getByLabel('Every (minutes)').fill('45');
  next = await save(nudges);
  assert.deepEqual(next.movementNudges, { enabled: true, intervalMinutes: 45, activeStart: '09:00', activeEnd: '17:00' });
  unchangedBut(next, 'movementNudges', features);
  features = next;

  const away = form(page, 'Away detection settings');
  const awaySave = away.getByRole('button', { name: 'Save' });
  assert.equal(await awaySave.isDisabled(), true, 'unchanged');
  for (const typed of ['0', '61', '', '2.5']) {
    await away.getByLabel('Away after (minutes)').fill(typed);
    assert.equal(await away.getByRole('alert').textContent(), 'Enter a whole number of minutes from 1 to 60.', `${typed}`);
    assert.equal(await awaySave.isDisabled(), true, `no save for ${JSON.stringify(typed)}`);
  }
  await away.getByLabel('Away after (minutes)').fill('12');
  assert.equal(await away.getByRole('alert').count(), 0);
  next = await save(away);
  assert.deepEqual(next.awayDetection, { enabled: true, idleMinutes: 12 });
  unchangedBut(next, 'awayDetection', features);
  features = next;

  await flip(page, 'Auto-cycle sessions', true);
  await saved(page);
  await page.getByRole('button', { name: 'Dismiss status' }).click();
  features = storedPreferences(home).features;
  const cycle = form(page, 'Auto-cycle settings');
  const every = cycle.getByLabel('Long break every (sessions)');
  for (const [typed, nth] of [['4', '4th'], ['2', '2nd'], ['3', '3rd'], ['11', '11th'], ['12', '12th'], ['13', 'Nth'], ['', 'Nth']]) {
    await every.fill(typed);
    await cycle.getByText(`on every ${nth} completed session today`).waitFor();
  }
  assert.equal(await cycle.getByRole('alert').textContent(), 'Enter a whole number from 2 to 12.');
  await every.fill('3');
  next = await save(cycle);
  assert.deepEqual(next.autoCycle, { enabled: true, longBreakEvery: 3 });
  unchangedBut(next, 'autoCycle', features);
  features = next;

  const shortcuts = form(page, 'Focus shortcut settings');
  const shortcutsSave = shortcuts.getByRole('button', { name: 'Save' });
  const start = shortcuts.getByLabel('Run when a focus session starts');
  assert.equal(await start.getAttribute('placeholder'), 'Shortcut name (optional)');
  assert.equal(await start.getAttribute('maxlength'), '120');
  await start.fill('   ');
  assert.equal(await shortcutsSave.isDisabled(), true, 'blank is the stored empty name');
  assert.equal(await shortcuts.getByRole('button', { name: 'Test start Shortcut' }).isDisabled(), true);
  await start.fill('  Do Not Disturb  ');
  next = await save(shortcuts);
  assert.deepEqual(next.focusShortcuts, { enabled: true, onStart: 'Do Not Disturb', onEnd: '' });
  unchangedBut(next, 'focusShortcuts', features);
  assert.equal(await start.inputValue(), 'Do Not Disturb');
  assert.equal(await shortcutsSave.isDisabled(), true);
  browser.assertClean();
});

/** A Shortcuts folder of real programs, removed after the test; each that runs leaves its argv[0] in `ran/`. */
function shortcutsFolder(t) {
  const root = mkdtempSync(join(tmpdir(), 'orvane-e2e-shortcuts-'));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  const dir = join(root, 'shortcuts');
  const ran = join(root, 'ran');
  mkdirSync(dir);
  mkdirSync(ran);
  const program = (name, body, mode = 0o755) => {
    writeFileSync(join(dir, name), `#!/bin/sh\n${body}\n`);
    chmodSync(join(dir, name), mode);
  };
  // Slow enough that the page shows it running.
  program('Focus on', `sleep 1\nprintf '%s' "$0" > '${ran}/Focus on'`);
  program('Fails', "printf '\\n  Do Not Disturb is unavailable  \\r\\nmore\\n' >&2\nexit 3");
  program('Quietly fails', 'exit 4');
  program('plain.txt', 'exit 0', 0o644);
  return { dir, ran };
}

test('Test runs the program of that name in the Shortcuts folder and tells how it went', async (t) => {
  const { dir, ran } = shortcutsFolder(t);
  const sent = [];
  const { page, browser } = await openFeaturesOnOrvane(t, {
    env: { ORVANE_SHORTCUTS_DIR: dir },
    onIpc: (command, body) => {
      if (command === 'run_focus_shortcut') sent.push(JSON.parse(body));
    },
  });
  const shortcuts = form(page, 'Focus shortcut settings');
  const field = { start: shortcuts.getByLabel('Run when a focus session starts'), end: shortcuts.getByLabel('Run when a focus session ends') };
  const button = { start: shortcuts.getByRole('button', { name: 'Test start Shortcut' }), end: shortcuts.getByRole('button', { name: 'Test end Shortcut' }) };
  assert.equal(await button.start.isDisabled(), true, 'nothing to test in a blank field');

  await field.start.fill('  Focus on ');
  await field.end.fill('Fails');
  await button.start.click();
  // While it runs: "Running…", and no second test.
  await waitFor(async () => (await button.start.textContent()) === 'Running…', { what: 'the running label' });
  assert.equal(await button.end.isDisabled(), true);
  const ranStart = shortcuts.getByRole('status');
  await ranStart.waitFor();
  assert.equal(await ranStart.textContent(), 'Ran “Focus on”.');
  assert.equal(await button.start.textContent(), 'Test');
  assert.equal(readFileSync(join(ran, 'Focus on'), 'utf8'), join(dir, 'Focus on'), 'the program ran, by its path');
  assert.deepEqual(sent, [{ name: 'Focus on' }], 'the trimmed name is sent');

  const endAlert = shortcuts.getByRole('alert');
  const testEnd = async (name) => {
    await field.end.fill(name);
    await button.end.click();
    await endAlert.waitFor();
    const text = await endAlert.textContent();
    await field.end.fill('');
    await endAlert.waitFor({ state: 'detached' });
    return text;
  };
  assert.equal(await testEnd('Fails'), 'Shortcut “Fails” failed: Do Not Disturb is unavailable');
  assert.equal(await testEnd('Quietly fails'), 'Shortcut “Quietly fails” failed (exit status: 4).');
  assert.equal(await testEnd('Nope'), `Shortcut “Nope” not found in ${dir}.`);
  assert.equal(await testEnd('plain.txt'), 'Shortcut “plain.txt” is not an executable file.');
  assert.equal(await testEnd('-x'), 'A Shortcut name cannot start with “-”.');
  assert.equal(await testEnd('../Focus on'), 'A Shortcut name cannot contain “/” or be “.” or “..”.');
  // The start row's result stays under its own row.
  assert.equal(await ranStart.textContent(), 'Ran “Focus on”.');
  assert.equal(existsSync(join(ran, 'Fails')), false);
  browser.assertClean();
});

test('a failed Shortcut pauses the page until a test of the fixed name runs', async (t) => {
  const { dir, ran } = shortcutsFolder(t);
  const { orvane, page, browser } = await openFeaturesOnOrvane(t, { env: { ORVANE_SHORTCUTS_DIR: dir } });
  const shortcuts = form(page, 'Focus shortcut settings');
  const start = shortcuts.getByLabel('Run when a focus session starts');
  await start.fill('Focus onn');
  await shortcuts.getByRole('button', { name: 'Save' }).click();
  await saved(page);

  // A focus start runs the mistyped name; its failure is listed and pauses the writes.
  await invoke(orvane, 'mutate', { operation: { kind: 'start_timer', timerType: 'focus', minutes: 25 } });
  const issue = page.getByRole('alert').filter({ hasText: 'runtime:shortcuts' });
  await issue.waitFor({ timeout: 15_000 });
  assert.match(await issue.textContent(), /Shortcut “Focus onn” not found in /);

  // Settings stays usable: the fixed name tested once clears the problem.
  await start.fill('Focus on');
  await shortcuts.getByRole('button', { name: 'Test start Shortcut' }).click();
  await shortcuts.getByRole('status').filter({ hasText: 'Ran “Focus on”.' }).waitFor();
  await issue.waitFor({ state: 'detached', timeout: 15_000 });
  assert.ok(existsSync(join(ran, 'Focus on')));
  await invoke(orvane, 'mutate', { operation: { kind: 'stop_timer' } });
  browser.assertClean();
});
