import { expect, test } from 'vitest';

import { pageBackend } from '../../src/backend/page';
import { SampleBackend } from '../../src/logic/sample_backend';
import { FakeBridge } from './fake_bridge';

const NOW = new Date(2026, 3, 24, 10, 0).getTime();

test('without a bridge the page runs on the demo and sends nothing', async () => {
  const page = pageBackend(() => NOW, null);
  expect(page.demo).toBe(true);
  expect(page.client).toBeInstanceOf(SampleBackend);
  expect(page.updater.supported).toBe(false);
  expect((await page.client.snapshot()).preferences.dataFolder).toBe('Browser memory · resets on reload');
  await expect(page.commands.awayStatus()).resolves.toBeNull();
});

test('with a bridge every client goes through it', async () => {
  const bridge = new FakeBridge();
  const page = pageBackend(() => NOW, bridge);
  expect(page.demo).toBe(false);
  expect(page.updater.supported).toBe(true);
  await page.client.snapshot();
  await page.commands.awayStatus();
  expect(bridge.calls.map((c) => c.command)).toEqual(['get_snapshot', 'away_status']);
});
