// The command palette: on the real binary (every /ipc/mutate and /ipc/set_preferences body
// recorded; disabled under a held write; silent while a confirmation is open), and on the demo
// with the clock and zone pinned: its key as Linux, Windows and the Mac tell it (navigator's
// platform and user agent set by an init script), ranking, arrows, Tab, focus return, ticks,
// and local midnight.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openBrowser, pageMounted } from './support/browser.mjs';
import { MORNING, openDemoBrowser, serveDemo } from './support/demo.mjs';
import { invoke, openOrvanePage, waitFor, wokeAnHourAgo } from './support/orvane.mjs';
import { PINNED_ZONE, ZONE } from './support/zone.mjs';

const demo = serveDemo();

/** Today in the runs' zone as year-month-day. */
const todayIn = (zone) => new Intl.DateTimeFormat('en-CA', { timeZone: zone }).format(new Date());

const paletteOf = (page) => page.getByRole('dialog', { name: 'Command palette' });
const searchOf = (page) => paletteOf(page).getByRole('combobox', { name: 'Search commands' });

/** The options' names (title, hint, group) in list order. */
const optionNames = (page) =>
  paletteOf(page).getByRole('option').evaluateAll((options) => options.map((o) => o.getAttribute('aria-label')));

/** The selected option's name; the combobox must point at it. */
async function selectedName(page) {
  return paletteOf(page).evaluate((dialog) => {
    const selected = [...dialog.querySelectorAll('[role="option"][aria-selected="true"]')];
    const pointed = dialog.querySelector('[role="combobox"]').getAttribute('aria-activedescendant');
    if (selected.length !== 1) return `${selected.length} selected`;
    if (pointed !== selected[0].id) return `the combobox points at ${pointed}, not ${selected[0].id}`;
    return selected[0].getAttribute('aria-label');
  });
}

const statusOf = (page) => paletteOf(page).getByRole('status').textContent();

const focusedDescription = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    return element === null ? null : element.getAttribute('aria-label') || element.id || element.textContent.trim();
  });

/** The palette is open with its search field focused. */
async function paletteReady(page) {
  await searchOf(page).waitFor();
  await waitFor(() => searchOf(page).evaluate((field) => document.activeElement === field), {
    what: 'the search field focused',
  });
}

async function openPalette(page, chord = 'Control+k') {
  await page.keyboard.press(chord);
  await paletteReady(page);
}

/** Opens the palette, types `query` and runs the first command with Enter. */
async function runFirst(page, query) {
  await openPalette(page);
  await searchOf(page).fill(query);
  const first = (await optionNames(page))[0];
  await page.keyboard.press('Enter');
  await paletteOf(page).waitFor({ state: 'detached' });
  return first;
}

async function openView(page, name) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: new RegExp(name) }).click();
  await page.getByRole('heading', { level: 1, name: name === 'Today' ? 'Here & now.' : name }).waitFor();
}

// ---- The real binary ----

