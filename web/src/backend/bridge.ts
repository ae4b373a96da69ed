// The shell's script bridge as the page sees it, and the test that tells the desktop
// application from an ordinary browser.

/** What `listen` hands its callback for each event. */
export interface BridgeEvent {
  event: string;
  payload: unknown;
}

/** Stops one event subscription. */
export type Unlisten = () => void;

/**
 * The object the shell injects before any page script runs. `invoke` rejects with the
 * command's error text (an `Error` or a plain text, depending on the shell's script).
 */
export interface Bridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (event: BridgeEvent) => void): Promise<Unlisten>;
}

/** The global names the shell sets on the window. */
interface DesktopGlobals {
  __ORVANE_BRIDGE__?: unknown;
  __ORVANE_DESKTOP__?: unknown;
}

function isBridge(value: unknown): value is Bridge {
  if (typeof value !== 'object' || value === null) return false;
  const candidate = value as Partial<Bridge>;
  return typeof candidate.invoke === 'function' && typeof candidate.listen === 'function';
}

/** The bridge on `scope` (the window), or null in an ordinary browser. */
export function bridgeIn(scope: unknown): Bridge | null {
  if (typeof scope !== 'object' || scope === null) return null;
  const found = (scope as DesktopGlobals).__ORVANE_BRIDGE__;
  return isBridge(found) ? found : null;
}

/**
 * Either sign of a desktop web view: the bridge, or the shell's desktop flag. Only the export
 * panel, the confirmation dialog and the machine preferences form accept the flag alone.
 */
export function hasDesktopSign(scope: unknown): boolean {
  if (bridgeIn(scope) !== null) return true;
  if (typeof scope !== 'object' || scope === null) return false;
  return (scope as DesktopGlobals).__ORVANE_DESKTOP__ === true;
}

// Asked once, when first needed: the bridge is injected before the page starts, so the answer
// cannot change while the page lives.
let pageBridgeAnswer: { bridge: Bridge | null } | undefined;
let pageSignAnswer: boolean | undefined;

/** The page's bridge, or null outside the desktop application. */
export function pageBridge(): Bridge | null {
  pageBridgeAnswer ??= { bridge: bridgeIn(globalThis) };
  return pageBridgeAnswer.bridge;
}

/** True inside the desktop application (the bridge alone decides). */
export function isDesktop(): boolean {
  return pageBridge() !== null;
}

/** True when the page shows either desktop sign (bridge or desktop flag). */
export function isDesktopView(): boolean {
  pageSignAnswer ??= hasDesktopSign(globalThis);
  return pageSignAnswer;
}
