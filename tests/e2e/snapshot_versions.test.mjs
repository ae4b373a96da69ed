// Snapshot versions on the real binary. Clients that hold versions (the bridge script, run in
// Node) go through random sequences of the store's operations, outside edits of the data folder,
// conflict copies and saved preferences; after every step each answer is checked against a full
// answer fetched without the header: the same JSON, the same member order, and every part that
// did not change the very object the client held before.
//   ORVANE_PROPERTY_STEPS=20000 runs more steps; ORVANE_PROPERTY_SEED=N repeats a failed run.

import assert from 'node:assert/strict';
import { randomInt } from 'node:crypto';
import { readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { BASE_HEADER, DELTA_HEADER, ID_HEADER, loadBridge, orderedDifference } from './support/bridge_script.mjs';
import { makeHome, openOrvanePage, startOrvane, TOKEN, waitFor } from './support/orvane.mjs';
import { ZONE } from './support/zone.mjs';

const STEPS = Number(process.env.ORVANE_PROPERTY_STEPS || 7500);
const SEED = Number(process.env.ORVANE_PROPERTY_SEED || randomInt(2 ** 31));

// ---- Randomness that a seed repeats ----

function randomSource(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  const pick = (list) => list[Math.floor(next() * list.length)];
  return {
    int,
    pick,
    chance: (p) => next() < p,
    /** One of the table's names, by weight. */
    weighted(table) {
      let left = next() * Object.values(table).reduce((a, b) => a + b, 0);
      for (const [name, weight] of Object.entries(table)) {
        left -= weight;
        if (left < 0) return name;
      }
      return Object.keys(table)[0];
    },
  };
}

// Names that have tripped up objects as maps: inherited members and keys read as numbers.
const NAMES = ['Read', 'Walk', 'Stretch', 'Write', 'Café ☕', 'Plan', '__proto__', 'constructor', '10', '2'];

const today = () => new Intl.DateTimeFormat('en-CA', { timeZone: ZONE }).format(new Date());
function shiftDate(date, days) {
  const d = new Date(`${date}T12:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}
const clone = (value) => JSON.parse(JSON.stringify(value));
const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

// ---- The shell, its requests without the header, and clients that hold versions ----

async function startShell(t) {
  const home = makeHome();
  const server = { home, orvane: await startOrvane(home), runs: 1 };
  t.after(async () => {
    await server.orvane.stop();
    home.remove();
  });
  server.restart = async () => {
    await server.orvane.stop();
    server.orvane = await startOrvane(home);
    server.runs += 1;
  };
  return server;
}

/** A request as every other client sends it: no base, so the answer of old. */
async function plain(server, command, args = {}, headers = {}) {
  const response = await fetch(`${server.orvane.origin}/ipc/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Orvane-Token': TOKEN, ...headers },
    body: JSON.stringify(args),
  });
  return { status: response.status, headers: response.headers, text: await response.text() };
}

function versionHeaders(headers) {
  return [...headers.keys()].filter((name) => name === ID_HEADER.toLowerCase() || name === DELTA_HEADER.toLowerCase());
}

/** The full snapshot now; its answer carries no version headers. */
async function fullSnapshot(server) {
  const answer = await plain(server, 'get_snapshot');
  assert.equal(answer.status, 200, answer.text);
  assert.deepEqual(versionHeaders(answer.headers), [], 'a request without the header gets no version');
  return answer.text;
}

function makeClient(server, name) {
  const { bridge, exchanges } = loadBridge({
    token: TOKEN,
    fetch: (url, init) => fetch(new URL(url.pathname, server.orvane.origin), init),
  });
  return { name, bridge, exchanges, held: null, heldId: null, ofRun: 0 };
}

const snapshotOf = (answer) => (own(answer, 'snapshot') ? answer.snapshot : answer);

/** One call through a client: its answer, the snapshot it held before, the requests it made. */
async function ask(server, client, command, args) {
  const from = client.exchanges.length;
  const before = { held: client.held, heldId: client.heldId, ofRun: client.ofRun };
  let answer = null;
  let error = null;
  try {
    answer = await client.bridge.invoke(command, args);
  } catch (reason) {
    error = reason;
  }
  const exchanges = client.exchanges.slice(from);
  const last = exchanges.at(-1);
  if (error === null && last.id !== null) {
    client.held = snapshotOf(answer);
    client.heldId = last.id;
    client.ofRun = server.runs;
  }
  return { command, answer, error, exchanges, before };
}

// ---- What a rebuilt answer must be ----

// Where a patch may reach, as the format says; deeper values are replaced whole.
const BY_KEY = { '*': null };
const PLACES = {
  '*': null,
  dailyLog: BY_KEY,
  spaceLogs: { '*': BY_KEY },
  focus: { '*': null, sessions: BY_KEY, days: BY_KEY, baseline: BY_KEY },
  sleep: BY_KEY,
  spaces: BY_KEY,
  preferences: BY_KEY,
  settings: BY_KEY,
};

