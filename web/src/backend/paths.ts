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
