// The Focus and Sleep views on the real binary: every control found by role and name, every
// write checked as the one mutate the page sends and as the data file the store writes.

import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { invoke, openOrvanePage, waitFor, wokeAnHourAgo } from './support/orvane.mjs';
import { PINNED_ZONE, ZONE } from './support/zone.mjs';

const MINUTE = 60_000;

/** Orvane in a new home (seeded when asked), and a browser on its page. */
async function openDesktop(t, seed = () => {}, zone = ZONE) {
  const mutations = [];
  const opened = await openOrvanePage(t, {
    orvane: { timezone: zone },
    browser: { timezoneId: zone, locale: 'en-GB' },
    beforeBrowser: async (home, orvane) => {
      await invoke(orvane, 'get_snapshot');
      await seed(home, orvane);
    },
    onIpc: (command, body) => {
      if (command === 'mutate') mutations.push(body);
    },
  });
  return { ...opened, mutations };
}

async function openView(page, name) {
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: new RegExp(name) }).click();
  await page.getByRole('heading', { level: 1, name }).waitFor();
}

/** A data file's text, checked to be its own two-space rendering, and its parsed value. */
function readStored(home, name) {
  const text = readFileSync(join(home.dataFolder, name), 'utf8');
  const value = JSON.parse(text);
  assert.equal(text.replace(/\n$/, ''), JSON.stringify(value, null, 2), `${name} is written with two spaces`);
  return value;
}

const clock = (at) =>
  new Intl.DateTimeFormat('en-GB', { hour: '2-digit', minute: '2-digit', timeZone: ZONE }).format(new Date(at));
const dateIn = (at) => new Intl.DateTimeFormat('en-CA', { timeZone: ZONE }).format(new Date(at));

function seedTimer(home, state) {
  const path = join(home.dataFolder, 'focus-timer.json');
  const ledger = JSON.parse(readFileSync(path, 'utf8'));
  writeFileSync(path, JSON.stringify({ ...ledger, state }, null, 2));
}

const statusNotice = (page, text) => page.getByRole('status').filter({ hasText: text });

async function lastMutation(mutations, count) {
  await waitFor(() => mutations.length >= count, { what: `mutate number ${count}` });
  assert.equal(mutations.length, count, 'one mutate per action');
  return JSON.parse(mutations[count - 1]);
}

test('focus with a linked task: start, the timer line, stop and the credit text', async (t) => {
  const { home, browser, page, mutations } = await openDesktop(t, (_home, orvane) => wokeAnHourAgo(orvane));
  await openView(page, 'Focus');

  await page.getByRole('combobox', { name: 'Link a task' }).selectOption('First habit');
  await page.getByRole('button', { name: '25 min ↗' }).click();
  assert.deepEqual(await lastMutation(mutations, 1), {
    operation: { kind: 'start_timer', timerType: 'focus', minutes: 25, task: 'First habit' },
  });
  const timer = page.getByRole('timer', { name: 'Time remaining' });
  await timer.waitFor();
  assert.match(await timer.textContent(), /^(25:00|24:5\d)$/);

  const ledger = readStored(home, 'focus-timer.json');
  assert.deepEqual(Object.keys(ledger), ['state', 'days', 'sessions', 'baseline']);
  const { state } = ledger;
  assert.deepEqual(Object.keys(state), ['type', 'minutes', 'start', 'end', 'task']);
  assert.deepEqual([state.type, state.minutes, state.task, state.end - state.start], ['focus', 25, 'First habit', 25 * MINUTE]);
  await page.getByText(`FOCUS · ends ${clock(state.end)} · First habit`, { exact: true }).waitFor();
  assert.equal(await page.getByText('IN PROGRESS', { exact: true }).count(), 1);

  await page.getByRole('button', { name: 'Stop & count whole minutes ■' }).click();
  await statusNotice(page, 'Less than a minute, so nothing was counted.').waitFor();
  assert.deepEqual(await lastMutation(mutations, 2), { operation: { kind: 'stop_timer' } });
  const stopped = readStored(home, 'focus-timer.json');
  assert.equal(stopped.state, null);
  const session = stopped.sessions[String(state.start)];
  assert.deepEqual([session.type, session.task, session.creditedMinutes], ['focus', 'First habit', 0]);
  await page.getByText('READY WHEN YOU ARE', { exact: true }).waitFor();
  assert.equal(await page.getByRole('timer').count(), 0);
  await page.getByText('One thing at a time.', { exact: true }).waitFor();
  browser.assertClean();
});

