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

  async function invoke(name, args) {
    let response;
    try {
      response = await fetch('/ipc/' + encodeURIComponent(String(name)), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Orvane-Token': token },
        body: JSON.stringify(args === undefined || args === null ? {} : args),
        cache: 'no-store',
      });
    } catch (error) {
      throw error instanceof Error ? error : new Error(String(error));
    }
    if (response.status === 200) return response.json();
    throw await response.text();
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
