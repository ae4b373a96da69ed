// The shell's path services.

import type { Bridge } from './bridge';
import { call } from './failure';

/** The user's home folder. */
export function homeDir(bridge: Bridge): Promise<string> {
  return call<string>(bridge, 'shell:home_dir', {});
}

/** The parts joined into one path by the shell. */
export function joinPath(bridge: Bridge, parts: readonly string[]): Promise<string> {
  return call<string>(bridge, 'shell:path_join', { parts: [...parts] });
}

/** The folder the user picked in the system's folder chooser (links resolved), or null when cancelled. */
export function chooseFolder(bridge: Bridge): Promise<string | null> {
  return call<string | null>(bridge, 'shell:choose_folder', {});
}