const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const bytes = (value) => Buffer.byteLength(JSON.stringify(value));
const innerPlace = (places, key) => (own(places, key) ? places[key] : places['*']);

/** The smallest patch turning `base` into `next`: a member is patched only where that is smaller. */
function smallestPatch(base, next, places) {
  const patch = {};
  const values = {};
  const patches = {};
  const put = (object, key, value) => Object.defineProperty(object, key, { value, enumerable: true, writable: true, configurable: true });
  if (Object.keys(base).join('\u0000') !== Object.keys(next).join('\u0000')) patch.k = Object.keys(next);
  for (const key of Object.keys(next)) {
    if (own(base, key) && JSON.stringify(base[key]) === JSON.stringify(next[key])) continue;
    const inner = innerPlace(places, key);
    if (own(base, key) && inner !== null && isRecord(base[key]) && isRecord(next[key])) {
      const nested = smallestPatch(base[key], next[key], inner);
      if (bytes(nested) < bytes(next[key])) {
        put(patches, key, nested);
        continue;
      }
    }
    put(values, key, next[key]);
  }
  if (Object.keys(values).length > 0) patch.v = values;
  if (Object.keys(patches).length > 0) patch.p = patches;
  return patch;
}

/**
 * Parts at patchable places that did not change yet are not `base`'s objects, and members
 * sent whole where patching them would have been smaller; `patch` is what the shell sent.
 */
function notKept(rebuilt, base, full, patch, places = PLACES, path = '$') {
  if (JSON.stringify(base) === JSON.stringify(full)) return rebuilt === base ? [] : [`${path} is not the held object`];
  const found = [];
  const sent = (member) => (own(patch, member) && isRecord(patch[member]) ? patch[member] : {});
  for (const key of Object.keys(full)) {
    if (!own(base, key) || typeof full[key] !== 'object' || full[key] === null) continue;
    const at = `${path}[${JSON.stringify(key)}]`;
    const inner = innerPlace(places, key);
    if (JSON.stringify(base[key]) === JSON.stringify(full[key])) {
      if (rebuilt[key] !== base[key]) found.push(`${at} is not the held object`);
    } else if (inner !== null && isRecord(base[key]) && isRecord(full[key])) {
      if (own(sent('p'), key)) {
        found.push(...notKept(rebuilt[key], base[key], full[key], sent('p')[key], inner, at));
      } else if (bytes(smallestPatch(base[key], full[key], inner)) < bytes(full[key])) {
        found.push(`${at} was sent whole; a patch is smaller`);
      }
    }
  }
  return found;
}

/** How many patches deep a patch reaches (a space's log in "spaceLogs" is 3). */
function patchDepth(patch) {
  const inner = isRecord(patch) && isRecord(patch.p) ? Object.values(patch.p) : [];
  return 1 + Math.max(0, ...inner.map(patchDepth));
}

/**
 * Checks one answer of a snapshot command against the full snapshot text. Answers a line per
 * fault; none when the answer is what a full answer would be.
 */
function faultsOf(outcome, fullText, server) {
  const { command, answer, error, exchanges, before } = outcome;
  if (error !== null) return [];
  const faults = [];
  const first = exchanges[0];
  const heldOfThisRun = before.held !== null && before.ofRun === server.runs;
  if (exchanges.length !== 1) {
    faults.push(`${command}: asked ${exchanges.length} times: ${JSON.stringify(exchanges)}`);
  }
  if (first.base !== (before.heldId ?? 'none')) faults.push(`${command}: named ${first.base}, held ${before.heldId}`);
  if (first.id === null) faults.push(`${command}: an opted-in answer without an id`);
  if (first.delta !== null && before.held === null) faults.push(`${command}: a delta against nothing`);
  if (first.delta !== null && !heldOfThisRun) faults.push(`${command}: a delta against an id of another run`);
  const snapshot = snapshotOf(answer);
  const full = JSON.parse(fullText);
  if (JSON.stringify(snapshot) !== JSON.stringify(full)) {
    faults.push(`${command}: rebuilt ${JSON.stringify(snapshot)}\n  full ${fullText}`);
  } else {
    const order = orderedDifference(snapshot, full);
    if (order !== '') faults.push(`${command}: ${order}`);
  }
  if (first.delta !== null && exchanges.length === 1 && faults.length === 0) {
    const body = JSON.parse(first.text);
    const patch = first.delta === 'snapshot' ? body.snapshot : body;
    for (const fault of notKept(snapshot, before.held, full, patch)) faults.push(`${command}: ${fault}`);
  }
  if (faults.length > 0) faults.push(`answer (${first.delta ?? 'full'}): ${first.text.slice(0, 1500)}`);
  return faults;
}

