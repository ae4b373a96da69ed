// The radar's outside world for the flows on the real binary: the real calendar store on a
// private session bus (calendar_store.py over tests/integration/eds_sandbox.py), a bare bus with
// or without a keyring daemon, the Google stand-in and the browser stand-in. Nothing here
// reaches the user's bus, calendars or keyring. Each piece is stopped by the test that started
// it; a test that dies closes the launcher's pipe, which stops the bus all the same.

import { execFile, spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';

import { BINARY } from './orvane.mjs';
import { REPO } from './policy.mjs';

const run = promisify(execFile);

// Debian's, with python3-gi and the calendar bindings.
const PYTHON = '/usr/bin/python3';
const LAUNCHER = join(REPO, 'tests', 'e2e', 'support', 'calendar_store.py');
const CALENDAR_EDIT = join(REPO, 'tests', 'tools', 'calendar_edit.py');
const GOOGLE_STANDIN = join(REPO, 'tests', 'standins', 'google_standin.py');
export const BROWSER_STANDIN = join(REPO, 'tests', 'standins', 'browser_standin.py');

// The client the Google stand-in accepts (tests/standins/google_standin.py).
export const GOOGLE_CLIENT_ID = '1234567890-standin.apps.googleusercontent.com';
export const GOOGLE_CLIENT_SECRET = 'GOCSPX-standin-secret';

const START_TIMEOUT = 60_000;
const STOP_TIMEOUT = 60_000;

/**
 * Why each piece cannot run here, or null: `eds` the calendar store (and Orvane's module for
 * it beside the binary), `keyring` the keyring daemon (and Orvane's keyring module), `bus` a
 * bare private bus.
 */
export const MISSING = (() => {
  const everything = (why) => ({ eds: why, keyring: why, bus: why });
  if (!existsSync(PYTHON)) return everything(`${PYTHON} is missing`);
  const probe = spawnSync(PYTHON, [LAUNCHER, 'check'], { encoding: 'utf8' });
  if (probe.status !== 0) return everything(`calendar_store.py check failed: ${probe.stderr}`);
  const found = JSON.parse(probe.stdout);
  const beside = (name) => existsSync(join(dirname(BINARY), name));
  return {
    eds: found.eds ?? (beside('orvane-calendar-eds.so') ? null : 'this build has no calendar module beside the binary'),
    keyring: found.keyring ?? (beside('orvane-secrets.so') ? null : 'this build has no keyring module beside the binary'),
    bus: found.bus,
  };
})();

/** Reads the first line of `stream`, or rejects once `child` exits or `timeoutMs` passed. */
function firstLine(child, stream, timeoutMs, what, stderr) {
  return new Promise((resolve, reject) => {
    let text = '';
    const done = (error, line) => {
      clearTimeout(timer);
      stream.off('data', onData);
      child.off('exit', onExit);
      if (error) reject(error);
      else resolve(line);
    };
    const onData = (chunk) => {
      text += chunk;
      const end = text.indexOf('\n');
      if (end >= 0) done(null, text.slice(0, end));
    };
    const onExit = (code) => done(new Error(`${what} exited with ${code} before it was ready: ${stderr()}`));
    const timer = setTimeout(() => done(new Error(`${what} was not ready within ${timeoutMs} ms: ${stderr()}`)), timeoutMs);
    stream.on('data', onData);
    child.on('exit', onExit);
  });
}

/** Ends `child` by closing its input; signals only if it does not leave by itself. */
async function closeAndWait(child, what, stderr) {
  if (child.exitCode !== null || child.signalCode !== null) return child.exitCode;
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  child.stdin.end();
  const term = setTimeout(() => child.kill('SIGTERM'), STOP_TIMEOUT);
  const kill = setTimeout(() => child.kill('SIGKILL'), STOP_TIMEOUT + 10_000);
  const code = await exited;
  clearTimeout(term);
  clearTimeout(kill);
  if (code !== 0) throw new Error(`${what} ended with ${code}: ${stderr()}`);
  return code;
}

/** Starts calendar_store.py with `request`; its handle once the bus is up. */
async function launch(request, what) {
  const child = spawn(PYTHON, [LAUNCHER, 'start'], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  child.stdout.setEncoding('utf8');
  child.stdin.write(`${JSON.stringify(request)}\n`);
  let answer;
  try {
    answer = JSON.parse(await firstLine(child, child.stdout, START_TIMEOUT, what, () => stderr));
  } catch (error) {
    await closeAndWait(child, what, () => stderr).catch(() => {});
    throw error;
  }
  const { env } = answer;
  return {
    address: answer.address,
    root: answer.root,
    /** The environment of a client of this bus (calendar_edit.py, secret-tool). */
    env,
    /**
     * What Orvane adds to its own private environment: this bus, its runtime folder and the
     * store's cache; Orvane's home, data and configuration stay its own.
     */
    orvaneEnv() {
      return {
        DBUS_SESSION_BUS_ADDRESS: answer.address,
        XDG_RUNTIME_DIR: env.XDG_RUNTIME_DIR,
        XDG_CACHE_HOME: env.XDG_CACHE_HOME,
        GSETTINGS_BACKEND: 'memory',
      };
    },
    stderr: () => stderr,
    /** Stops the bus and all it started; throws when something was left running. */
    stop: () => closeAndWait(child, what, () => stderr),
  };
}

/** An iCalendar time in UTC for the instant `ms`. */
export function icalUtc(ms) {
  return new Date(Math.floor(ms / 1000) * 1000).toISOString().replace(/[-:]/g, '').replace('.000', '');
}

/** A VEVENT (lines joined by \n) with `lines` after its summary. */
export function vevent(uid, summary, ...lines) {
  return ['BEGIN:VEVENT', `UID:${uid}`, 'DTSTAMP:20260101T000000Z', `SUMMARY:${summary}`, ...lines, 'END:VEVENT'].join('\n');
}

/** A VTODO (lines joined by \n) with `lines` after its summary. */
export function vtodo(uid, summary, ...lines) {
  return ['BEGIN:VTODO', `UID:${uid}`, 'DTSTAMP:20260101T000000Z', `SUMMARY:${summary}`, ...lines, 'END:VTODO'].join('\n');
}

/**
 * The real calendar store on a bus of its own, seeded before its first client. `sources`:
 * [{ uid, title, kind: 'calendar' | 'tasks', components: [vevent(...) | vtodo(...)] }].
 * `edit(...args)` runs tests/tools/calendar_edit.py against it and answers its JSON.
 */
export async function startCalendarStore({ sources = [] } = {}) {
  const store = await launch({ kind: 'eds', sources }, 'the calendar store');
  return {
    ...store,
    async edit(...args) {
      const { stdout } = await run(PYTHON, [CALENDAR_EDIT, ...args.map(String)], {
        env: store.env,
        timeout: 60_000,
      });
      return stdout.trim() === '' ? null : JSON.parse(stdout);
    },
  };
}

/** A private bus on which nothing can be started: with a keyring daemon when `keyring`. */
export function startBareBus({ keyring = false } = {}) {
  return launch({ kind: 'bus', keyring }, keyring ? 'the keyring bus' : 'the bare bus');
}

/**
 * The Google stand-in on loopback (its request log in `folder`). `env` points Orvane's five
 * Google addresses at it; `tell(cmd, fields)` steers it; `requests(route)` reads its log.
 */
export async function startGoogleStandin(folder) {
  const log = join(folder, 'google-requests.jsonl');
  const child = spawn(PYTHON, [GOOGLE_STANDIN, '--log', log], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  child.stdout.setEncoding('utf8');
  const lines = [];
  let waiting = null;
  let buffered = '';
  let ready;
  try {
    ready = await firstLine(child, child.stdout, START_TIMEOUT, 'the Google stand-in', () => stderr);
  } catch (error) {
    await closeAndWait(child, 'the Google stand-in', () => stderr).catch(() => {});
    throw error;
  }
  // Every later line answers one command.
  child.stdout.on('data', (chunk) => {
    buffered += chunk;
    for (let end = buffered.indexOf('\n'); end >= 0; end = buffered.indexOf('\n')) {
      lines.push(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
    }
    if (waiting !== null && lines.length > 0) waiting();
  });
  if (!ready.startsWith('ready ')) throw new Error(`the Google stand-in said ${ready}: ${stderr}`);
  const url = ready.split(' ')[1];
  const nextLine = () =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        waiting = null;
        reject(new Error(`the Google stand-in did not answer: ${stderr}`));
      }, 10_000);
      const take = () => {
        clearTimeout(timer);
        waiting = null;
        resolve(lines.shift());
      };
      if (lines.length > 0) take();
      else waiting = take;
    });
  const paths = { AUTH: '/auth', TOKEN: '/token', REVOKE: '/revoke', CALENDAR: '/calendar/v3', TASKS: '/tasks/v1' };
  return {
    url,
    env: Object.fromEntries(Object.entries(paths).map(([name, path]) => [`ORVANE_GOOGLE_${name}_URL`, url + path])),
    async tell(cmd, fields = {}) {
      child.stdin.write(`${JSON.stringify({ ...fields, cmd })}\n`);
      const answer = await nextLine();
      if (answer !== 'ok' && !answer.startsWith('{')) throw new Error(`the Google stand-in refused ${cmd}: ${answer}`);
      return answer === 'ok' ? answer : JSON.parse(answer);
    },
    /** The recorded requests, oldest first, of `route` when given. */
    requests(route) {
      if (!existsSync(log)) return [];
      const entries = readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
      return entries.filter((entry) => route === undefined || entry.route === route);
    },
    stop: () => closeAndWait(child, 'the Google stand-in', () => stderr),
  };
}

/** The variables that make the browser stand-in Orvane's URL opener, its record at `record`. */
export function browserStandinEnv(record) {
  return { ORVANE_URL_OPENER: BROWSER_STANDIN, BROWSER_STANDIN_RECORD: record };
}

/** The browser stand-in's record: its JSON lines, of `event` when given. */
export function browserRecords(record, event) {
  if (!existsSync(record)) return [];
  const entries = readFileSync(record, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  return entries.filter((entry) => event === undefined || entry.event === event);
}
