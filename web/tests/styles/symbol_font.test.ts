import { afterEach, expect, test, vi } from 'vitest';

import { SYMBOL_FAMILY, SYMBOL_SAMPLE, symbolFontLoaded } from '../../src/styles/symbol_font';

afterEach(() => {
  vi.useRealTimers();
});

// The page waits for the font, never on it: a load that fails or hangs still lets it mount.
test.each([
  ['loads', () => Promise.resolve([]), 0],
  ['fails', () => Promise.reject(new Error('bad font')), 0],
  ['hangs', () => new Promise<never>(() => {}), 1000],
])('resolves when the font %s', async (_outcome, load, waitedMs) => {
  vi.useFakeTimers();
  const fonts = { load: vi.fn(load) };
  let done = false;
  void symbolFontLoaded(fonts as unknown as FontFaceSet, 1000).then(() => {
    done = true;
  });
  await vi.advanceTimersByTimeAsync(waitedMs === 0 ? 0 : waitedMs - 1);
  expect(done).toBe(waitedMs === 0);
  await vi.advanceTimersByTimeAsync(1);
  expect(done).toBe(true);
  expect(fonts.load).toHaveBeenCalledWith(`12px "${SYMBOL_FAMILY}"`, SYMBOL_SAMPLE);
});

test('resolves at once without a document', async () => {
  await expect(symbolFontLoaded()).resolves.toBeUndefined();
});
