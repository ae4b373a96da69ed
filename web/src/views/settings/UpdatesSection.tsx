// Settings → Updates: checks only when asked, downloads and installs with progress, restarts.
// The state lives in one store per updater, so leaving the section keeps a running download.

import { useEffect, useState } from 'preact/hooks';

import { pagePlatform } from '../../backend/platform';
import type { Updater } from '../../backend/updater';
import {
  BROWSER_CAPTION, canRestart, downloadShare, isRunning, progressText, RESTART_CAPTION,
  statusLine, UNSAVED_RESTART_QUESTION, updateStateFor, versionLine, type UpdateState, type UpdateStatus,
} from '../../logic/views/update_state';
import { ProgressBar } from '../../shell/ProgressBar';
import { Section } from '../../shell/Section';
import { UpdatesRelease } from './updates_release';

export interface UpdatesSectionProps {
  updater: Updater;
  busy: boolean;
  hasUnsavedChanges: () => boolean;
  confirm: (question: string) => Promise<boolean>;
}

function useUpdateState(store: UpdateState): UpdateStatus {
  const [state, setState] = useState(store.getState);
  useEffect(() => {
    setState(store.getState());
    return store.subscribe(() => setState(store.getState()));
  }, [store]);
  return state;
}

function useVersion(updater: Updater): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    updater.version().then(
      (answer) => {
        if (live && typeof answer === 'string' && answer !== '') setVersion(answer);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [updater]);
  return version;
}

function DownloadProgress({ state }: { state: Extract<UpdateStatus, { kind: 'downloading' }> }) {
  const share = downloadShare(state.progress);
  const text = progressText(state.progress);
  return (
    <div class="update-progress">
      {share !== null && (
        <ProgressBar label="Download progress" percent={Math.round(share * 100)} fill={share} color="var(--green)" />
      )}
      <p class="caption">{text}</p>
    </div>
  );
}

function UpdatesBody({ updater, busy, hasUnsavedChanges, confirm, version }: UpdatesSectionProps & { version: string | null }) {
  const store = updateStateFor(updater, pagePlatform());
  const state = useUpdateState(store);

  const restart = async () => {
    if (!canRestart(store.getState()) || busy) return;
    if (hasUnsavedChanges() && !(await confirm(UNSAVED_RESTART_QUESTION))) return;
    await store.restart();
  };

  const restarting = state.kind === 'restarting';
  const status = statusLine(state, version);
  return (
    <>
      <p class="update-status" role="status" aria-live="polite">
        {status}
      </p>
      {state.kind === 'error' && (
        <div class="notice error" role="alert">
          <strong>Update did not finish.</strong>
          <p>{state.message}</p>
        </div>
      )}
      {state.kind !== 'error' && 'info' in state && <UpdatesRelease info={state.info} />}
      {state.kind === 'downloading' && <DownloadProgress state={state} />}
      {(state.kind === 'ready' || restarting) && <p class="caption">{RESTART_CAPTION}</p>}
      <div class="button-row">
        {canRestart(state) || restarting ? (
          <button type="button" class="primary" disabled={busy || restarting} onClick={() => void restart()}>
            Restart now
          </button>
        ) : (
          <button type="button" disabled={isRunning(state)} onClick={() => void store.check()}>
            {state.kind === 'error' ? 'Try again' : 'Check for updates'}
          </button>
        )}
      </div>
    </>
  );
}

export function UpdatesSection(props: UpdatesSectionProps) {
  const version = useVersion(props.updater);
  return (
    <Section title="Updates" collapsible aside={<span class="tag">ONLY WHEN YOU ASK</span>}>
      <div class="updates">
        <p class="muted">{versionLine(version)}</p>
        {props.updater.supported ? (
          <UpdatesBody {...props} version={version} />
        ) : (
          <p class="caption">{BROWSER_CAPTION}</p>
        )}
      </div>
    </Section>
  );
}
