// The page's clients, fixed once when the page starts: the bridge's in the desktop
// application, the in-memory demo's in an ordinary browser.

import { pageBridge, type Bridge } from './bridge';
import { bridgeBackendClient } from './client';
import { directCommands, type DirectCommands } from './commands';
import { pagePlatform } from './platform';
import type { BackendClient } from '../logic/backend_client';
import type { Platform } from '../logic/platform';
import type { RadarClient } from '../logic/radar_records';
import { SampleBackend } from '../logic/sample_backend';
import { SampleRadar } from '../logic/sample_radar';
import { bridgeRadarClient } from './radar';
import { updaterFor, type Updater } from './updater';

export interface PageBackend {
  /** True in an ordinary browser, where the demo data answers. */
  demo: boolean;
  bridge: Bridge | null;
  client: BackendClient;
  updater: Updater;
  commands: DirectCommands;
  platform: Platform;
  /** The radar's client, made at its first use (the demo's sample is built around that moment). */
  radar: () => RadarClient;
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
    radar: radarOnce(bridge, platform, clock),
  };
}

function radarOnce(bridge: Bridge | null, platform: Platform, clock: () => number): () => RadarClient {
  let radar: RadarClient | undefined;
  return () => {
    radar ??= bridge === null ? new SampleRadar(platform, clock) : bridgeRadarClient(bridge);
    return radar;
  };
}

let chosen: PageBackend | undefined;

/** The page's own clients, chosen when the page starts; every view shares them. */
export function thePageBackend(): PageBackend {
  chosen ??= pageBackend(() => Date.now());
  return chosen;
}

/** The radar client every radar view and panel of this page shares. */
export function pageRadar(): RadarClient {
  return thePageBackend().radar();
}
