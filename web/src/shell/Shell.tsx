// The root of the page: owns the snapshot and the clock through the sequencer, lays out the
// sidebar and the workspace, shows the notices, answers the keyboard and applies the theme.
// The page never changes its address: views are state, not routes.

import { useRef } from 'preact/hooks';

import type { Updater } from '../backend/updater';
import type { Conflict } from '../logic/model';
import { wordingFor, type Platform } from '../logic/platform';
import { overlayFeatures, SPACE_VIEW_PREFIX, spaceOfView } from '../logic/registry';
import {
  discardQuestion,
  hasIssues,
  mergeQuestion,
  type SequencerClient,
} from '../logic/sequencer';
import { viewActions } from './actions';
import type { ViewContract } from './contract';
import {
  ConflictNotice,
  DemoBanner,
  ErrorNotice,
  IssueNotice,
  SetupNudge,
  StatusNotice,
} from './Notices';
import { PageHead } from './PageHead';
import { Sidebar } from './Sidebar';
import {
  DEMO_REMOVE_QUESTION,
  FOOTER_LEFT,
  OPENING,
  SKIP_LINK,
  UNAVAILABLE,
  WORKSPACE_ID,
  footerStatus,
  headingOf,
  showsSetupNudge,
} from './texts';
import { useKeys } from './use_keys';
import { useSequencer } from './use_sequencer';
import { useSetup } from './use_setup';
import { useTheme } from './use_theme';
import { useView } from './use_view';
import { OVERLAYS, SETTINGS_BODY, SETUP_WIZARD, VIEW_BODIES } from './view_bindings';

export interface ShellProps {
  /** The bridge's client in the desktop application, the sample backend in a browser. */
  client: SequencerClient | null;
  updater: Updater;
  demo: boolean;
  platform: Platform;
  /** Either desktop sign: confirmations use the page's own dialog. */
  desktopSign: boolean;
}

export function Shell({ client, updater, demo, platform, desktopSign }: ShellProps) {
  const [sequencer, { snapshot, now, writing, errorText, statusText }] = useSequencer(client);
  const { mode, systemDark, button: theme, properties, shownSnapshot } = useTheme(snapshot);
  const { views, view, shownId, position, navigate } = useView(snapshot);
  const setup = useSetup(snapshot, now);
  const workspace = useRef<HTMLElement>(null);

  const wording = wordingFor(platform);
  const { confirm, run, savePreferences } = viewActions(sequencer, desktopSign, wording.machine);
  useKeys({ views, snapshot, now, writing, confirm, run, navigate }, workspace);

  const onTheme = () => {
    if (snapshot === null) return;
    void savePreferences({ ...snapshot.preferences, themeMode: theme.next });
  };
  const removeDemoData = async () => {
    if (!(await confirm(DEMO_REMOVE_QUESTION))) return;
    if (await run({ kind: 'reset_starter' })) setup.open();
  };
  const resolve = async (conflict: Conflict, action: 'merge' | 'discard') => {
    const question = action === 'merge' ? mergeQuestion(conflict) : discardQuestion(conflict);
    if (!(await confirm(question))) return;
    await sequencer.resolveConflict(conflict.file, action);
  };

  let body = null;
  let overlays = null;
  if (snapshot !== null && shownSnapshot !== null && now !== null) {
    const contract: ViewContract = {
      snapshot: shownSnapshot,
      now,
      busy: writing || hasIssues(snapshot),
      run,
      confirm,
      navigate,
      savePreferences,
    };
    if (shownId === 'Settings') {
      const Settings = SETTINGS_BODY;
      if (Settings !== null) {
        body = (
          <Settings {...contract} snapshot={snapshot} busy={writing} updater={updater} openSetup={setup.open} />
        );
      }
    } else {
      // Every space's page is one body, handed its space and keyed by it: another space starts
      // afresh.
      const space = spaceOfView(shownId);
      const Body = VIEW_BODIES[space === null ? shownId : SPACE_VIEW_PREFIX];
      if (Body !== undefined) {
        body = space === null ? <Body {...contract} /> : <Body key={shownId} {...contract} spaceId={space} />;
      }
    }
    overlays = overlayFeatures(platform, snapshot.preferences.features).map((feature) => {
      const Overlay = OVERLAYS[feature.id];
      return Overlay === undefined ? null : <Overlay key={feature.id} {...contract} systemDark={systemDark} />;
    });
  }
  const Wizard = SETUP_WIZARD;

  return (
    <div
      class="app-shell"
      data-theme={mode}
      data-system-theme={systemDark ? 'night' : 'day'}
      style={properties}
    >
      <a
        class="skip-link"
        href={`#${WORKSPACE_ID}`}
        onClick={(event) => {
          // Focus moves; the address stays as it is.
          event.preventDefault();
          workspace.current?.focus();
        }}
      >
        {SKIP_LINK}
      </a>
      <Sidebar views={views} currentId={shownId} demo={demo} onNavigate={navigate} />
      <main
        id={WORKSPACE_ID}
        class="workspace"
        tabIndex={-1}
        ref={workspace}
        aria-busy={writing ? 'true' : undefined}
        data-view={shownId}
      >
        <PageHead
          position={position}
          heading={headingOf(shownId, view?.label ?? '')}
          description={view?.description ?? ''}
          theme={theme}
          onTheme={onTheme}
          now={now}
        />
        {demo && <DemoBanner onRemove={() => void removeDemoData()} />}
        {errorText !== '' && (
          <ErrorNotice
            text={errorText}
            writing={writing}
            onRefresh={() => void sequencer.refresh()}
            onDismiss={() => sequencer.dismissError()}
          />
        )}
        {statusText !== '' && (
          <StatusNotice text={statusText} onDismiss={() => sequencer.dismissStatus()} />
        )}
        {snapshot?.issues.map((issue, index) => (
          <IssueNotice key={`${index}:${issue.file}`} issue={issue} />
        ))}
        {snapshot?.conflicts.map((conflict) => (
          <ConflictNotice
            key={conflict.file}
            conflict={conflict}
            heading={wording.conflictHeading}
            writing={writing}
            onMerge={() => void resolve(conflict, 'merge')}
            onDiscard={() => void resolve(conflict, 'discard')}
          />
        ))}
        {showsSetupNudge(shownId, setup.shown, snapshot) && <SetupNudge onOpen={setup.open} />}
        {snapshot === null ? (
          <p class="loading" role="status">
            {errorText !== '' ? UNAVAILABLE : OPENING}
          </p>
        ) : (
          body
        )}
        <footer class="page-footer">
          <span>{FOOTER_LEFT}</span>
          <span>{footerStatus(writing, demo, snapshot, wording.machine)}</span>
        </footer>
      </main>
      {overlays}
      {setup.shown && Wizard !== null && snapshot !== null && now !== null && (
        <Wizard
          snapshot={snapshot}
          now={now}
          busy={writing}
          run={run}
          confirm={confirm}
          navigate={navigate}
          savePreferences={savePreferences}
          close={setup.close}
        />
      )}
    </div>
  );
}
