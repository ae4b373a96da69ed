import type { VNode } from 'preact';
import { expect, test } from 'vitest';

import { ProgressBar } from '../../src/shell/ProgressBar';

type Node = VNode<Record<string, unknown>>;

function fillOf(bar: Node): Record<string, string> {
  return (bar.props['children'] as Node).props['style'] as Record<string, string>;
}

test('the bar is announced as a progressbar with its per cent', () => {
  const bar = ProgressBar({ label: 'Wake to bedtime', percent: 31, fill: 0.3125, color: 'red' }) as Node;
  expect(bar.props).toMatchObject({
    class: 'progress',
    role: 'progressbar',
    'aria-label': 'Wake to bedtime',
    'aria-valuemin': 0,
    'aria-valuemax': 100,
    'aria-valuenow': 31,
  });
  expect(fillOf(bar)).toEqual({ transform: 'scaleX(0.3125)', background: 'red' });
});

// A scale outside 0…1 would draw past the track or mirrored out of it, and one that is not a
// number would be dropped, leaving the fill at its full width.
test.each([
  [45, undefined, 'scaleX(0.45)'],
  [0, undefined, 'scaleX(0)'],
  [100, undefined, 'scaleX(1)'],
  [100, 1.4, 'scaleX(1)'],
  [0, -0.2, 'scaleX(0)'],
  [0, Number.NaN, 'scaleX(0)'],
  [Number.NaN, undefined, 'scaleX(0)'],
])('per cent %s with fill %s draws %s', (percent, fill, transform) => {
  const bar = ProgressBar({ label: 'x', percent, color: 'red', ...(fill === undefined ? {} : { fill }) }) as Node;
  expect(fillOf(bar)['transform']).toBe(transform);
});
