// Which platform's wording the page uses, from the web view's user-agent text.

/** Linux speaks like Windows except where a text names the system itself. */
export type Platform = 'mac' | 'windows' | 'linux';

/** The navigator fields the test reads. */
export interface NavigatorLike {
  userAgent?: string;
  platform?: string;
}

/**
 * Windows when the user-agent text (or, when that is empty, the platform text) contains
 * "windows" in any case; the Mac when it contains "Mac", "iPhone" or "iPad"; else Linux, also
 * when there is no navigator at all.
 */
export function platformOf(navigator: NavigatorLike | null | undefined): Platform {
  if (navigator === null || navigator === undefined) return 'linux';
  const agent = typeof navigator.userAgent === 'string' ? navigator.userAgent : '';
  const text = agent !== '' ? agent : typeof navigator.platform === 'string' ? navigator.platform : '';
  if (text.toLowerCase().includes('windows')) return 'windows';
  if (text.includes('Mac') || text.includes('iPhone') || text.includes('iPad')) return 'mac';
  return 'linux';
}

/** The words that differ between platforms. */
export interface Wording {
  /** The machine: "Mac" or "PC". */
  machine: string;
  /** The operating system's name. */
  system: string;
  /** Where the status item lives. */
  statusArea: string;
  /** Heading of a sync-conflict notice, before " · {file}". */
  conflictHeading: string;
}

const WORDING: Readonly<Record<Platform, Wording>> = {
  mac: { machine: 'Mac', system: 'macOS', statusArea: 'menu bar', conflictHeading: 'iCloud conflict' },
  windows: { machine: 'PC', system: 'Windows', statusArea: 'tray', conflictHeading: 'Sync conflict' },
  linux: { machine: 'PC', system: 'Linux', statusArea: 'tray', conflictHeading: 'Sync conflict' },
};

export function wordingFor(platform: Platform): Wording {
  return WORDING[platform];
}

/** True where the Windows wording applies (Windows and Linux). */
export function speaksLikeWindows(platform: Platform): boolean {
  return platform !== 'mac';
}