test('palette commands send exactly their writes through the shell', async (t) => {
  const writes = [];
  const { page, orvane, browser } = await openOrvanePage(t, {
    beforeBrowser: (_home, running) => wokeAnHourAgo(running),
    onIpc: (command, body) => {
      if (command === 'mutate' || command === 'set_preferences') writes.push({ command, body: JSON.parse(body) });
    },
  });
  const today = todayIn(ZONE);
  const written = async (n) => {
    await waitFor(() => writes.length >= n, { what: `${n} writes` });
    await waitFor(async () => (await page.locator('.workspace').getAttribute('aria-busy')) === null, { what: 'the write done' });
    return writes[n - 1];
  };

  assert.equal(await runFirst(page, 'start 25'), 'Start focus · 25 min, Focus');
  assert.deepEqual(await written(1), {
    command: 'mutate', body: { operation: { kind: 'start_timer', timerType: 'focus', minutes: 25 } },
  });
  await page.getByRole('button', { name: /Stop & count whole minutes/ }).waitFor();

  assert.equal(await runFirst(page, 'stop'), 'Stop timer, Counts whole minutes, Focus');
  assert.deepEqual(await written(2), { command: 'mutate', body: { operation: { kind: 'stop_timer' } } });
  await page.getByText('Less than a minute, so nothing was counted.').waitFor();

  assert.equal(await runFirst(page, 'first habit'), 'Toggle habit · First habit, Not done today, Habits');
  assert.deepEqual(await written(3), {
    command: 'mutate', body: { operation: { kind: 'set_task', date: today, task: 'First habit', done: true } },
  });
  assert.equal(await runFirst(page, 'first habit'), 'Toggle habit · First habit, Done today, Habits');
  assert.deepEqual((await written(4)).body.operation, { kind: 'set_task', date: today, task: 'First habit', done: false });

  const before = Date.now();
  assert.equal(await runFirst(page, 'log wake'), 'Log wake now, Sleep');
  const wake = (await written(5)).body.operation;
  assert.deepEqual(Object.keys(wake), ['kind', 'entry', 'timestamp']);
  assert.equal(wake.kind, 'log_sleep');
  assert.equal(wake.entry, 'wake');
  assert.ok(Number.isInteger(wake.timestamp), 'whole milliseconds');
  assert.ok(wake.timestamp >= before - 1000 && wake.timestamp <= Date.now(), 'the moment it ran');

  const { preferences } = await invoke(orvane, 'get_snapshot');
  assert.equal(await runFirst(page, 'appearance'), 'Switch to day appearance, App');
  assert.deepEqual(await written(6), {
    command: 'set_preferences', body: { preferences: { ...preferences, themeMode: 'day' } },
  });
  await page.getByRole('button', { name: 'Switch to night appearance' }).waitFor();
  const stored = await invoke(orvane, 'get_snapshot');
  assert.equal(stored.preferences.themeMode, 'day');
  assert.equal(stored.settings.habits.tasks.length, 1);
  browser.assertClean();
});

test('under a held write the writing commands are disabled and Enter leaves them; navigation still runs', async (t) => {
  const mutations = [];
  const { page, browser } = await openOrvanePage(t, {
    beforeBrowser: (_home, running) => wokeAnHourAgo(running),
    onIpc: (command, body) => {
      if (command === 'mutate') mutations.push(JSON.parse(body).operation);
    },
  });
  let release;
  const held = new Promise((done) => {
    release = done;
  });
  await page.route('**/ipc/mutate', async (route) => {
    await held;
    await route.continue();
  });

  assert.equal(await runFirst(page, 'log bed'), 'Log bed now, Sleep');
  await waitFor(() => mutations.length === 1, { what: 'the held write sent' });
  await page.locator('.workspace[aria-busy="true"]').waitFor();

  await openPalette(page);
  const disabled = await paletteOf(page)
    .locator('[role="option"][aria-disabled="true"]')
    .evaluateAll((options) => options.map((o) => o.getAttribute('data-command')));
  assert.deepEqual(disabled, ['focus:start:25', 'focus:start:50', 'habit:First habit', 'sleep:wake', 'sleep:bed', 'theme:toggle']);
  await searchOf(page).fill('log wake');
  assert.equal(await selectedName(page), 'Log wake now, Sleep');
  await page.keyboard.press('Enter');
  // A click on it does nothing either.
  await paletteOf(page).getByRole('option', { name: 'Log wake now, Sleep' }).click({ force: true });
  assert.equal(await paletteOf(page).count(), 1, 'the palette stays open');
  assert.equal(mutations.length, 1, 'nothing more sent');

  await searchOf(page).fill('updates');
  await page.keyboard.press('Enter');
  await paletteOf(page).waitFor({ state: 'detached' });
  await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();

  release();
  await page.locator('.workspace:not([aria-busy])').waitFor();
  assert.deepEqual(mutations.map((operation) => [operation.kind, operation.entry]), [['log_sleep', 'bed']]);
  await openPalette(page);
  assert.equal(await paletteOf(page).locator('[aria-disabled="true"]').count(), 0, 'enabled once the write ended');
  browser.assertClean();
});

test('with a confirmation open the palette key does nothing', async (t) => {
  const { page, browser } = await openOrvanePage(t, {
    beforeBrowser: (_home, running) => wokeAnHourAgo(running),
  });
  await openView(page, 'Sleep');
  await page.getByRole('button', { name: 'Clear all sleep data…' }).click();
  const confirmation = page.getByRole('alertdialog', { name: 'Please confirm' });
  await confirmation.waitFor();
  await page.keyboard.press('Control+k');
  await page.keyboard.press('Meta+k');
  assert.equal(await paletteOf(page).count(), 0);
  await confirmation.getByRole('button', { name: 'Cancel' }).click();
  await confirmation.waitFor({ state: 'detached' });
  await openPalette(page);
  browser.assertClean();
});

