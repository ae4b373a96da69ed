// The page's one sequencer, the state the shell renders from, and the clock that feeds it.

import { useEffect, useState } from 'preact/hooks';

import { ShellSequencer, type SequencerClient, type SequencerState } from '../logic/sequencer';

const TICK_MS = 1000;
/** User Timing mark set when the first snapshot arrives (read by the page benchmark). */
export const FIRST_SNAPSHOT_MARK = 'orvane-first-snapshot';

function markFirstSnapshot(): void {
  try {
    performance.mark(FIRST_SNAPSHOT_MARK);
  } catch {
    // Timing marks are optional.
  }
}

/** Made once; started with the clock when the page mounts, stopped when it goes. */
export function useSequencer(client: SequencerClient | null): [ShellSequencer, SequencerState] {
  const [state, setState] = useState<SequencerState | null>(null);
  const [sequencer] = useState(() => {
    let marked = false;
    return new ShellSequencer(client, (next) => {
      if (!marked && next.snapshot !== null) {
        marked = true;
        markFirstSnapshot();
      }
      setState(next);
    });
  });

  // The clock first, then the change subscription and the first load.
  useEffect(() => {
    const tick = () => sequencer.setNow(Date.now());
    tick();
    const clock = setInterval(tick, TICK_MS);
    sequencer.start();
    return () => {
      clearInterval(clock);
      sequencer.stop();
    };
  }, [sequencer]);

  return [sequencer, state ?? sequencer.state];
}
