import { describe, expect, test } from 'vitest';

import { platformOf, speaksLikeWindows, wordingFor } from '../../src/logic/platform';

const CHROME_LINUX =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0 Safari/537.36';
const WEBKIT_GTK =
  'Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';

describe('the platform of the web view', () => {
  test.each([
    ['a Windows user agent', { userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' }, 'windows'],
    ['"windows" in lower case', { userAgent: 'custom webview on windows' }, 'windows'],
    ['"WINDOWS" in capitals', { userAgent: 'SOMETHING WINDOWS' }, 'windows'],
    ['a Mac user agent', { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5)' }, 'mac'],
    ['an iPhone', { userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X)' }, 'mac'],
    ['an iPad', { userAgent: 'Mozilla/5.0 (iPad; CPU OS 17_5)' }, 'mac'],
    ['"mac" in lower case is not the Mac', { userAgent: 'emacs browser' }, 'linux'],
    ['Chromium on Linux', { userAgent: CHROME_LINUX }, 'linux'],
    ['WebKitGTK on Linux', { userAgent: WEBKIT_GTK }, 'linux'],
    ['an empty user agent falls back to the platform', { userAgent: '', platform: 'Win32 windows' }, 'windows'],
    ['the platform text MacIntel', { userAgent: '', platform: 'MacIntel' }, 'mac'],
    ['the platform text is ignored when the agent is set', { userAgent: CHROME_LINUX, platform: 'MacIntel' }, 'linux'],
    ['neither text', { userAgent: '', platform: '' }, 'linux'],
    ['a navigator without fields', {}, 'linux'],
  ] as const)('%s', (_name, navigator, expected) => {
    expect(platformOf(navigator)).toBe(expected);
  });

  test.each([null, undefined])('no navigator at all (%s) is Linux', (navigator) => {
    expect(platformOf(navigator)).toBe('linux');
  });
});

describe('platform wording', () => {
  test.each([
    ['mac', 'Mac', 'macOS', 'menu bar', 'iCloud conflict', false],
    ['windows', 'PC', 'Windows', 'tray', 'Sync conflict', true],
    ['linux', 'PC', 'Linux', 'tray', 'Sync conflict', true],
  ] as const)('%s', (platform, machine, system, statusArea, conflictHeading, likeWindows) => {
    expect(wordingFor(platform)).toEqual({ machine, system, statusArea, conflictHeading });
    expect(speaksLikeWindows(platform)).toBe(likeWindows);
  });
});
