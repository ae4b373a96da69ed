// "Still focusing?" at the top of the Focus view, while the shell finds the user away from the
// running focus session: keep going dismisses it, stop ends the timer.

import { useEffect, useReducer } from 'preact/hooks';

import type { Unlisten } from '../../backend/bridge';
import { pageCommands } from '../../backend/commands';
import {
  AWAY_TEXTS, NO_BANNER, awayLine, bannerReducer, bannerShown, watchedSession,
} from '../../logic/views/away_banner';
import { STOP_OPERATION } from '../../logic/views/focus_view';
import type { ViewContract } from '../../shell/contract';
import { awayDetection } from '../../styles/modules';

type AwayBannerProps = Pick<ViewContract, 'snapshot' | 'busy' | 'run'>;

export function AwayBanner({ snapshot, busy, run }: AwayBannerProps) {
  const session = watchedSession(snapshot);
  const [state, dispatch] = useReducer(bannerReducer, NO_BANNER);

  useEffect(() => {
    dispatch({ kind: 'watch', session });
    if (session === null) return undefined;
    const commands = pageCommands();
    let live = true;
    let stop: Unlisten | null = null;
    void (async () => {
      // Listening first: a change between the answer and the subscription cannot be missed.
      try {
        const unlisten = await commands.subscribeAway((status) => {
          if (live) dispatch({ kind: 'event', status });
        });
        if (!live) {
          unlisten();
          return;
        }
        stop = unlisten;
      } catch {
        // Without the events the answer still shows the status once.
      }
      if (!live) return;
      try {
        const status = await commands.awayStatus();
        if (live && status !== null) dispatch({ kind: 'answer', session, status });
      } catch {
        // Nothing to show; the next event brings the status.
      }
    })();
    return () => {
      live = false;
      stop?.();
    };
  }, [session]);

  const shown = bannerShown(state, session);
  if (shown === null || session === null) return null;

  const keepGoing = () => {
    pageCommands()
      .awayDismiss(session)
      .then(
        (status) => dispatch({ kind: 'dismissed', session, status }),
        () => dispatch({ kind: 'dismissed', session, status: null }),
      );
  };

  return (
    <div class={`notice warning ${awayDetection.banner}`} role="status">
      <p class={awayDetection.text}>
        <strong>{AWAY_TEXTS.title}</strong>
        {awayLine(shown)}
      </p>
      <div class={`button-row ${awayDetection.actions}`}>
        <button type="button" class="primary" disabled={busy} onClick={keepGoing}>
          {AWAY_TEXTS.keepGoing}
        </button>
        <button type="button" disabled={busy} onClick={() => void run(STOP_OPERATION)}>
          {AWAY_TEXTS.stop}
        </button>
      </div>
    </div>
  );
}