test('focus without a task and a break: neither carries a task; a break stop shows the store’s text', async (t) => {
  const { home, browser, page, mutations } = await openDesktop(t, (_home, orvane) => wokeAnHourAgo(orvane));
  await openView(page, 'Focus');
  const link = page.getByRole('combobox', { name: 'Link a task' });
  assert.equal(await link.inputValue(), '');

  await page.getByRole('button', { name: '50 min ↗' }).click();
  assert.deepEqual(await lastMutation(mutations, 1), { operation: { kind: 'start_timer', timerType: 'focus', minutes: 50 } });
  await page.getByRole('timer', { name: 'Time remaining' }).waitFor();
  assert.deepEqual(Object.keys(readStored(home, 'focus-timer.json').state), ['type', 'minutes', 'start', 'end']);
  await page.getByRole('button', { name: 'Stop & count whole minutes ■' }).click();
  await statusNotice(page, 'Less than a minute, so nothing was counted.').waitFor();

  // A linked task stays behind when a break starts.
  await link.selectOption('First habit');
  await page.getByRole('button', { name: '5 min', exact: true }).click();
  assert.deepEqual(await lastMutation(mutations, 3), { operation: { kind: 'start_timer', timerType: 'break', minutes: 5 } });
  const timer = page.getByRole('timer', { name: 'Time remaining' });
  await timer.waitFor();
  const { state } = readStored(home, 'focus-timer.json');
  assert.deepEqual(state, { type: 'break', minutes: 5, start: state.start, end: state.start + 5 * MINUTE });
  await page.getByText(`BREAK · ends ${clock(state.end)}`, { exact: true }).waitFor();

  const answer = page.waitForResponse((response) => new URL(response.url()).pathname === '/ipc/mutate');
  await page.getByRole('button', { name: 'Stop break ■' }).click();
  const { message } = await (await answer).json();
  assert.ok(typeof message === 'string' && message !== '');
  await statusNotice(page, message).waitFor();
  assert.deepEqual(await lastMutation(mutations, 4), { operation: { kind: 'stop_timer' } });
  const stopped = readStored(home, 'focus-timer.json');
  assert.equal(stopped.sessions[String(state.start)].task, undefined);

  // A custom length starts a focus timer with the linked task.
  const custom = page.getByRole('spinbutton', { name: 'Custom focus minutes' });
  assert.equal(await custom.inputValue(), '25');
  await custom.fill('0');
  await page.getByRole('button', { name: 'Start →' }).click();
  await custom.fill('40');
  await page.getByRole('button', { name: 'Start →' }).click();
  assert.deepEqual(await lastMutation(mutations, 5), {
    operation: { kind: 'start_timer', timerType: 'focus', minutes: 40, task: 'First habit' },
  });
  await page.getByRole('timer', { name: 'Time remaining' }).waitFor();
  browser.assertClean();
});

test('a timer started minutes ago is credited its whole minutes on stop', async (t) => {
  const start = Date.now() - 3 * MINUTE - 5_000;
  const { home, browser, page } = await openDesktop(t, (h) =>
    seedTimer(h, { type: 'focus', minutes: 25, start, end: start + 25 * MINUTE }));
  await openView(page, 'Focus');
  await page.getByRole('timer', { name: 'Time remaining' }).waitFor();
  await page.getByRole('button', { name: 'Stop & count whole minutes ■' }).click();
  await statusNotice(page, 'Counted 3 whole minutes of focus.').waitFor();
  const ledger = readStored(home, 'focus-timer.json');
  assert.equal(ledger.sessions[String(start)].creditedMinutes, 3);
  assert.deepEqual(ledger.days[dateIn(start)], { count: 0, minutes: 3 });
  await page.getByText(/^Today 0 blocks · 3 min$/).waitFor();
  browser.assertClean();
});