// ---- The demo ----

const PLATFORMS = {
  linux: { platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)' },
  windows: { platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)' },
  mac: { platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)' },
};

/** The demo as the page on `platform` sees its navigator. */
async function openDemoAs(platform) {
  const browser = await openBrowser(demo().origin, { timezoneId: PINNED_ZONE });
  await browser.context.addInitScript((navigator) => {
    Object.defineProperty(Navigator.prototype, 'platform', { get: () => navigator.platform });
    Object.defineProperty(Navigator.prototype, 'userAgent', { get: () => navigator.userAgent });
  }, PLATFORMS[platform]);
  await browser.page.clock.install({ time: MORNING });
  await browser.page.goto(`${demo().origin}/`);
  await pageMounted(browser.page);
  return browser;
}

/** A key press the keyboard cannot make here: another layout's letter on the K key, or a held key. */
const dispatchKey = (page, init) =>
  page.evaluate((fields) => {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...fields });
    (document.activeElement ?? document.body).dispatchEvent(event);
    return event.defaultPrevented;
  }, init);

for (const [platform, { ctrl, glyph }] of Object.entries({
  linux: { ctrl: true, glyph: '›' },
  windows: { ctrl: true, glyph: '›' },
  mac: { ctrl: false, glyph: '⌘' },
})) {
  test(`${platform}: the palette key ${ctrl ? 'is Ctrl+K or Super+K' : 'is Command+K only'}, in fields too, and toggles`, async () => {
    const browser = await openDemoAs(platform);
    try {
      const { page } = browser;
      const palette = paletteOf(page);
      const command = 'Meta+k';

      await page.keyboard.press('Control+k');
      assert.equal(await palette.count(), ctrl ? 1 : 0, 'Ctrl+K');
      if (ctrl) {
        await page.keyboard.press('Escape');
        await palette.waitFor({ state: 'detached' });
      }
      await openPalette(page, command);
      assert.equal(await palette.locator('[aria-hidden="true"]').first().textContent(), glyph);
      // The key toggles, also from the palette's own field.
      await page.keyboard.press(command);
      await palette.waitFor({ state: 'detached' });

      for (const chord of ['Control+Shift+K', 'Meta+Shift+K', 'Control+Alt+k', 'Meta+Alt+k', 'k', 'Alt+k']) {
        await page.keyboard.press(chord);
      }
      assert.equal(await palette.count(), 0, 'no Shift, no Alt, not K alone');

      // In a text field the key opens it, its default prevented, and the field keeps its text.
      await openView(page, 'Focus');
      const field = page.getByRole('spinbutton', { name: 'Custom focus minutes' });
      await field.fill('30');
      await field.focus();
      await page.evaluate(() => {
        window.__paletteKeys = [];
        window.addEventListener('keydown', (event) => {
          if (event.code === 'KeyK') window.__paletteKeys.push(event.defaultPrevented);
        });
      });
      await openPalette(page, command);
      assert.deepEqual(await page.evaluate(() => window.__paletteKeys), [true], 'the default is prevented');
      await page.keyboard.press('Escape');
      await palette.waitFor({ state: 'detached' });
      assert.equal(await focusedDescription(page), 'Custom focus minutes', 'the focus is back in the field');
      assert.equal(await field.inputValue(), '30');

      // Another script on the K key: the physical key counts. A held key changes nothing.
      const modifiers = ctrl ? { ctrlKey: true } : { metaKey: true };
      assert.equal(await dispatchKey(page, { key: 'л', code: 'KeyK', ...modifiers }), true);
      await paletteReady(page);
      assert.equal(await dispatchKey(page, { key: 'л', code: 'KeyK', repeat: true, ...modifiers }), true);
      assert.equal(await palette.count(), 1, 'a held key does not close it');
      assert.equal(await dispatchKey(page, { key: 't', code: 'KeyK', ...modifiers }), false, 'a Latin T on the K key is no K');
      await page.keyboard.press('Escape');
      assert.equal(await dispatchKey(page, { key: 'k', code: 'KeyK', repeat: true, ...modifiers }), true);
      assert.equal(await palette.count(), 0, 'a held key does not open it');
      if (ctrl) {
        // Not Mac-like: Control works with either key name; on the Mac it never does.
        assert.equal(await dispatchKey(page, { key: 'K', code: 'KeyK', ctrlKey: true }), true);
        await paletteReady(page);
        await page.keyboard.press('Escape');
      } else {
        assert.equal(await dispatchKey(page, { key: 'k', code: 'KeyK', ctrlKey: true }), false);
      }
      assert.equal(await palette.count(), 0);
      browser.assertClean();
    } finally {
      await browser.close();
    }
  });
}

