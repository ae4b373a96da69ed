// The page's clients, fixed once when the page starts: the bridge's in the desktop
// application, the in-memory demo's in an ordinary browser.

import { pageBridge, type Bridge } from './bridge';
import { bridgeBackendClient } from './client';
import { directCommands, type DirectCommands } from './commands';
import { pagePlatform } from './platform';
import type { BackendClient } from '../logic/backend_client';
import type { Platform } from '../logic/platform';
import { SampleBackend } from '../logic/sample_backend';
import { updaterFor, type Updater } from './updater';

export interface PageBackend {
  /** True in an ordinary browser, where the demo data answers. */
  demo: boolean;
  bridge: Bridge | null;
  client: BackendClient;
  updater: Updater;
  commands: DirectCommands;
  platform: Platform;
}

/** Chooses the clients from the bridge given (or the page's own); `clock` feeds the demo. */
export function pageBackend(clock: () => number, bridge: Bridge | null = pageBridge()): PageBackend {
  const platform = pagePlatform();
  return {
    demo: bridge === null,
    bridge,
    client: bridge === null ? new SampleBackend(clock) : bridgeBackendClient(bridge),
    updater: updaterFor(bridge),
    commands: directCommands(bridge, platform),
    platform,
  };
}
