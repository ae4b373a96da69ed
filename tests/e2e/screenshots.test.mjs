// Screenshots of the five core views (and the setup wizard's Tasks step, the Overview, a space
// page, Insights, the open command palette and Settings with every section open) on the demo at
// seven window sizes in both looks, and on each: no horizontal overflow, and the Today grid's layout for that window. In both looks also:
// the radar's "⌖" is drawn from the page's own font, not as the missing-glyph box, and every
// form control in every view stands out from what is behind it (support/contrast.mjs).
//
// The pictures go to ORVANE_SCREENSHOTS (scripts/run-tests sets it) or build/screenshots, as
// <look>/<view>-<width>x<height>.png.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { contrastFailures, controlContrasts } from './support/contrast.mjs';
import { openDemoBrowser, serveDemo } from './support/demo.mjs';
import { faceStatuses, glyphShots, platformFonts } from './support/glyph.mjs';
import { REPO } from './support/policy.mjs';

const OUT = process.env.ORVANE_SCREENSHOTS || join(REPO, 'build', 'screenshots');

const SIZES = [
  [1600, 1000],
  [1280, 800],
  [1100, 800],
  [1000, 700],
  [780, 600],
  [590, 420],
  [900, 1300],
];
const VIEWS = ['Today', 'Countdown', 'Habits', 'Focus', 'Sleep'];
const LOOKS = ['night', 'day'];
const CELLS = ['today-progress', 'today-focus', 'today-habits', 'today-countdown'];
const SYMBOL_FONT = 'Orvane Symbols';
// Fields that once all but vanished in the day look: each view must show them, checked.
const FIELDS = {
  Habits: ['Edit day'],
  Focus: ['Link a task', 'Custom focus minutes'],
  Sleep: ['Date', 'Time'],
};

const demo = serveDemo();

const settle = (page) =>
  page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))),
  );

/** The grid's column count and each module cell's box, rounded to whole pixels. */
function todayGrid(page) {
  return page.evaluate((cells) => {
    const grid = document.querySelector('.dashboard-grid');
    if (grid === null) return null;
    const columns = getComputedStyle(grid).gridTemplateColumns.split(' ').filter((t) => t !== '').length;
    const boxes = {};
    for (const cell of cells) {
      const element = grid.querySelector(`:scope > .${cell}`);
      if (element === null) continue;
      const r = element.getBoundingClientRect();
      boxes[cell] = {
        left: Math.round(r.left), right: Math.round(r.right),
        top: Math.round(r.top), bottom: Math.round(r.bottom),
      };
    }
    return { columns, boxes, className: grid.className };
  }, CELLS);
}

/** Asserts the Today layout of a `width` × `height` window (every module on). */
function assertTodayLayout(grid, width, height, label) {
  assert.ok(grid !== null, `${label}: the dashboard grid is shown`);
  assert.equal(grid.className, 'dashboard-grid', `${label}: every module on, the fixed grid`);
  const { 'today-progress': sleep, 'today-focus': focus, 'today-habits': habits, 'today-countdown': countdown } =
    grid.boxes;
  for (const [name, box] of Object.entries({ sleep, focus, habits, countdown })) {
    assert.ok(box !== undefined, `${label}: the ${name} card is in the grid`);
    assert.ok(box.bottom > box.top, `${label}: the ${name} card shows something`);
  }
  const oneColumn = (order) => {
    assert.equal(grid.columns, 1, `${label}: one column`);
    for (const box of order) assert.equal(box.left, order[0].left, `${label}: cards aligned in one column`);
    for (let i = 1; i < order.length; i++) {
      assert.ok(order[i].top >= order[i - 1].bottom, `${label}: card ${i + 1} below card ${i}`);
    }
  };

  if (height > width) {
    // Portrait, at any width: source order.
    oneColumn([sleep, focus, habits, countdown]);
  } else if (width <= 600) {
    oneColumn([sleep, habits, focus, countdown]);
  } else if (width >= 1200) {
    assert.equal(grid.columns, 3, `${label}: three columns`);
    assert.equal(sleep.top, habits.top, `${label}: sleep and habits share the first row`);
    assert.ok(sleep.right <= habits.left, `${label}: habits right of sleep`);
    assert.ok(habits.right <= focus.left, `${label}: focus in the third column`);
    assert.equal(focus.top, sleep.top, `${label}: focus starts in the first row`);
    assert.equal(focus.bottom, countdown.bottom, `${label}: focus spans both rows`);
    assert.equal(countdown.left, sleep.left, `${label}: countdown starts in column 1`);
    assert.equal(countdown.right, habits.right, `${label}: countdown spans columns 1 and 2`);
    assert.ok(countdown.top >= sleep.bottom && countdown.top >= habits.bottom, `${label}: countdown in row 2`);
  } else {
    assert.equal(grid.columns, 2, `${label}: two columns`);
    assert.equal(sleep.top, focus.top, `${label}: sleep and focus share the first row`);
    assert.ok(sleep.right <= focus.left, `${label}: focus right of sleep`);
    assert.equal(habits.left, sleep.left, `${label}: habits under sleep`);
    assert.equal(countdown.left, focus.left, `${label}: countdown under focus`);
    assert.ok(habits.top >= sleep.bottom && countdown.top >= focus.bottom, `${label}: second row below`);
  }
}