// ---- The steps ----

/** A random operation of the fourteen kinds, from what the snapshot holds. */
function randomOperation(r, snapshot) {
  const spaces = snapshot.spaces.spaces;
  const space = spaces.length > 0 && r.chance(0.35) ? r.pick(spaces) : null;
  const tasks = space === null ? snapshot.settings.habits.tasks : space.habits.tasks;
  const subtasks = space === null ? snapshot.spaces.main.subtasks : space.subtasks;
  const where = space === null ? {} : { space: space.id };
  const task = tasks.length > 0 && r.chance(0.9) ? r.pick(tasks) : r.pick(NAMES);
  const date = shiftDate(today(), -r.int(0, 20));
  const kind = r.weighted({
    set_task: 30, set_subtask: 8, rename_task: 3, archive_task: 2, start_timer: 5, stop_timer: 4,
    settle_timer: 2, log_sleep: 6, start_plan: 2, stop_plan: 2, clear_sleep: 1, save_spaces: 6,
    save_settings: 5, reset_starter: 0.3,
  });
  switch (kind) {
    case 'set_task':
      return { kind, date, task, done: r.chance(0.6), ...where };
    case 'set_subtask': {
      const withSubtasks = Object.keys(subtasks);
      const parent = withSubtasks.length > 0 && r.chance(0.8) ? r.pick(withSubtasks) : task;
      const listed = own(subtasks, parent) ? subtasks[parent] : [];
      const subtask = listed.length > 0 ? r.pick(listed) : r.pick(NAMES);
      return { kind, date, task: parent, subtask, done: r.chance(0.6), ...where };
    }
    case 'rename_task':
      return { kind, from: task, to: `${r.pick(NAMES)} ${r.int(1, 9)}`, ...where };
    case 'archive_task':
      return { kind, task, ...where };
    case 'start_timer': {
      const focus = r.chance(0.7);
      return {
        kind, timerType: focus ? 'focus' : 'break', minutes: r.pick(focus ? [1, 25] : [1, 5]),
        ...(focus && r.chance(0.5) ? { task } : {}), ...where,
      };
    }
    case 'log_sleep':
      return { kind, entry: r.chance(0.5) ? 'wake' : 'bed', timestamp: Date.now() - r.int(1, 72) * 3_600_000 };
    case 'save_spaces':
      return { kind, spaces: changedSpaces(r, snapshot) };
    case 'save_settings':
      return { kind, settings: changedSettings(r, snapshot.settings) };
    default:
      return { kind };
  }
}

function changedSpaces(r, snapshot) {
  const next = clone(snapshot.spaces);
  const change = r.weighted({ add: 3, remove: 1, rename: 2, task: 3, subtask: 3 });
  if (change === 'add' || next.spaces.length === 0) {
    const id = r.chance(0.2) ? r.pick(['__proto__', '10', 'constructor']) : `s${r.int(1, 99)}`;
    next.spaces.push({
      id, name: `Space ${id}`, color: '#ff9f43',
      habits: {
        title: `${id} tasks`, logId: `Space_${id.replace(/[^A-Za-z0-9]/g, '_')}`,
        startDate: shiftDate(today(), -30), endDate: '', tasks: ['First task'], archivedTasks: [], dayCompleteMin: 1,
      },
      subtasks: {}, countdowns: [],
    });
  } else if (change === 'remove') {
    next.spaces.splice(r.int(0, next.spaces.length - 1), 1);
  } else if (change === 'rename') {
    r.pick(next.spaces).name = `${r.pick(NAMES)} ${r.int(1, 9)}`;
  } else if (change === 'task') {
    const tasks = r.pick(next.spaces).habits.tasks;
    tasks.push(`${r.pick(NAMES)} ${r.int(1, 99)}`);
  } else {
    const space = r.chance(0.5) ? null : r.pick(next.spaces);
    const tasks = space === null ? snapshot.settings.habits.tasks : space.habits.tasks;
    const task = tasks.length > 0 && r.chance(0.8) ? r.pick(tasks) : r.pick(NAMES);
    const map = space === null ? next.main.subtasks : space.subtasks;
    Object.defineProperty(map, task, { value: ['one', r.pick(NAMES)], enumerable: true, writable: true, configurable: true });
  }
  return next;
}