test('ranking, arrows with wrap, Home and End, Tab inside, the mouse, and focus back where it was', async () => {
  const browser = await openDemoBrowser(demo().origin);
  try {
    const { page } = browser;
    const palette = paletteOf(page);
    const theme = page.getByRole('button', { name: 'Switch to day appearance' });
    await theme.focus();
    await openPalette(page);
    const all = await optionNames(page);
    assert.deepEqual(all.slice(0, 3), ['Go to Today, Navigate', 'Go to Countdown, Navigate', 'Go to Habits, Navigate']);
    assert.equal(all.at(-1), 'Check for updates, Opens Settings, App');
    assert.equal(await statusOf(page), `${all.length} commands`);
    assert.equal(await selectedName(page), all[0]);
    const flags = await paletteOf(page).getByRole('option').evaluateAll((options) =>
      options.map((o) => `${o.getAttribute('aria-selected')} ${o.getAttribute('aria-disabled')}`));
    assert.deepEqual(flags, ['true false', ...Array(all.length - 1).fill('false false')]);
    const combobox = await searchOf(page).evaluate((field) => ({
      expanded: field.getAttribute('aria-expanded'),
      controls: document.getElementById(field.getAttribute('aria-controls'))?.getAttribute('role'),
      autocomplete: field.getAttribute('autocomplete'),
      spellcheck: field.spellcheck,
      placeholder: field.placeholder,
    }));
    assert.deepEqual(combobox, {
      expanded: 'true', controls: 'listbox', autocomplete: 'off', spellcheck: false, placeholder: 'Type a command…',
    });

    // With the query empty Home and End jump; the arrows wrap round.
    await page.keyboard.press('End');
    assert.equal(await selectedName(page), all.at(-1));
    await page.keyboard.press('ArrowDown');
    assert.equal(await selectedName(page), all[0]);
    await page.keyboard.press('ArrowUp');
    assert.equal(await selectedName(page), all.at(-1));
    await page.keyboard.press('Home');
    assert.equal(await selectedName(page), all[0]);

    // "set" starts a word of "Go to Settings", is in the hint of "Check for updates", and a
    // subsequence of "Sketch".
    await page.keyboard.type('set');
    assert.deepEqual(await optionNames(page), [
      'Go to Settings, Navigate', 'Check for updates, Opens Settings, App', 'Toggle habit · Sketch a scene, Not done today, Habits',
    ]);
    assert.equal(await statusOf(page), '3 commands');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await selectedName(page), 'Toggle habit · Sketch a scene, Not done today, Habits');
    // With a query Home and End move the caret, not the selection.
    await page.keyboard.press('Home');
    assert.equal(await selectedName(page), 'Toggle habit · Sketch a scene, Not done today, Habits');
    await page.keyboard.press('ArrowDown');
    assert.equal(await selectedName(page), 'Go to Settings, Navigate');
    await searchOf(page).fill('gs');
    assert.equal(await selectedName(page), 'Go to Settings, Navigate', 'an occurrence inside "settings" first');

    // Ticks rebuild the list and keep the query and the selected command.
    await searchOf(page).fill('go');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await selectedName(page), 'Go to Habits, Navigate');
    await page.clock.runFor(3000);
    assert.equal(await searchOf(page).inputValue(), 'go');
    assert.equal(await selectedName(page), 'Go to Habits, Navigate');

    // Tab and Shift+Tab stay inside, wrapping round.
    await page.keyboard.press('Tab');
    assert.equal(await focusedDescription(page), 'Close command palette');
    await page.keyboard.press('Tab');
    assert.equal(await focusedDescription(page), 'Search commands');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedDescription(page), 'Close command palette');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedDescription(page), 'Search commands');

    // The mouse selects what it moves over.
    await palette.getByRole('option', { name: 'Go to Focus, Navigate' }).hover();
    assert.equal(await selectedName(page), 'Go to Focus, Navigate');

    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
    assert.equal(await focusedDescription(page), 'Switch to day appearance', 'Escape: the focus is back');

    // Each opening starts afresh; nothing matches "zzz".
    await openPalette(page);
    assert.equal(await searchOf(page).inputValue(), '');
    await searchOf(page).fill('zzz');
    assert.equal(await palette.getByRole('option').count(), 0);
    assert.equal(await palette.getByText('No matching commands.').count(), 1);
    assert.equal(await statusOf(page), '0 commands');
    assert.equal(await searchOf(page).getAttribute('aria-activedescendant'), null);
    await page.keyboard.press('Enter');
    assert.equal(await palette.count(), 1);
    await palette.getByRole('button', { name: 'Close command palette' }).click();
    await palette.waitFor({ state: 'detached' });
    assert.equal(await focusedDescription(page), 'Switch to day appearance', 'the close button: the focus is back');

    // A click on the backdrop closes it.
    await openPalette(page);
    await page.mouse.click(20, 780);
    await palette.waitFor({ state: 'detached' });
    assert.equal(await focusedDescription(page), 'Switch to day appearance');

    // A navigation moves the focus to the workspace, as the digit keys do.
    await runFirst(page, 'sleep');
    await page.getByRole('heading', { level: 1, name: 'Sleep' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'workspace');
    await openPalette(page);
    await palette.getByRole('option', { name: 'Go to Insights, Navigate' }).click();
    await page.getByRole('heading', { level: 1, name: 'Insights' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'workspace');

    // The theme command names the theme button's next look, and follows it.
    assert.equal(await runFirst(page, 'appearance'), 'Switch to day appearance, App');
    await page.getByRole('button', { name: 'Switch to night appearance' }).waitFor();
    await openPalette(page);
    await searchOf(page).fill('appearance');
    assert.deepEqual(await optionNames(page), ['Switch to night appearance, App']);
    await page.keyboard.press('Escape');

    // Digit keys are the shell's while the palette is closed, and typed into it while open.
    await openPalette(page);
    await page.keyboard.press('3');
    assert.equal(await searchOf(page).inputValue(), '3');
    await page.getByRole('heading', { level: 1, name: 'Insights' }).waitFor();
    browser.assertClean();
  } finally {
    await browser.close();
  }
});