for (const look of LOOKS) {
  describe(`${look} look`, () => {
    let browser;
    before(async () => {
      browser = await openDemoBrowser(demo().origin, { viewport: { width: SIZES[0][0], height: SIZES[0][1] } });
      if (look === 'day') {
        await browser.page.getByRole('button', { name: 'Switch to day appearance' }).click();
        await browser.page.getByRole('button', { name: 'Switch to night appearance' }).waitFor();
        // The status text of the save would show in every picture.
        await browser.page.getByRole('button', { name: 'Dismiss status' }).click();
      }
      mkdirSync(join(OUT, look), { recursive: true });
    });
    after(async () => {
      await browser?.close();
    });

    for (const [width, height] of SIZES) {
      test(`${width}×${height}: five views, no overflow, the Today grid`, async () => {
        const { page } = browser;
        await page.setViewportSize({ width, height });
        const nav = page.getByRole('navigation', { name: 'Modules' });
        for (const view of VIEWS) {
          await nav.getByRole('button', { name: view }).click();
          await page.getByRole('heading', { level: 1 }).waitFor();
          await settle(page);
          const label = `${look} ${view} ${width}×${height}`;
          await page.screenshot({ path: join(OUT, look, `${view}-${width}x${height}.png`), fullPage: true });
          const overflow = await page.evaluate(() => ({
            scroll: document.documentElement.scrollWidth,
            client: document.documentElement.clientWidth,
          }));
          assert.ok(overflow.scroll <= overflow.client, `${label}: no horizontal overflow (${overflow.scroll} > ${overflow.client})`);
          if (view === 'Today') assertTodayLayout(await todayGrid(page), width, height, label);
        }
        browser.assertClean();
      });
    }

    test('the radar\'s symbol is drawn from the page\'s font, not as the missing-glyph box', async () => {
      const { page } = browser;
      await page.setViewportSize({ width: SIZES[0][0], height: SIZES[0][1] });
      await page.mouse.move(0, 0);
      const symbol = page
        .getByRole('navigation', { name: 'Modules' })
        .getByRole('button', { name: /Deadline Radar/ })
        .locator('.nav-symbol');
      assert.deepEqual(await faceStatuses(page, SYMBOL_FONT), ['loaded'], `${look}: the symbol font is loaded`);
      const fonts = await platformFonts(symbol);
      assert.ok(
        fonts.some((font) => font.isCustomFont),
        `${look}: "⌖" comes from the page's font, not ${fonts.map((f) => f.familyName).join(', ')}`,
      );
      const shots = await glyphShots(symbol);
      assert.equal(shots.text, '⌖');
      assert.ok(!shots.drawn.equals(shots.missing), `${look}: "⌖" is not the missing-glyph box`);
      assert.ok(!shots.drawn.equals(shots.blank), `${look}: "⌖" is not blank`);
      browser.assertClean();
    });

    test('every form control\'s border or fill reaches 3:1 in every view', async () => {
      const { page } = browser;
      await page.setViewportSize({ width: 1280, height: 800 });
      // No transitions: the colours read are the ones at rest, not halfway from a hover.
      await page.emulateMedia({ reducedMotion: 'reduce' });
      try {
        const nav = page.getByRole('navigation', { name: 'Modules' });
        const views = await nav.locator('.nav-label').allTextContents();
        assert.ok(views.length >= VIEWS.length, `${look}: the sidebar lists every view`);
        const failures = [];
        for (const view of views) {
          await nav.getByRole('button', { name: view }).click();
          await page.getByRole('heading', { level: 1 }).waitFor();
          await page.mouse.move(0, 0);
          await settle(page);
          const controls = await controlContrasts(page);
          for (const field of FIELDS[view] ?? []) {
            const found = controls.find((control) => control.label === field);
            assert.equal(found?.rule, 'boundary', `${look} ${view}: the field "${field}" is checked`);
          }
          failures.push(...contrastFailures(controls).map((failure) => `${look} ${view}: ${failure}`));
        }
        assert.deepEqual(failures, [], 'every control reaches its contrast');
      } finally {
        await page.emulateMedia({ reducedMotion: null });
      }
      browser.assertClean();
    });

    test('the setup wizard\'s Tasks step at every size: no overflow, every control reaching its contrast', async () => {
      // A browser of its own: opening the wizard clears the demo data the other pictures show.
      const wizard = await openDemoBrowser(demo().origin, { viewport: { width: SIZES[0][0], height: SIZES[0][1] } });
      try {
        const { page } = wizard;
        if (look === 'day') {
          await page.getByRole('button', { name: 'Switch to day appearance' }).click();
          await page.getByRole('button', { name: 'Switch to night appearance' }).waitFor();
        }
        wizard.expectDialog((dialog) => dialog.accept());
        await page.getByRole('button', { name: 'Remove demo data' }).click();
        await page.getByRole('button', { name: 'Get started →' }).click();
        const tasks = page.getByRole('dialog', { name: 'Your daily tasks' });
        await tasks.getByRole('textbox', { name: 'Task 1' }).fill('Read 20 pages');
        await tasks.getByRole('textbox', { name: 'Task 2' }).fill('Move for 30 minutes');
        for (const [width, height] of SIZES) {
          await page.setViewportSize({ width, height });
          await settle(page);
          const label = `${look} setup wizard ${width}×${height}`;
          // The wizard is fixed over the window: the window is the picture.
          await page.screenshot({ path: join(OUT, look, `Setup-Tasks-${width}x${height}.png`) });
          const overflow = await tasks.evaluate((dialog) => ({
            page: document.documentElement.scrollWidth - document.documentElement.clientWidth,
            dialog: dialog.scrollWidth - dialog.clientWidth,
            inside: dialog.getBoundingClientRect().right <= window.innerWidth && dialog.getBoundingClientRect().left >= 0,
          }));
          assert.deepEqual(overflow, { page: 0, dialog: 0, inside: true }, `${label}: no horizontal overflow`);
        }
        await page.setViewportSize({ width: 1280, height: 800 });
        await page.emulateMedia({ reducedMotion: 'reduce' });
        await page.mouse.move(0, 0);
        await settle(page);
        const controls = await controlContrasts(page);
        const inWizard = await tasks.evaluate((dialog) => dialog.querySelectorAll('input, button').length);
        assert.ok(inWizard >= 10, 'the wizard\'s fields and buttons are there to check');
        assert.deepEqual(contrastFailures(controls).map((failure) => `${look} setup wizard: ${failure}`), []);
        wizard.assertClean();
      } finally {
        await wizard.close();
      }
    });

    test('the Overview and a space page with its editor open at every size: no overflow, every control reaching its contrast', async () => {
      const { page } = browser;
      await page.setViewportSize({ width: SIZES[0][0], height: SIZES[0][1] });
      const nav = page.getByRole('navigation', { name: 'Modules' });
      // A space with a countdown, so each of its sections shows something.
      await nav.getByRole('button', { name: /Overview/ }).click();
      await page.getByRole('textbox', { name: 'Name', exact: true }).fill('Work');
      await page.getByRole('button', { name: 'Create space +', exact: true }).click();
      await page.getByRole('heading', { level: 1, name: 'Work', exact: true }).waitFor();
      await page.locator('summary').filter({ hasText: 'Edit Work' }).click();
      await page.getByRole('button', { name: 'Add countdown', exact: true }).click();
      await page.getByRole('button', { name: 'Save Work ↗', exact: true }).click();
      await page.getByRole('progressbar', { name: /^Deadline: / }).waitFor();
      await page.getByRole('button', { name: 'Dismiss status' }).click();

      const views = [['Overview', /Overview/], ['Space', /Work/]];
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        for (const [name, button] of views) {
          await nav.getByRole('button', { name: button }).click();
          await page.getByRole('heading', { level: 1 }).waitFor();
          await settle(page);
          const label = `${look} ${name} ${width}×${height}`;
          await page.screenshot({ path: join(OUT, look, `${name}-${width}x${height}.png`), fullPage: true });
          const overflow = await page.evaluate(() => ({
            scroll: document.documentElement.scrollWidth,
            client: document.documentElement.clientWidth,
          }));
          assert.ok(overflow.scroll <= overflow.client, `${label}: no horizontal overflow (${overflow.scroll} > ${overflow.client})`);
        }
      }

      await page.setViewportSize({ width: 1280, height: 800 });
      await page.emulateMedia({ reducedMotion: 'reduce' });
      try {
        const failures = [];
        for (const [name, button] of views) {
          await nav.getByRole('button', { name: button }).click();
          await page.getByRole('heading', { level: 1 }).waitFor();
          await page.mouse.move(0, 0);
          await settle(page);
          failures.push(...contrastFailures(await controlContrasts(page)).map((failure) => `${look} ${name}: ${failure}`));
        }
        assert.deepEqual(failures, [], 'every control reaches its contrast');
      } finally {
        await page.emulateMedia({ reducedMotion: null });
      }
      browser.assertClean();
    });

    test('Insights and the open command palette at every size: no overflow, every control reaching its contrast', async () => {
      const { page } = browser;
      const nav = page.getByRole('navigation', { name: 'Modules' });
      const palette = page.getByRole('dialog', { name: 'Command palette' });
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        await nav.getByRole('button', { name: /Insights/ }).click();
        await page.getByRole('heading', { level: 1, name: 'Insights' }).waitFor();
        await settle(page);
        const label = `${look} ${width}×${height}`;
        await page.screenshot({ path: join(OUT, look, `Insights-${width}x${height}.png`), fullPage: true });
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.equal(overflow, 0, `${label}: Insights without horizontal overflow`);

        await page.keyboard.press('Control+k');
        await palette.waitFor();
        await settle(page);
        await page.screenshot({ path: join(OUT, look, `Palette-${width}x${height}.png`) });
        const fits = await palette.evaluate((dialog) => {
          const box = dialog.getBoundingClientRect();
          return {
            page: document.documentElement.scrollWidth - document.documentElement.clientWidth,
            dialog: dialog.scrollWidth - dialog.clientWidth,
            inside: box.left >= 0 && box.right <= window.innerWidth && box.top >= 0 && box.bottom <= window.innerHeight,
          };
        });
        assert.deepEqual(fits, { page: 0, dialog: 0, inside: true }, `${label}: the palette fits the window`);
        await page.keyboard.press('Escape');
        await palette.waitFor({ state: 'detached' });
      }

      await page.setViewportSize({ width: 1280, height: 800 });
      await page.emulateMedia({ reducedMotion: 'reduce' });
      try {
        await page.keyboard.press('Control+k');
        await palette.waitFor();
        await page.mouse.move(0, 0);
        await settle(page);
        const controls = await controlContrasts(page);
        for (const name of ['Search commands', 'Close command palette']) {
          assert.equal(controls.find((control) => control.label === name)?.rule, 'boundary', `${look}: "${name}" is checked`);
        }
        assert.deepEqual(contrastFailures(controls).map((failure) => `${look} palette: ${failure}`), []);
        await page.keyboard.press('Escape');
      } finally {
        await page.emulateMedia({ reducedMotion: null });
      }
      browser.assertClean();
    });

    test('Settings with every section open at every size: no overflow, every control reaching its contrast', async () => {
      const { page } = browser;
      await page.setViewportSize({ width: SIZES[0][0], height: SIZES[0][1] });
      await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: /Settings/ }).click();
      await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
      const openAll = (open) => page.evaluate((value) => {
        for (const details of document.querySelectorAll('.workspace details')) details.open = value;
      }, open);
      await openAll(true);
      try {
        for (const [width, height] of SIZES) {
          await page.setViewportSize({ width, height });
          await settle(page);
          const label = `${look} Settings ${width}×${height}`;
          await page.screenshot({ path: join(OUT, look, `Settings-${width}x${height}.png`), fullPage: true });
          const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
          assert.equal(overflow, 0, `${label}: no horizontal overflow`);
        }
        await page.setViewportSize({ width: 1280, height: 800 });
        await page.emulateMedia({ reducedMotion: 'reduce' });
        await page.mouse.move(0, 0);
        await settle(page);
        const controls = await controlContrasts(page);
        for (const name of ['Title', 'Data folder path', 'Global focus shortcut']) {
          assert.equal(controls.find((control) => control.label === name)?.rule, 'boundary', `${look}: "${name}" is checked`);
        }
        assert.deepEqual(contrastFailures(controls).map((failure) => `${look} Settings: ${failure}`), []);
      } finally {
        await page.emulateMedia({ reducedMotion: null });
        await openAll(false);
      }
      browser.assertClean();
    });
  });
}