function changedSettings(r, settings) {
  const next = clone(settings);
  const change = r.weighted({ title: 2, task: 3, colour: 1, threshold: 1 });
  if (change === 'title') next.countdown.title = `${r.pick(NAMES)} ${r.int(1, 9)}`;
  else if (change === 'task') next.habits.tasks.push(`${r.pick(NAMES)} ${r.int(1, 99)}`);
  else if (change === 'colour') next.appearance.green = r.pick(['#39d353', '#2ea043', '#56d364']);
  else {
    Object.defineProperty(next.habits.focusThresholds, r.pick(next.habits.tasks.concat(NAMES)), {
      value: r.int(1, 60), enumerable: true, writable: true, configurable: true,
    });
  }
  return next;
}

function changedPreferences(r, preferences) {
  const next = clone(preferences);
  const change = r.weighted({ theme: 2, tray: 2, feature: 3, setup: 1 });
  if (change === 'theme') next.themeMode = r.pick(['day', 'night', 'auto']);
  else if (change === 'tray') next.trayDisplay = r.pick(['auto', 'focusMinutes', 'bedtime', 'nextTask']);
  else if (change === 'feature') {
    const key = r.pick(['insights', 'exportHistory', 'commandPalette', 'roomBeforeEvent']);
    next.features[key].enabled = !next.features[key].enabled;
  } else next.setupDone = !next.setupDone;
  return next;
}

const pretty = (r, value) => (r.chance(0.5) ? JSON.stringify(value, null, 2) : JSON.stringify(value));

/** Writes one managed file from outside, as a sync service or another machine would. */
function outsideEdit(r, folder, snapshot) {
  const kind = r.weighted({ log: 5, spaceLog: 3, focus: 2, sleep: 2, settings: 1 });
  const date = shiftDate(today(), -r.int(0, 30));
  if (kind === 'log' || (kind === 'spaceLog' && snapshot.spaces.spaces.length > 0)) {
    const space = kind === 'log' ? null : r.pick(snapshot.spaces.spaces);
    const log = clone(space === null ? snapshot.dailyLog : snapshot.spaceLogs[space.id] ?? {});
    const tasks = space === null ? snapshot.settings.habits.tasks : space.habits.tasks;
    const dates = Object.keys(log);
    if (dates.length > 0 && r.chance(0.3)) delete log[r.pick(dates)];
    else log[date] = tasks.length > 0 ? [r.pick(tasks)] : [];
    const logId = space === null ? snapshot.settings.habits.logId : space.habits.logId;
    writeFileSync(join(folder, `daily-log-${logId}.json`), pretty(r, log));
    return `outside: daily-log-${logId}.json`;
  }
  if (kind === 'focus') {
    // Minutes no session accounts for belong to the baseline as well.
    const focus = clone(snapshot.focus);
    const count = r.int(1, 3);
    const minutes = r.int(1, 90);
    focus.baseline ??= {};
    for (const days of [focus.days, focus.baseline]) {
      const day = days[date] ?? { count: 0, minutes: 0 };
      days[date] = { count: day.count + count, minutes: day.minutes + minutes };
    }
    writeFileSync(join(folder, 'focus-timer.json'), pretty(r, focus));
    return 'outside: focus-timer.json';
  }
  if (kind === 'sleep') {
    const sleep = clone(snapshot.sleep);
    sleep.wakes[date] = r.int(300, 600);
    writeFileSync(join(folder, 'sleep-data.json'), pretty(r, sleep));
    return 'outside: sleep-data.json';
  }
  const settings = clone(snapshot.settings);
  settings.countdown.title = `Outside ${r.int(1, 99)}`;
  writeFileSync(join(folder, 'orvane-settings.json'), pretty(r, settings));
  return 'outside: orvane-settings.json';
}

/** A conflict copy appears beside a managed file, or one goes away from outside. */
function conflictCopy(r, folder, broken) {
  const names = readdirSync(folder).filter((name) => name.endsWith('.json') && !name.startsWith('.') && !broken.has(name));
  const copies = names.filter((name) => / \d+\.json$| \(\d+\)\.json$/.test(name));
  if (copies.length > 0 && r.chance(0.3)) {
    const copy = r.pick(copies);
    rmSync(join(folder, copy));
    return `outside: removed ${copy}`;
  }
  const managed = names.filter((name) => !copies.includes(name));
  if (managed.length === 0) return 'outside: no file to copy';
  const name = r.pick(managed);
  const copy = name.replace(/\.json$/, r.chance(0.5) ? ` ${r.int(2, 3)}.json` : ` (${r.int(1, 2)}).json`);
  writeFileSync(join(folder, copy), readFileSync(join(folder, name)));
  return `outside: ${copy}`;
}

// ---- The property ----

