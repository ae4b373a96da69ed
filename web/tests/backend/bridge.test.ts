import { describe, expect, test } from 'vitest';

import { bridgeIn, hasDesktopSign } from '../../src/backend/bridge';
import { FakeBridge } from './fake_bridge';

describe('desktop detection', () => {
  const bridge = new FakeBridge();

  test.each([
    ['the bridge', { __ORVANE_BRIDGE__: bridge }, true, true],
    ['the bridge and the flag', { __ORVANE_BRIDGE__: bridge, __ORVANE_DESKTOP__: true }, true, true],
    ['the flag alone', { __ORVANE_DESKTOP__: true }, false, true],
    ['a flag that is not exactly true', { __ORVANE_DESKTOP__: 'true' }, false, false],
    ['an object without invoke and listen', { __ORVANE_BRIDGE__: {} }, false, false],
    ['nothing', {}, false, false],
    ['no window', undefined, false, false],
  ] as const)('%s', (_name, scope, bridged, signed) => {
    expect(bridgeIn(scope) !== null).toBe(bridged);
    expect(hasDesktopSign(scope)).toBe(signed);
  });

  test('gives back the injected object itself', () => {
    expect(bridgeIn({ __ORVANE_BRIDGE__: bridge })).toBe(bridge);
  });
});
