import type { VNode } from 'preact';
import { afterEach, expect, test, vi } from 'vitest';

import { CommandPaletteNote } from '../../../src/views/palette/CommandPalette';

/** The node as markup: element names and text, no attributes. */
function markup(value: unknown): string {
  if (Array.isArray(value)) return value.map(markup).join('');
  if (typeof value === 'string' || typeof value === 'number') return String(value);
  if (value === null || typeof value !== 'object') return '';
  const node = value as VNode<{ children?: unknown }>;
  const inner = markup(node.props.children);
  return typeof node.type === 'string' ? `<${node.type}>${inner}</${node.type}>` : inner;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

const REST = ' anywhere to jump to a view, start a focus session, tick a habit, log sleep or change the appearance.';

test.each([
  [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' }, 'Ctrl'],
  [{ platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' }, 'Ctrl'],
  [{ platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5)' }, '⌘'],
])('on %j the note names %s K as key caps', (navigator, modifier) => {
  vi.stubGlobal('navigator', navigator);
  expect(markup(CommandPaletteNote())).toBe(`<p>Press <kbd>${modifier}</kbd> <kbd>K</kbd>${REST}</p>`);
});
