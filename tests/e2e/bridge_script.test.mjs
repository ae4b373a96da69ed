// The bridge script's snapshot versions against a scripted shell: the base it names, the
// patches it rebuilds (same object as a full answer, parts left alone kept), and the one full
// request it falls back to when a patch does not apply.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { loadBridge, orderedDifference } from './support/bridge_script.mjs';

/** A shell whose every answer the test gives; `answer` may be a function of the request. */
function scriptedShell(answers) {
  const requests = [];
  const fetch = async (url, init) => {
    const request = {
      command: decodeURIComponent(url.pathname.slice('/ipc/'.length)),
      base: new Headers(init.headers).get('X-Orvane-Snapshot-Base'),
      body: init.body,
    };
    requests.push(request);
    const next = answers.shift();
    if (next === undefined) throw new Error(`no answer scripted for ${request.command}`);
    const reply = await (typeof next === 'function' ? next(request) : next);
    const headers = { 'Content-Type': 'application/json' };
    if (reply.id !== undefined) headers['X-Orvane-Snapshot'] = reply.id;
    if (reply.delta !== undefined) headers['X-Orvane-Delta'] = reply.delta;
    return new Response(reply.text ?? JSON.stringify(reply.body), { status: reply.status ?? 200, headers });
  };
  return { ...loadBridge({ fetch }), requests };
}

/** A script that first answers `base` in full as "r-1". */
async function holding(baseText, answers) {
  const shell = scriptedShell([{ text: baseText, id: 'r-1' }, ...answers]);
  const base = await shell.bridge.invoke('get_snapshot', {});
  return { shell, base };
}

const at = (value, path) => path.reduce((object, key) => object[key], value);

function assertSameAnswer(actual, expectedText) {
  assert.equal(JSON.stringify(actual), JSON.stringify(JSON.parse(expectedText)));
  assert.equal(orderedDifference(actual, JSON.parse(expectedText)), '');
}

const SNAPSHOT = JSON.stringify({
  settings: { schemaVersion: 1, habits: { tasks: ['Read'] } },
  dailyLog: { '2024-01-01': ['Read'], '2024-01-02': ['Read', 'Walk'] },
  focus: { state: null, days: { '2024-01-01': { count: 1, minutes: 25 } }, sessions: { 1704100000000: { minutes: 25 } } },
  spaceLogs: { s1: { '2024-01-01': ['a'] }, s2: { '2024-01-01': ['b'] } },
  issues: [],
});