test('a local midnight moves the open palette and Insights without a reload', async () => {
  const browser = await openDemoBrowser(demo().origin, { time: new Date('2026-04-24T23:59:40+02:00') });
  try {
    const { page } = browser;
    await openView(page, 'Insights');
    const range = page.getByText(/, compared with /);
    assert.equal(await range.textContent(), '18 Apr – 24 Apr, compared with 11 Apr – 17 Apr');
    const chart = page.getByRole('img', { name: /^Focus minutes per day/ });
    assert.match(await chart.getAttribute('aria-label'), /Thu 0, Fri 85\. Total 85 minutes;/);

    await openPalette(page);
    await searchOf(page).fill('read');
    assert.deepEqual(await optionNames(page), ['Toggle habit · Read a chapter, Done today, Habits']);
    await page.clock.fastForward(30_000);
    await waitFor(async () => (await optionNames(page))[0] === 'Toggle habit · Read a chapter, Not done today, Habits', {
      what: 'the habit undone on the new day',
    });
    assert.equal(await searchOf(page).inputValue(), 'read', 'the query stays');
    assert.equal(await range.textContent(), '19 Apr – 25 Apr, compared with 12 Apr – 18 Apr');
    assert.match(await chart.getAttribute('aria-label'), /Fri 85, Sat 0\. Total 85 minutes;/);
    browser.assertClean();
  } finally {
    await browser.close();
  }
});

test('with the setup wizard open the palette key does nothing', async () => {
  const browser = await openDemoBrowser(demo().origin);
  try {
    const { page } = browser;
    browser.expectDialog((dialog) => dialog.accept());
    await page.getByRole('button', { name: 'Remove demo data' }).click();
    const wizard = page.getByRole('dialog', { name: 'Welcome to Orvane.' });
    await wizard.waitFor();
    await page.keyboard.press('Control+k');
    await page.keyboard.press('Meta+k');
    assert.equal(await paletteOf(page).count(), 0);
    await page.keyboard.press('Escape');
    await wizard.waitFor({ state: 'detached' });
    await openPalette(page);
    browser.assertClean();
  } finally {
    await browser.close();
  }
});
