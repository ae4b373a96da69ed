// The page's one way to the shell. The shell inserts this script first in the entry page's
// head; the token comes from the address (#token=...), never from the served bytes.
(() => {
  'use strict';
  const found = /(?:^#|&)token=([^&]*)/.exec(location.hash);
  let token = '';
  try {
    token = found ? decodeURIComponent(found[1]) : '';
  } catch (_) {
    token = '';
  }
  const retryDelay = 1000;

  // Snapshot versions. Every request names the newest snapshot the page holds (or "none"), so
  // the shell may answer with only what changed since; what a patch leaves alone stays the same
  // object, which keeps the page's memos. A patch that does not apply never reaches the page:
  // the snapshot is asked for again in full.
  const baseHeader = 'X-Orvane-Snapshot-Base';
  const idHeader = 'X-Orvane-Snapshot';
  const deltaHeader = 'X-Orvane-Delta';
  const holdAtMost = 4;
  const held = []; // [id, snapshot], newest last

  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
  // A MutationResult carries its snapshot as a member; the other answers are the snapshot.
  const snapshotOf = (answer) =>
    isRecord(answer) && own(answer, 'snapshot') && isRecord(answer.snapshot) ? answer.snapshot : answer;

  function hold(id, snapshot, alone) {
    if (id === null || id === '' || !isRecord(snapshot)) return;
    // A full answer shares no objects with what was held before, which is never sent again.
    if (alone) held.length = 0;
    const at = held.findIndex((entry) => entry[0] === id);
    if (at >= 0) held.splice(at, 1);
    held.push([id, snapshot]);
    if (held.length > holdAtMost) held.shift();
  }

  function unreadable() {
    throw new TypeError('unreadable snapshot patch');
  }

  // Patch: {k: the keys in order (absent: the base's), v: key -> new value, p: key -> patch of
  // the base's member}; no member at all answers the base itself. Members are defined, not
  // assigned, so a key "__proto__" is an own member as JSON.parse makes it.
  function apply(base, patch) {
    if (!isRecord(base) || !isRecord(patch)) unreadable();
    const members = Object.keys(patch);
    if (members.length === 0) return base;
    for (const member of members) if (member !== 'k' && member !== 'v' && member !== 'p') unreadable();
    const keys = own(patch, 'k') ? patch.k : Object.keys(base);
    const values = own(patch, 'v') ? patch.v : {};
    const patches = own(patch, 'p') ? patch.p : {};
    if (!Array.isArray(keys) || !isRecord(values) || !isRecord(patches)) unreadable();
    const out = {};
    const seen = new Set();
    let used = 0;
    for (const key of keys) {
      if (typeof key !== 'string' || seen.has(key)) unreadable();
      seen.add(key);
      let value;
      if (own(values, key)) value = values[key];
      else if (!own(base, key)) unreadable();
      else if (own(patches, key)) value = apply(base[key], patches[key]);
      else value = base[key];
      if (own(values, key) || own(patches, key)) used += 1;
      Object.defineProperty(out, key, { value, writable: true, enumerable: true, configurable: true });
    }
    // A replacement or patch for a key the object does not keep means another base was meant.
    if (used !== Object.keys(values).length + Object.keys(patches).length) unreadable();
    return out;
  }

  function ask(command, body, base) {
    return fetch('/ipc/' + encodeURIComponent(command), {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json',
        'X-Orvane-Token': token,
        [baseHeader]: base === null ? 'none' : base[0],
      },
      body,
      cache: 'no-store',
    });
  }

  async function invoke(name, args) {
    const command = String(name);
    const body = JSON.stringify(args === undefined || args === null ? {} : args);
    const base = held.length > 0 ? held[held.length - 1] : null;
    let response;
    try {
      response = await ask(command, body, base);
    } catch (error) {
      throw error instanceof Error ? error : new Error(String(error));
    }
    if (response.status !== 200) throw await response.text();
    const id = response.headers.get(idHeader);
    const kind = response.headers.get(deltaHeader);
    if (kind === null) {
      const answer = await response.json();
      hold(id, snapshotOf(answer), true);
      return answer;
    }
    let answer;
    try {
      answer = await response.json();
      if (base === null) unreadable();
      if (kind === 'root') {
        const snapshot = apply(base[1], answer);
        hold(id, snapshot, false);
        return snapshot;
      }
      if (kind === 'snapshot' && isRecord(answer) && own(answer, 'snapshot')) {
        const snapshot = apply(base[1], answer.snapshot);
        hold(id, snapshot, false);
        answer.snapshot = snapshot;
        return answer;
      }
      unreadable();
    } catch (_) {
      // Asked again in full, once. A write is never sent twice: its answer takes the snapshot
      // as it is now, which the next reload would show anyway.
    }
    const again = await ask('get_snapshot', '{}', null);
    if (again.status !== 200) throw await again.text();
    if (again.headers.get(deltaHeader) !== null) unreadable();
    const snapshot = await again.json();
    hold(again.headers.get(idHeader), snapshot, true);
    if (command === 'get_snapshot' || kind === 'root') return snapshot;
    if (kind === 'snapshot' && isRecord(answer) && own(answer, 'snapshot')) {
      answer.snapshot = snapshot;
      return answer;
    }
    return unreadable();
  }

  // One event stream serves every listener. It is read with fetch because EventSource cannot
  // send the token header.
  const listeners = new Map();
  let stream = null;

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  function deliver(frame) {
    let name = 'message';
    const data = [];
    for (const line of frame.split('\n')) {
      if (line === '' || line.startsWith(':')) continue;
      const colon = line.indexOf(':');
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? '' : line.slice(colon + 1);
      if (value.startsWith(' ')) value = value.slice(1);
      if (field === 'event') name = value;
      else if (field === 'data') data.push(value);
    }
    const callbacks = listeners.get(name);
    if (!callbacks || data.length === 0) return;
    let payload;
    try {
      payload = JSON.parse(data.join('\n'));
    } catch (_) {
      return;
    }
    for (const callback of [...callbacks]) {
      try {
        callback({ event: name, payload });
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  }

  function start() {
    const controller = new AbortController();
    let markOpen;
    const opened = new Promise((resolve) => {
      markOpen = resolve;
    });
    stream = { controller, opened };
    (async () => {
      while (!controller.signal.aborted) {
        try {
          const response = await fetch('/events', {
            headers: { 'X-Orvane-Token': token },
            cache: 'no-store',
            signal: controller.signal,
          });
          if (response.status !== 200 || !response.body) throw new Error('no event stream');
          markOpen();
          const reader = response.body.getReader();
          const decoder = new TextDecoder();
          let buffer = '';
          for (;;) {
            const { value, done } = await reader.read();
            if (done) break;
            buffer += decoder.decode(value, { stream: true });
            let end;
            while ((end = buffer.indexOf('\n\n')) >= 0) {
              deliver(buffer.slice(0, end));
              buffer = buffer.slice(end + 2);
            }
          }
        } catch (_) {
          // Not reachable now: listen() still resolves, and the stream tries again.
          markOpen();
        }
        if (!controller.signal.aborted) await sleep(retryDelay);
      }
    })();
    return opened;
  }

  async function listen(name, callback) {
    if (typeof callback !== 'function') throw new TypeError('listen needs a callback');
    const key = String(name);
    let callbacks = listeners.get(key);
    if (!callbacks) {
      callbacks = new Set();
      listeners.set(key, callbacks);
    }
    const entry = (event) => callback(event);
    callbacks.add(entry);
    await (stream ? stream.opened : start());
    let listening = true;
    return () => {
      if (!listening) return;
      listening = false;
      callbacks.delete(entry);
      if (callbacks.size === 0 && listeners.get(key) === callbacks) listeners.delete(key);
      if (listeners.size === 0 && stream) {
        stream.controller.abort();
        stream = null;
      }
    };
  }

  window.__ORVANE_DESKTOP__ = true;
  window.__ORVANE_BRIDGE__ = Object.freeze({ invoke, listen });
})();