test('a timer past its end shows 0:00', async (t) => {
  const start = Date.now() - MINUTE;
  const end = start + 25 * MINUTE;
  const { browser, page } = await openDesktop(t, (h) => seedTimer(h, { type: 'focus', minutes: 25, start, end }));
  // The page settles an ended timer by itself; hold that write so the ended display stays.
  await page.route('**/ipc/mutate', () => {});
  await openView(page, 'Focus');
  const timer = page.getByRole('timer', { name: 'Time remaining' });
  await timer.waitFor();
  await page.clock.setFixedTime(end + 90_000);
  await waitFor(async () => (await timer.textContent()) === '0:00', { what: 'the ended timer' });
  browser.assertClean();
});

test('a focus start in the no-phone time asks first; a break does not', async (t) => {
  // Woke fifteen and a half hours ago: bed is sixteen hours after the wake, half an hour away.
  const { browser, page, mutations } = await openDesktop(t, (_home, orvane) =>
    invoke(orvane, 'mutate', {
      operation: { kind: 'log_sleep', entry: 'wake', timestamp: Date.now() - 15.5 * 60 * MINUTE },
    }));
  await openView(page, 'Focus');
  await page.getByText(/^Room for ~1 blocks before bed ↗$/).waitFor();
  const dialog = page.getByRole('alertdialog');

  await page.getByRole('button', { name: '25 min ↗' }).click();
  await dialog.getByText('It is no-phone time. Start a focus session anyway?').waitFor();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(mutations.length, 0, 'a declined start sends nothing');

  await page.getByRole('button', { name: '25 min ↗' }).click();
  await dialog.getByRole('button', { name: 'Confirm' }).click();
  assert.deepEqual(await lastMutation(mutations, 1), { operation: { kind: 'start_timer', timerType: 'focus', minutes: 25 } });
  await page.getByRole('button', { name: 'Stop & count whole minutes ■' }).click();
  await lastMutation(mutations, 2);

  await page.getByRole('button', { name: '10 min', exact: true }).click();
  assert.deepEqual(await lastMutation(mutations, 3), { operation: { kind: 'start_timer', timerType: 'break', minutes: 10 } });
  assert.equal(await dialog.count(), 0);
  browser.assertClean();
});