describe('a patch rebuilds the full answer', () => {
  const cases = [
    {
      name: 'a replaced member',
      base: '{"a":{"x":1},"b":[1],"c":"t"}',
      patch: '{"v":{"b":[2]}}',
      full: '{"a":{"x":1},"b":[2],"c":"t"}',
      kept: [['a']],
    },
    {
      name: 'a member added at the end and one in the middle',
      base: '{"a":{"x":1},"b":[1],"c":"t"}',
      patch: '{"k":["a","n","b","c","z"],"v":{"n":null,"z":{"y":[]}}}',
      full: '{"a":{"x":1},"n":null,"b":[1],"c":"t","z":{"y":[]}}',
      kept: [['a'], ['b']],
    },
    {
      name: 'a removed member',
      base: '{"a":{"x":1},"b":[1],"c":"t"}',
      patch: '{"k":["a","c"]}',
      full: '{"a":{"x":1},"c":"t"}',
      kept: [['a']],
    },
    {
      name: 'reordered members',
      base: '{"a":{"x":1},"b":[1],"c":{}}',
      patch: '{"k":["c","a","b"]}',
      full: '{"c":{},"a":{"x":1},"b":[1]}',
      kept: [['a'], ['b'], ['c']],
    },
    {
      name: 'a day added to one space log, nested two deep',
      base: SNAPSHOT,
      patch: '{"p":{"spaceLogs":{"p":{"s1":{"k":["2024-01-01","2024-01-03"],"v":{"2024-01-03":["c"]}}}}}}',
      full: SNAPSHOT.replace('"s1":{"2024-01-01":["a"]}', '"s1":{"2024-01-01":["a"],"2024-01-03":["c"]}'),
      kept: [['settings'], ['dailyLog'], ['focus'], ['spaceLogs', 's2'], ['spaceLogs', 's1', '2024-01-01'], ['issues']],
    },
    {
      name: 'a day replaced and a session removed in one answer',
      base: SNAPSHOT,
      patch: '{"p":{"dailyLog":{"v":{"2024-01-02":["Walk"]}},"focus":{"p":{"sessions":{"k":[]}}}}}',
      full: SNAPSHOT.replace('["Read","Walk"]', '["Walk"]').replace('{"1704100000000":{"minutes":25}}', '{}'),
      kept: [['settings'], ['dailyLog', '2024-01-01'], ['focus', 'days'], ['spaceLogs']],
    },
    {
      name: 'an empty nested patch keeps that member',
      base: '{"a":{"x":1},"b":{"y":2}}',
      patch: '{"p":{"a":{}},"v":{"b":{"y":3}}}',
      full: '{"a":{"x":1},"b":{"y":3}}',
      kept: [['a']],
    },
    {
      name: 'a "__proto__" member added',
      base: '{"a":1}',
      patch: '{"k":["a","__proto__"],"v":{"__proto__":{"x":1}}}',
      full: '{"a":1,"__proto__":{"x":1}}',
      kept: [],
    },
    {
      name: 'a "__proto__" member kept and one patched inside',
      base: '{"__proto__":[1],"b":{"__proto__":{"x":1},"y":2}}',
      patch: '{"p":{"b":{"p":{"__proto__":{"v":{"x":5}}}}}}',
      full: '{"__proto__":[1],"b":{"__proto__":{"x":5},"y":2}}',
      kept: [['__proto__']],
    },
    {
      name: 'members named like those of every object',
      base: '{"hasOwnProperty":1,"constructor":{"a":1},"toString":"t"}',
      patch: '{"k":["constructor","hasOwnProperty","valueOf"],"v":{"hasOwnProperty":2,"valueOf":[]}}',
      full: '{"constructor":{"a":1},"hasOwnProperty":2,"valueOf":[]}',
      kept: [['constructor']],
    },
    {
      name: 'keys that read as numbers come first, as JSON.parse orders them',
      base: '{"b":1,"10":{"x":1}}',
      patch: '{"k":["b","10","2"],"v":{"2":3}}',
      full: '{"b":1,"10":{"x":1},"2":3}',
      kept: [['10']],
    },
  ];
  for (const { name, base: baseText, patch, full, kept } of cases) {
    test(name, async () => {
      const { shell, base } = await holding(baseText, [{ text: patch, id: 'r-2', delta: 'root' }]);
      const answer = await shell.bridge.invoke('get_snapshot', {});
      assertSameAnswer(answer, full);
      assert.notEqual(answer, base);
      for (const path of kept) assert.equal(at(answer, path), at(base, path), `kept ${path.join('.')}`);
      assert.equal(Object.getPrototypeOf(answer), Object.prototype);
      assert.deepEqual(shell.requests.map((r) => r.base), ['none', 'r-1']);
    });
  }

  test('an empty patch answers the base object itself, in a write too', async () => {
    const { shell, base } = await holding(SNAPSHOT, [
      { text: '{}', id: 'r-1', delta: 'root' },
      { text: '{"snapshot":{},"message":"Nothing to do."}', id: 'r-1', delta: 'snapshot' },
    ]);
    assert.equal(await shell.bridge.invoke('get_snapshot', {}), base);
    const written = await shell.bridge.invoke('mutate', { operation: { kind: 'stop_plan' } });
    assert.equal(written.snapshot, base);
    assert.deepEqual(Object.keys(written), ['snapshot', 'message']);
  });

  test("a write's patched snapshot keeps the answer's other members in order", async () => {
    const { shell, base } = await holding(SNAPSHOT, [
      { text: '{"snapshot":{"p":{"focus":{"v":{"state":null}}}},"creditedMinutes":0}', id: 'r-2', delta: 'snapshot' },
      { text: '{"p":{"dailyLog":{"k":[]}}}', id: 'r-3', delta: 'root' },
    ]);
    const written = await shell.bridge.invoke('mutate', { operation: { kind: 'stop_timer' } });
    assertSameAnswer(written, `{"snapshot":${SNAPSHOT},"creditedMinutes":0}`);
    assert.equal(written.snapshot.dailyLog, base.dailyLog);
    // The write's snapshot is the base of what follows.
    const next = await shell.bridge.invoke('get_snapshot', {});
    assert.equal(next.settings, written.snapshot.settings);
    assert.deepEqual(next.dailyLog, {});
    assert.deepEqual(shell.requests.map((r) => r.base), ['none', 'r-1', 'r-2']);
  });
});