test('clients holding versions rebuild what a full answer gives, through random sequences', { timeout: 570_000 }, async (t) => {
  const r = randomSource(SEED);
  const server = await startShell(t);
  const folder = server.home.dataFolder;
  const clients = [makeClient(server, 'A'), makeClient(server, 'B'), makeClient(server, 'C')];
  const broken = new Map(); // file name -> its bytes before it was broken from outside
  const history = [];
  const counts = { steps: 0, sequences: 0, deltas: 0, nested: 0, empty: 0, full: 0, refused: 0 };
  const restartAt = Math.floor(STEPS / 2);
  const written = new Set(); // the operation kinds the store carried out

  const check = (outcome, fullText, what) => {
    if (outcome.error !== null) {
      // The shell refuses with its text; anything else is the bridge or the shell failing.
      if (typeof outcome.error !== 'string') throw new Error(`${what} (seed ${SEED}, step ${counts.steps}): ${outcome.error}`);
      counts.refused += 1;
      return;
    }
    const [exchange] = outcome.exchanges;
    if (exchange.delta === null) counts.full += 1;
    else if (snapshotOf(outcome.answer) === outcome.before.held) counts.empty += 1;
    else {
      counts.deltas += 1;
      const body = JSON.parse(exchange.text);
      if (patchDepth(exchange.delta === 'snapshot' ? body.snapshot : body) >= 3) counts.nested += 1;
    }
    const faults = faultsOf(outcome, fullText, server);
    if (faults.length > 0) {
      throw new Error(`${what} (seed ${SEED}, step ${counts.steps}):\n${faults.join('\n')}\nlast steps:\n${history.slice(-12).join('\n')}`);
    }
  };

  let fullText = await fullSnapshot(server); // the folder is seeded at the first read
  while (counts.steps < STEPS) {
    counts.sequences += 1;
    // Mostly the first client acts; the others fall behind, past what the shell keeps.
    const client = clients[r.weighted({ 0: 6, 1: 2, 2: 1 })];
    const length = r.int(1, 4);
    for (let i = 0; i < length && counts.steps < STEPS; i++) {
      counts.steps += 1;
      if (counts.steps === restartAt || r.chance(1 / 1500)) {
        await server.restart();
        history.push(`restart (run ${server.runs})`);
      }
      const snapshot = JSON.parse(fullText);
      const step = r.weighted({ write: 45, reload: 15, outside: 14, conflict: 5, resolve: 4, preferences: 5, broken: 2, repair: 4 });
      let outcome = null;
      if (step === 'write') {
        const operation = randomOperation(r, snapshot);
        history.push(`${client.name} mutate ${JSON.stringify(operation)}`);
        outcome = await ask(server, client, 'mutate', { operation });
        if (outcome.error === null) written.add(operation.kind);
      } else if (step === 'preferences') {
        const preferences = changedPreferences(r, snapshot.preferences);
        history.push(`${client.name} set_preferences`);
        outcome = await ask(server, client, 'set_preferences', { preferences });
      } else if (step === 'resolve' && snapshot.conflicts.length > 0) {
        const { file } = r.pick(snapshot.conflicts);
        const action = r.chance(0.5) ? 'merge' : 'discard';
        history.push(`${client.name} resolve_conflict ${file} ${action}`);
        outcome = await ask(server, client, 'resolve_conflict', { file, action });
      } else if (step === 'outside') {
        history.push(outsideEdit(r, folder, snapshot));
      } else if (step === 'conflict') {
        history.push(conflictCopy(r, folder, broken));
      } else if (step === 'broken' && broken.size === 0) {
        const name = r.pick(['focus-timer.json', 'sleep-data.json', `daily-log-${snapshot.settings.habits.logId}.json`]);
        broken.set(name, readFileSync(join(folder, name)));
        writeFileSync(join(folder, name), '{"broken": ');
        history.push(`outside: broke ${name}`);
      } else if (step === 'repair' && broken.size > 0) {
        for (const [name, bytes] of broken) writeFileSync(join(folder, name), bytes);
        history.push(`outside: repaired ${[...broken.keys()].join(', ')}`);
        broken.clear();
      } else {
        history.push(`${client.name} get_snapshot`);
        outcome = await ask(server, client, 'get_snapshot', {});
      }
      fullText = await fullSnapshot(server);
      if (outcome !== null) check(outcome, fullText, `${client.name} ${outcome.command}`);
      // The reload that follows every change: nothing changed since the answer, so the client
      // gets the very object it holds.
      const held = client.held;
      const heldOfThisRun = client.ofRun === server.runs;
      const reload = await ask(server, client, 'get_snapshot', {});
      check(reload, fullText, `${client.name} reload`);
      if (outcome !== null && outcome.error === null && heldOfThisRun && reload.answer !== held) {
        throw new Error(`seed ${SEED}, step ${counts.steps}: a reload that changed nothing is a new object\n${history.slice(-12).join('\n')}`);
      }
    }
  }
  t.diagnostic(`seed ${SEED}: ${JSON.stringify(counts)}`);
  // Not a vacuous run: most answers were patches, many changed something, some a space's day.
  assert.ok(counts.deltas > STEPS / 10, JSON.stringify(counts));
  assert.ok(counts.empty > STEPS / 2, JSON.stringify(counts));
  if (STEPS >= 1000) assert.ok(counts.nested > 0, JSON.stringify(counts));
  if (STEPS >= 5000) assert.equal(written.size, 14, `carried out: ${[...written].sort().join(', ')}`);
});