test('sleep: log times with the form, see the plan, start, restart and stop it, then clear', async (t) => {
  const { home, browser, page, mutations } = await openDesktop(t);
  await openView(page, 'Sleep');
  const today = dateIn(Date.now());
  const yesterday = dateIn(Date.now() - 86_400_000 - 3_600_000);

  assert.equal(await page.getByText('No sleep entries yet.').count(), 1);
  await page.getByText('Log a wake time to calculate your starting schedule.').waitFor();
  const clear = page.getByRole('button', { name: 'Clear all sleep data…' });
  assert.equal(await clear.isDisabled(), true);

  const date = page.getByLabel('Date', { exact: true });
  const time = page.getByLabel('Time', { exact: true });
  assert.equal(await date.inputValue(), today);
  assert.equal(await date.getAttribute('max'), today);
  assert.equal(await time.inputValue(), '08:00');
  // Yesterday's wake and the bed of its evening: nothing here is in the future.
  await date.fill(yesterday);
  await time.fill('07:10');
  await page.getByRole('button', { name: 'Log wake' }).click();
  const wake = await lastMutation(mutations, 1);
  assert.deepEqual(Object.keys(wake.operation), ['kind', 'entry', 'timestamp']);
  assert.deepEqual([wake.operation.kind, wake.operation.entry], ['log_sleep', 'wake']);
  assert.ok(Number.isInteger(wake.operation.timestamp));
  assert.deepEqual([dateIn(wake.operation.timestamp), clock(wake.operation.timestamp)], [yesterday, '07:10']);
  await statusNotice(page, 'Saved.').waitFor();

  await time.fill('23:40');
  await page.getByRole('button', { name: 'Log bed' }).click();
  await lastMutation(mutations, 2);
  await page.getByText('Wake 07:10 · bed 23:40').waitFor();

  const stored = readStored(home, 'sleep-data.json');
  assert.deepEqual(stored, { wakes: { [yesterday]: 430 }, beds: { [yesterday]: 1420 }, plan: null });

  // Averages, adjustment and rows: 07:10 and 23:40 toward 08:00 and midnight.
  const plan = page.locator('section').filter({ has: page.getByRole('heading', { name: 'A gentler landing' }) });
  const planText = await plan.textContent();
  for (const part of [
    'Average wake07:10', 'Average bed23:40', 'Wake logs1', 'Bed logs1', 'Target wake08:00', 'Target bed00:00',
    'Adjustment needed', 'Wake 50m later · bed 20m later', '4 days at 15 min/day',
    'Night 1Bed 23:55 → wake 07:25', 'Night 4Bed 00:00 → wake 08:00',
  ]) {
    assert.ok(planText.includes(part), `the plan section shows ${part}`);
  }
  assert.deepEqual(await plan.getByRole('term').allInnerTexts(), [
    'Average wake', 'Average bed', 'Wake logs', 'Bed logs', 'Target wake', 'Target bed',
  ]);
  const logged = page.getByRole('listitem').filter({ hasText: /^\d{4}-\d\d-\d\dWake / });
  assert.deepEqual(await logged.allTextContents(), [`${yesterday}Wake 07:10 · bed 23:40`]);
  await page.getByText('1 DAYS', { exact: true }).waitFor();

  // Starting sends at once; restarting and stopping ask first.
  await page.getByRole('button', { name: 'Start plan today →' }).click();
  assert.deepEqual(await lastMutation(mutations, 3), { operation: { kind: 'start_plan' } });
  await page.getByText('▶ Night 1').waitFor();
  assert.deepEqual(readStored(home, 'sleep-data.json').plan, { start: today, wake: 430, bed: 1420 });
  await page.getByText(`Baseline ${today} · wake 07:10 / bed 23:40`).waitFor();

  const dialog = page.getByRole('alertdialog');
  await page.getByRole('button', { name: 'Restart from current averages →' }).click();
  await dialog.getByText('Restart the sleep plan from your current averages?').waitFor();
  await dialog.getByRole('button', { name: 'Confirm' }).click();
  assert.deepEqual(await lastMutation(mutations, 4), { operation: { kind: 'start_plan' } });
  await statusNotice(page, 'Saved.').waitFor();

  await page.getByRole('button', { name: 'Stop plan' }).click();
  await dialog.getByText('Stop the plan? Logged wake and bed times are kept.').waitFor();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(mutations.length, 4, 'a cancelled question sends nothing');
  await page.getByRole('button', { name: 'Stop plan' }).click();
  await dialog.getByRole('button', { name: 'Confirm' }).click();
  assert.deepEqual(await lastMutation(mutations, 5), { operation: { kind: 'stop_plan' } });
  await page.getByRole('button', { name: 'Start plan today →' }).waitFor();
  assert.equal(readStored(home, 'sleep-data.json').plan, null);

  await clear.click();
  await dialog
    .getByText('Permanently clear ALL wake logs, bed logs and the sleep plan? This cannot be undone.')
    .waitFor();
  await dialog.getByRole('button', { name: 'Confirm' }).click();
  assert.deepEqual(await lastMutation(mutations, 6), { operation: { kind: 'clear_sleep' } });
  await page.getByText('No sleep entries yet.').waitFor();
  assert.deepEqual(readStored(home, 'sleep-data.json'), { wakes: {}, beds: {}, plan: null });
  await waitFor(() => clear.isDisabled(), { what: 'nothing left to clear' });
  browser.assertClean();
});