describe('which snapshot a request names', () => {
  test('"none" until an answer names one, then the newest', async () => {
    const shell = scriptedShell([
      { text: SNAPSHOT },
      { text: SNAPSHOT, id: 'r-1' },
      { text: '{"ok":true}' },
      { text: `{"snapshot":${SNAPSHOT}}`, id: 'r-2' },
      { status: 422, text: 'Task not found' },
      { text: '{}', id: 'r-2', delta: 'root' },
    ]);
    const first = await shell.bridge.invoke('get_snapshot', {});
    assertSameAnswer(first, SNAPSHOT);
    await shell.bridge.invoke('get_snapshot', {});
    await shell.bridge.invoke('export_history', {});
    const written = await shell.bridge.invoke('mutate', { operation: { kind: 'stop_plan' } });
    await assert.rejects(shell.bridge.invoke('mutate', { operation: { kind: 'archive_task', task: 'x' } }),
      (reason) => reason === 'Task not found');
    assert.equal(await shell.bridge.invoke('get_snapshot', {}), written.snapshot);
    assert.deepEqual(shell.requests.map((r) => r.base), ['none', 'none', 'r-1', 'r-1', 'r-2', 'r-2']);
  });

  test('two requests in flight rebuild each against the snapshot it named', async () => {
    let releaseFirst;
    const firstHeld = new Promise((resolve) => {
      releaseFirst = resolve;
    });
    const { shell, base } = await holding(SNAPSHOT, [
      () => firstHeld.then(() => ({ text: '{"p":{"dailyLog":{"v":{"2024-01-01":["Walk"]}}}}', id: 'r-3', delta: 'root' })),
      { text: '{"v":{"issues":[{"file":"x.json","message":"m"}]}}', id: 'r-2', delta: 'root' },
      { text: '{"p":{"dailyLog":{"k":[]}}}', id: 'r-4', delta: 'root' },
    ]);
    const slow = shell.bridge.invoke('get_snapshot', {});
    const second = await shell.bridge.invoke('get_snapshot', {});
    const third = shell.bridge.invoke('get_snapshot', {});
    const thirdAnswer = await third;
    releaseFirst();
    const slowAnswer = await slow;
    assert.deepEqual(shell.requests.map((r) => r.base), ['none', 'r-1', 'r-1', 'r-2']);
    assertSameAnswer(slowAnswer, SNAPSHOT.replace('"2024-01-01":["Read"],"2024-01-02"', '"2024-01-01":["Walk"],"2024-01-02"'));
    assert.equal(slowAnswer.issues, base.issues);
    assert.equal(slowAnswer.spaceLogs, base.spaceLogs);
    assert.equal(thirdAnswer.issues, second.issues);
    assert.deepEqual(thirdAnswer.dailyLog, {});
    assert.equal(thirdAnswer.focus, base.focus);
  });
});