// ---- Ids, clients and patches one at a time ----

const idPattern = /^[0-9a-f]{16}-[1-9][0-9]*$/;

test('without the header an answer is as before; with "none" the same bytes and an id', async (t) => {
  const server = await startShell(t);
  const before = await plain(server, 'get_snapshot');
  const opted = await plain(server, 'get_snapshot', {}, { [BASE_HEADER]: 'none' });
  assert.deepEqual(versionHeaders(before.headers), []);
  assert.equal(opted.text, before.text);
  assert.match(opted.headers.get(ID_HEADER), idPattern);
  assert.equal(opted.headers.get(DELTA_HEADER), null);
  const others = (headers) => [...headers].filter(([name]) => name !== 'date' && name !== ID_HEADER.toLowerCase());
  assert.deepEqual(others(opted.headers), others(before.headers));
  const task = JSON.parse(before.text).settings.habits.tasks[0];
  const write = await plain(server, 'mutate', { operation: { kind: 'set_task', date: today(), task, done: true } });
  assert.equal(write.status, 200, write.text);
  assert.deepEqual(versionHeaders(write.headers), []);
  assert.equal(JSON.stringify(JSON.parse(write.text).snapshot), JSON.stringify(JSON.parse(await fullSnapshot(server))));
});

test('an id the shell does not hold gets the full answer and a new id, never an error', async (t) => {
  const server = await startShell(t);
  const first = await plain(server, 'get_snapshot', {}, { [BASE_HEADER]: 'none' });
  const id = first.headers.get(ID_HEADER);
  const run = id.slice(0, id.lastIndexOf('-'));
  const same = await plain(server, 'get_snapshot', {}, { [BASE_HEADER]: id });
  assert.deepEqual([same.text, same.headers.get(DELTA_HEADER), same.headers.get(ID_HEADER)], ['{}', 'root', id]);

  // Forty versions later the first one is no longer held; a recent one still is.
  const task = JSON.parse(first.text).settings.habits.tasks[0];
  const ids = [];
  for (let i = 0; i < 40; i++) {
    const operation = { kind: 'set_task', date: shiftDate(today(), -i), task, done: true };
    const write = await plain(server, 'mutate', { operation }, { [BASE_HEADER]: 'none' });
    assert.equal(write.status, 200, write.text);
    ids.push(write.headers.get(ID_HEADER));
  }
  assert.equal(new Set([id, ...ids]).size, 41, 'an id is never given twice');
  const fullText = await fullSnapshot(server);
  const recent = await plain(server, 'get_snapshot', {}, { [BASE_HEADER]: ids.at(-2) });
  assert.equal(recent.headers.get(DELTA_HEADER), 'root');

  const other = run === '0'.repeat(16) ? '1'.repeat(16) : '0'.repeat(16);
  const cases = [
    ['evicted', id],
    ['of another run', `${other}-1`],
    ['a number not given yet', `${run}-999999`],
    ['number zero', `${run}-0`],
    ['a number past 64 bits', `${run}-${'9'.repeat(30)}`],
    ['a negative number', `${run}--1`],
    ['a leading zero', `${run}-0${ids.at(-1).slice(run.length + 1)}`],
    ['the run alone', run],
    ['a number alone', ids.at(-1).slice(run.length + 1)],
    ['"None"', 'None'],
    ['two ids', `${ids.at(-1)}, ${ids.at(-1)}`],
    ['a long text', 'f'.repeat(600)],
    ['a byte outside ASCII', `${ids.at(-1)}\u00e9`],
  ];
  if (run.toUpperCase() !== run) cases.push(['capital hex digits', `${run.toUpperCase()}-1`]);
  // An empty value is no header at all to the HTTP reader: the answer of old, without an id.
  const empty = await plain(server, 'get_snapshot', {}, { [BASE_HEADER]: '' });
  assert.deepEqual([empty.status, empty.text, versionHeaders(empty.headers)], [200, fullText, []]);
  for (const [name, value] of cases) {
    const answer = await plain(server, 'get_snapshot', {}, { [BASE_HEADER]: value });
    assert.equal(answer.status, 200, `${name}: ${answer.text}`);
    assert.equal(answer.headers.get(DELTA_HEADER), null, name);
    assert.match(answer.headers.get(ID_HEADER) ?? '', idPattern, name);
    assert.equal(answer.text, fullText, name);
  }
  const write = await plain(server, 'mutate', { operation: { kind: 'stop_plan' } }, { [BASE_HEADER]: `${other}-1` });
  assert.equal(write.headers.get(DELTA_HEADER), null);
  assert.match(write.headers.get(ID_HEADER) ?? '', idPattern);
});

