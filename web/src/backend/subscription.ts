// Holding an event subscription for a view whose life may end before listening has begun.

import type { Unlisten } from './bridge';

/**
 * Starts a subscription and answers at once with a function that ends it. Called before the
 * subscription is in place, that function ends it as soon as it arrives. A failed subscription
 * goes to `onError` unless the holder has already stopped.
 */
export function holdSubscription(
  start: () => Promise<Unlisten>,
  onError?: (reason: unknown) => void,
): () => void {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  const quietly = (stop: Unlisten): void => {
    try {
      stop();
    } catch {
      // The subscription is gone either way.
    }
  };
  let pending: Promise<Unlisten>;
  try {
    pending = start();
  } catch (reason) {
    pending = Promise.reject(reason);
  }
  pending.then(
    (stop) => {
      if (stopped) quietly(stop);
      else unlisten = stop;
    },
    (reason: unknown) => {
      if (!stopped) onError?.(reason);
    },
  );
  return () => {
    if (stopped) return;
    stopped = true;
    if (unlisten !== null) {
      const stop = unlisten;
      unlisten = null;
      quietly(stop);
    }
  };
}