test('the day card shows wake to bedtime as a progress bar', async (t) => {
  const { browser, page } = await openDesktop(t, (_home, orvane) => wokeAnHourAgo(orvane));
  await openView(page, 'Sleep');
  // The tag as written (the stylesheet sets tags in capitals).
  await waitFor(async () => /^AWAKE 1h( \d+m)?$/.test(await page.getByText(/^AWAKE /).textContent()), {
    what: 'the awake tag',
  });
  const bar = page.getByRole('progressbar', { name: 'Wake to bedtime' });
  await bar.waitFor();
  const value = Number(await bar.getAttribute('aria-valuenow'));
  assert.ok(Number.isInteger(value) && value >= 0 && value <= 100);
  assert.deepEqual([await bar.getAttribute('aria-valuemin'), await bar.getAttribute('aria-valuemax')], ['0', '100']);
  browser.assertClean();
});

test('the form’s date follows today across midnight until the user picks a day', async (t) => {
  const { browser, page } = await openDesktop(t, () => {}, PINNED_ZONE);
  // A fixed evening in winter time, then the minute after midnight.
  const evening = Date.parse('2026-01-14T23:59:00+01:00');
  await page.clock.setFixedTime(evening);
  await openView(page, 'Sleep');
  const date = page.getByLabel('Date', { exact: true });
  await waitFor(async () => (await date.inputValue()) === '2026-01-14', { what: 'the evening’s date' });

  await page.clock.setFixedTime(evening + 2 * MINUTE);
  await waitFor(async () => (await date.inputValue()) === '2026-01-15', { what: 'the date after midnight' });
  assert.equal(await date.getAttribute('max'), '2026-01-15');

  await date.fill('2026-01-12');
  await page.clock.setFixedTime(evening + 24 * 60 * MINUTE + 2 * MINUTE);
  await waitFor(async () => (await date.getAttribute('max')) === '2026-01-16', { what: 'the next midnight' });
  assert.equal(await date.inputValue(), '2026-01-12');
  browser.assertClean();
});

test('a held write and a broken data file disable every writing control of Focus and Sleep', async (t) => {
  const { home, browser, page, mutations } = await openDesktop(t, (_home, orvane) => wokeAnHourAgo(orvane));
  const button = (name) => page.getByRole('button', { name, exact: true });
  const sleepWriters = () =>
    ['Woke just now ↗', 'Going to bed ↗', 'Log wake', 'Log bed', 'Start plan today →', 'Clear all sleep data…'].map(button);
  const focusWriters = () => ['25 min ↗', '50 min ↗', '5 min', '10 min', '15 min', '30 min', 'Start →'].map(button);
  await openView(page, 'Sleep');
  for (const control of sleepWriters()) assert.equal(await control.isDisabled(), false);

  const held = [];
  await page.route('**/ipc/mutate', (route) => held.push(route));
  await button('Woke just now ↗').click();
  await waitFor(() => held.length === 1, { what: 'the held write' });
  for (const control of sleepWriters()) assert.equal(await control.isDisabled(), true);
  await button('Log wake').click({ force: true });
  assert.equal(mutations.length, 1);
  await held[0].continue();
  await statusNotice(page, 'Saved.').waitFor();
  await page.unroute('**/ipc/mutate');
  for (const control of sleepWriters()) await waitFor(async () => !(await control.isDisabled()), { what: 'enabled again' });

  writeFileSync(join(home.dataFolder, 'daily-log-Daily_Tasks.json'), '{"2026-01-01": ');
  await page.getByRole('alert').filter({ hasText: 'daily-log-Daily_Tasks.json' }).waitFor();
  for (const control of sleepWriters()) assert.equal(await control.isDisabled(), true);
  await openView(page, 'Focus');
  for (const control of focusWriters()) assert.equal(await control.isDisabled(), true);
  await button('25 min ↗').click({ force: true });
  assert.equal(mutations.length, 1);
  browser.assertClean();
});