test('two clients holding different versions, then both from a previous run', async (t) => {
  const server = await startShell(t);
  const a = makeClient(server, 'A');
  const b = makeClient(server, 'B');
  const task = JSON.parse(await fullSnapshot(server)).settings.habits.tasks[0];
  const tick = (days) => plain(server, 'mutate', { operation: { kind: 'set_task', date: shiftDate(today(), -days), task, done: true } });
  await ask(server, a, 'get_snapshot', {});
  await tick(1);
  await ask(server, b, 'get_snapshot', {});
  await tick(2);
  assert.notEqual(a.heldId, b.heldId);
  const fullText = await fullSnapshot(server);
  for (const client of [a, b]) {
    const outcome = await ask(server, client, 'get_snapshot', {});
    assert.equal(outcome.exchanges[0].delta, 'root', client.name);
    assert.deepEqual(faultsOf(outcome, fullText, server), [], client.name);
  }

  const runBefore = a.heldId.slice(0, a.heldId.lastIndexOf('-'));
  await server.restart();
  await tick(3);
  const after = await fullSnapshot(server);
  for (const client of [a, b]) {
    const outcome = await ask(server, client, 'get_snapshot', {});
    assert.equal(outcome.exchanges.length, 1, client.name);
    assert.equal(outcome.exchanges[0].delta, null, `${client.name}: a full answer to an id of another run`);
    assert.notEqual(client.heldId.slice(0, client.heldId.lastIndexOf('-')), runBefore);
    assert.deepEqual(faultsOf(outcome, after, server), [], client.name);
    const again = await ask(server, client, 'get_snapshot', {});
    assert.equal(again.answer, outcome.answer, `${client.name}: the next reload is the same object`);
  }
});

test('clients asking at the same time each rebuild against their own version', async (t) => {
  const server = await startShell(t);
  const r = randomSource(SEED);
  const [task] = JSON.parse(await fullSnapshot(server)).settings.habits.tasks;
  // Each client ticks days of its own, so every answer it gets must show its own ticks.
  const clients = [0, 1, 2, 3].map((n) => ({
    ...makeClient(server, String(n)),
    days: Array.from({ length: 6 }, (_, i) => shiftDate(today(), -(n * 6 + i))),
    ticked: new Map(),
  }));
  const mine = (client, snapshot) => client.days.map((day) => (snapshot.dailyLog[day] ?? []).includes(task));
  const expected = (client) => client.days.map((day) => client.ticked.get(day) === true);
  await Promise.all(clients.map(async (client) => {
    for (let round = 0; round < 40; round++) {
      let outcome;
      if (r.chance(0.6)) {
        const day = r.pick(client.days);
        const done = r.chance(0.5);
        outcome = await ask(server, client, 'mutate', { operation: { kind: 'set_task', date: day, task, done } });
        if (outcome.error === null) client.ticked.set(day, done);
      } else {
        outcome = await ask(server, client, 'get_snapshot', {});
      }
      assert.equal(outcome.error, null, `client ${client.name}: ${outcome.error}`);
      assert.equal(outcome.exchanges.length, 1, `client ${client.name} asked again`);
      assert.deepEqual(mine(client, snapshotOf(outcome.answer)), expected(client), `client ${client.name}, round ${round}`);
    }
  }));
  const fullText = await fullSnapshot(server);
  for (const client of clients) {
    assert.deepEqual(faultsOf(await ask(server, client, 'get_snapshot', {}), fullText, server), [], client.name);
  }
});

