// The shell's bridge script (src/bridge/bridge.js) run in Node: the page's `invoke` with a
// fetch of the test's choosing, every request and answer written down. Same realm as the test,
// so objects compare strictly and by identity.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';

import { REPO } from './policy.mjs';

const SOURCE = readFileSync(join(REPO, 'src', 'bridge', 'bridge.js'), 'utf8');

export const BASE_HEADER = 'X-Orvane-Snapshot-Base';
export const ID_HEADER = 'X-Orvane-Snapshot';
export const DELTA_HEADER = 'X-Orvane-Delta';

/**
 * A fresh copy of the script, as one page load. `fetch(url, init)` gets absolute addresses on
 * `origin`. `exchanges` lists each request: command, base sent, and once answered its status,
 * id, delta kind and body text.
 */
export function loadBridge({ fetch, origin = 'http://127.0.0.1:9', token = 'feed' }) {
  const window = {};
  const location = { hash: `#token=${token}` };
  const exchanges = [];
  const recorded = async (url, init) => {
    const address = new URL(url, origin);
    const exchange = {
      command: decodeURIComponent(address.pathname.replace(/^\/ipc\//, '')),
      base: new Headers(init?.headers).get(BASE_HEADER),
    };
    exchanges.push(exchange);
    const response = await fetch(address, init);
    exchange.status = response.status;
    exchange.id = response.headers.get(ID_HEADER);
    exchange.delta = response.headers.get(DELTA_HEADER);
    exchange.text = await response.clone().text();
    return response;
  };
  const run = vm.compileFunction(SOURCE, ['window', 'location', 'fetch'], { filename: 'bridge.js' });
  run(window, location, recorded);
  return { bridge: window.__ORVANE_BRIDGE__, exchanges };
}

/** Paths where a value differs, counting member order ("" when none): the first found. */
export function orderedDifference(actual, expected, path = '$') {
  if (Object.is(actual, expected)) return '';
  const kind = (v) => (Array.isArray(v) ? 'array' : v === null ? 'null' : typeof v);
  if (kind(actual) !== kind(expected)) return `${path}: ${kind(actual)} vs ${kind(expected)}`;
  if (kind(actual) !== 'object' && kind(actual) !== 'array') {
    return `${path}: ${JSON.stringify(actual)} vs ${JSON.stringify(expected)}`;
  }
  const keys = Object.keys(actual);
  const wanted = Object.keys(expected);
  if (keys.join('\u0000') !== wanted.join('\u0000')) {
    return `${path}: keys ${JSON.stringify(keys)} vs ${JSON.stringify(wanted)}`;
  }
  if (Object.getPrototypeOf(actual) !== Object.getPrototypeOf(expected)) return `${path}: prototype`;
  for (const key of keys) {
    const found = orderedDifference(actual[key], expected[key], `${path}[${JSON.stringify(key)}]`);
    if (found !== '') return found;
  }
  return '';
}