describe('a patch that does not apply is never answered', () => {
  const FRESH = SNAPSHOT.replace('"Read","Walk"', '"Walk","Read"');
  const base = '{"a":{"x":1},"b":[1],"c":"t"}';
  const cases = [
    ['an array', '[]'],
    ['null', 'null'],
    ['a number', '3'],
    ['a text that is not JSON', 'patch'],
    ['an unknown member', '{"q":{}}'],
    ['keys that are not a list', '{"k":"a"}'],
    ['a key that is not a text', '{"k":[1]}'],
    ['a key listed twice', '{"k":["a","a"]}'],
    ['a kept key the base lacks', '{"k":["a","z"]}'],
    ['a kept key only every object has', '{"k":["a","constructor"]}'],
    ['a value for a key not kept', '{"v":{"z":1}}'],
    ['values that are a list', '{"v":[1]}'],
    ['a value and a patch for one key', '{"v":{"a":1},"p":{"a":{}}}'],
    ['a patch of a text', '{"p":{"c":{"v":{}}}}'],
    ['a patch of a list', '{"p":{"b":{"k":[]}}}'],
    ['a patch of a member the base lacks', '{"p":{"z":{}}}'],
    ['a nested patch keeping a key the member lacks', '{"p":{"a":{"k":["zz"]}}}'],
  ];
  for (const [name, patch] of cases) {
    test(`${name}: asked again once without a base`, async () => {
      const { shell } = await holding(base, [
        { text: patch, id: 'r-2', delta: 'root' },
        { text: FRESH, id: 'r-3' },
        { text: '{}', id: 'r-3', delta: 'root' },
      ]);
      const answer = await shell.bridge.invoke('get_snapshot', {});
      assertSameAnswer(answer, FRESH);
      assert.equal(await shell.bridge.invoke('get_snapshot', {}), answer);
      assert.deepEqual(shell.requests.map((r) => [r.command, r.base]), [
        ['get_snapshot', 'none'], ['get_snapshot', 'r-1'], ['get_snapshot', 'none'], ['get_snapshot', 'r-3'],
      ]);
    });
  }

  test('a delta kind it does not know, or a delta against nothing', async () => {
    const { shell } = await holding(base, [
      { text: '{}', id: 'r-2', delta: 'leaf' },
      { text: FRESH, id: 'r-3' },
    ]);
    assertSameAnswer(await shell.bridge.invoke('get_snapshot', {}), FRESH);
    const fresh = scriptedShell([{ text: '{}', id: 'r-1', delta: 'root' }, { text: FRESH, id: 'r-2' }]);
    assertSameAnswer(await fresh.bridge.invoke('get_snapshot', {}), FRESH);
    assert.deepEqual(fresh.requests.map((r) => r.base), ['none', 'none']);
  });

  test('a write is sent once; its answer takes the snapshot asked for afterwards', async () => {
    const { shell } = await holding(base, [
      { text: '{"snapshot":{"k":["gone"]},"creditedMinutes":5,"message":"m"}', id: 'r-2', delta: 'snapshot' },
      { text: FRESH, id: 'r-3' },
      { text: '{"p":{"focus":{"p":{"state":{}}}}}', id: 'r-4', delta: 'root' },
      { text: FRESH, id: 'r-5' },
    ]);
    const written = await shell.bridge.invoke('mutate', { operation: { kind: 'stop_timer' } });
    assertSameAnswer(written, `{"snapshot":${FRESH},"creditedMinutes":5,"message":"m"}`);
    const saved = await shell.bridge.invoke('set_preferences', { preferences: {} });
    assertSameAnswer(saved, FRESH);
    assert.deepEqual(shell.requests.map((r) => [r.command, r.base]), [
      ['get_snapshot', 'none'], ['mutate', 'r-1'], ['get_snapshot', 'none'],
      ['set_preferences', 'r-3'], ['get_snapshot', 'none'],
    ]);
  });

  test('when the full answer fails too, the call fails and nothing more is asked', async () => {
    const { shell } = await holding(base, [
      { text: '{"k":[7]}', id: 'r-2', delta: 'root' },
      { text: '{}', id: 'r-3', delta: 'root' },
    ]);
    await assert.rejects(shell.bridge.invoke('get_snapshot', {}), TypeError);
    const refused = await holding(base, [
      { text: '{"k":[7]}', id: 'r-2', delta: 'root' },
      { status: 422, text: 'Data folder does not exist' },
    ]);
    await assert.rejects(refused.shell.bridge.invoke('get_snapshot', {}), (reason) => reason === 'Data folder does not exist');
    assert.equal(shell.requests.length, 3);
    assert.equal(refused.shell.requests.length, 3);
  });
});