test('a tick carries the one day it changes, not the log', async (t) => {
  const server = await startShell(t);
  const settings = JSON.parse(await fullSnapshot(server)).settings;
  const [first] = settings.habits.tasks;
  const tasks = [first, 'Walk'];
  await plain(server, 'mutate', { operation: { kind: 'save_settings', settings: { ...settings, habits: { ...settings.habits, tasks } } } });
  const spaces = JSON.parse(await fullSnapshot(server)).spaces;
  const space = {
    id: 'work', name: 'Work', color: '#ff9f43',
    habits: { title: 'Work tasks', logId: 'Space_work', startDate: shiftDate(today(), -90), endDate: '', tasks, archivedTasks: [], dayCompleteMin: 1 },
    subtasks: {}, countdowns: [],
  };
  await plain(server, 'mutate', { operation: { kind: 'save_spaces', spaces: { ...spaces, spaces: [space] } } });
  const log = {};
  for (let i = 60; i >= 1; i--) log[shiftDate(today(), -i)] = [first];
  for (const logId of [settings.habits.logId, 'Space_work']) {
    writeFileSync(join(server.home.dataFolder, `daily-log-${logId}.json`), JSON.stringify(log, null, 2));
  }
  const client = makeClient(server, 'A');
  await ask(server, client, 'get_snapshot', {});
  const day = shiftDate(today(), -5);
  const cases = [
    [{ kind: 'set_task', date: day, task: 'Walk', done: true }, { p: { dailyLog: { v: { [day]: [first, 'Walk'] } } } }],
    [{ kind: 'set_task', date: day, task: 'Walk', done: true, space: 'work' },
      { p: { spaceLogs: { p: { work: { v: { [day]: [first, 'Walk'] } } } } } }],
  ];
  for (const [operation, patch] of cases) {
    const outcome = await ask(server, client, 'mutate', { operation });
    assert.equal(outcome.error, null, String(outcome.error));
    const [exchange] = outcome.exchanges;
    assert.equal(exchange.delta, 'snapshot');
    assert.deepEqual(JSON.parse(exchange.text).snapshot, patch);
    assert.deepEqual(faultsOf(outcome, await fullSnapshot(server), server), []);
  }
  // A day the log did not have yet names the log's keys, and carries only that day.
  const outcome = await ask(server, client, 'mutate', { operation: { kind: 'set_task', date: today(), task: 'Walk', done: true } });
  const patch = JSON.parse(outcome.exchanges[0].text).snapshot;
  assert.deepEqual(Object.keys(patch), ['p']);
  assert.deepEqual(Object.keys(patch.p), ['dailyLog']);
  assert.deepEqual(patch.p.dailyLog.v, { [today()]: ['Walk'] });
  assert.equal(patch.p.dailyLog.p, undefined);
  assert.deepEqual(faultsOf(outcome, await fullSnapshot(server), server), []);
});

test('the page in Chromium opts in: a tick is answered with its day, the reloads after it with nothing', async (t) => {
  const exchanges = [];
  const record = async (response) => {
    const path = new URL(response.url()).pathname;
    if (!path.startsWith('/ipc/')) return;
    const exchange = {
      command: decodeURIComponent(path.slice('/ipc/'.length)),
      base: response.request().headers()[BASE_HEADER.toLowerCase()] ?? null,
      id: response.headers()[ID_HEADER.toLowerCase()] ?? null,
      delta: response.headers()[DELTA_HEADER.toLowerCase()] ?? null,
    };
    exchanges.push(exchange);
    exchange.text = await response.text();
  };
  // A month of history, so the day is a patch of the log rather than a new log.
  const seed = (home) => {
    const log = {};
    for (let i = 30; i >= 1; i--) log[shiftDate(today(), -i)] = ['First habit'];
    writeFileSync(join(home.dataFolder, 'daily-log-Daily_Tasks.json'), JSON.stringify(log, null, 2));
  };
  const { page, browser } = await openOrvanePage(t, {
    beforeBrowser: seed,
    beforePage: ({ page: opening }) => opening.on('response', record),
  });
  await page.getByRole('navigation', { name: 'Modules' }).getByRole('button', { name: /Habits/ }).click();
  await page.getByRole('group', { name: 'Habit history' }).waitFor();
  const day = await page.evaluate(() => new Intl.DateTimeFormat('en-CA').format(new Date()));
  await waitFor(() => exchanges.some((e) => e.command === 'get_snapshot' && e.id !== null), { what: 'a snapshot' });
  const box = page.getByRole('checkbox', { name: 'First habit' });
  await box.click();
  await waitFor(async () => (await box.isChecked()) === true, { what: 'the stored tick' });
  const written = exchanges.findIndex((e) => e.command === 'mutate');
  // The command's own announcement and the folder watch's each bring a reload.
  await waitFor(() => exchanges.slice(written).filter((e) => e.command === 'get_snapshot' && e.text !== undefined).length >= 1, {
    what: 'the reloads after the tick',
  });
  const write = exchanges[written];
  assert.equal(write.delta, 'snapshot');
  const patch = JSON.parse(write.text).snapshot;
  assert.deepEqual([Object.keys(patch), Object.keys(patch.p)], [['p'], ['dailyLog']]);
  assert.deepEqual(patch.p.dailyLog.v, { [day]: ['First habit'] });
  for (const reload of exchanges.slice(written + 1).filter((e) => e.command === 'get_snapshot' && e.text !== undefined)) {
    assert.deepEqual([reload.base, reload.id, reload.delta, reload.text], [write.id, write.id, 'root', '{}']);
  }
  assert.equal(exchanges[0].base, 'none');
  assert.ok(exchanges.every((e) => e.base !== null), 'every command names a base');
  browser.assertClean();
});
