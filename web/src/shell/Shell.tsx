// The root of the page: owns the snapshot and the clock through the sequencer, lays out the
// sidebar and the workspace, shows the notices, answers the keyboard and applies the theme.
// The page never changes its address: views are state, not routes.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import type { Updater } from '../backend/updater';
import { defaultFeatures } from '../logic/feature_records';
import type { Conflict, Operation, Preferences } from '../logic/model';
import { wordingFor, type Platform } from '../logic/platform';
import {
  HOME_VIEW,
  overlayFeatures,
  sidebarViews,
  shownView,
  type SidebarView,
} from '../logic/registry';
import {
  ShellSequencer,
  discardQuestion,
  failureText,
  hasIssues,
  mergeQuestion,
  preferencesSavedText,
  type SequencerClient,
  type SequencerState,
} from '../logic/sequencer';
import { defaultSpacesFile } from '../logic/space_records';
import { confirmInDialog } from './confirm_dialog';
import {
  OVERLAYS,
  SETTINGS_BODY,
  SETUP_WIZARD,
  VIEW_BODIES,
  type ViewContract,
} from './contract';
import {
  bedtimeQuestion,
  digitOf,
  focusKeyAction,
  ignoresKey,
  isFocusKey,
  type KeyTarget,
} from './keys';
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
import { lookFor, shellProperties, themeButton, viewSnapshot } from './theme';
import {
  CONFIRM_FAILED,
  DEMO_REMOVE_QUESTION,
  FOOTER_LEFT,
  OPENING,
  SKIP_LINK,
  UNAVAILABLE,
  WORKSPACE_ID,
  footerStatus,
  headingOf,
  showsSetupNudge,
  wizardWanted,
} from './texts';

export interface ShellProps {
  /** The bridge's client in the desktop application, the sample backend in a browser. */
  client: SequencerClient | null;
  updater: Updater;
  demo: boolean;
  platform: Platform;
  /** Either desktop sign: confirmations use the page's own dialog. */
  desktopSign: boolean;
}

const TICK_MS = 1000;
/** User Timing mark set when the first snapshot arrives (read by the page benchmark). */
export const FIRST_SNAPSHOT_MARK = 'orvane-first-snapshot';

// The sidebar before the first snapshot: the views every data folder has by default.
const PLACEHOLDER_VIEWS = sidebarViews({
  preferences: { features: defaultFeatures() } as Preferences,
  spaces: defaultSpacesFile(),
});

function keyTarget(target: EventTarget | null): KeyTarget | null {
  if (!(target instanceof Element)) return null;
  return {
    tagName: target.tagName,
    isContentEditable: target instanceof HTMLElement && target.isContentEditable,
    inTextBox: target.closest('[role="textbox"]') !== null,
  };
}

function dialogOpen(): boolean {
  return document.querySelector('dialog[open], [aria-modal="true"]') !== null;
}

function markFirstSnapshot(): void {
  try {
    performance.mark(FIRST_SNAPSHOT_MARK);
  } catch {
    // Timing marks are optional.
  }
}

export function Shell({ client, updater, demo, platform, desktopSign }: ShellProps) {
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
  const { snapshot, now, writing, errorText, statusText } = state ?? sequencer.state;

  const [viewId, setViewId] = useState<string>(HOME_VIEW);
  const [systemDark, setSystemDark] = useState(true);
  const [setupOpen, setSetupOpen] = useState(false);
  const [setupDismissed, setSetupDismissed] = useState(false);
  const workspace = useRef<HTMLElement>(null);

  const wording = wordingFor(platform);
  const views: SidebarView[] = useMemo(
    () => (snapshot === null ? PLACEHOLDER_VIEWS : sidebarViews(snapshot)),
    [snapshot],
  );
  const view = shownView(views, viewId) ?? PLACEHOLDER_VIEWS[0];
  const position = view === undefined ? 1 : views.indexOf(view) + 1;

  // Start: the clock, then the change subscription and the first load.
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

  // The system appearance, followed while the page lives.
  useEffect(() => {
    if (typeof matchMedia !== 'function') return;
    const query = matchMedia('(prefers-color-scheme: dark)');
    setSystemDark(query.matches);
    const follow = (event: MediaQueryListEvent) => setSystemDark(event.matches);
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, []);

  // A view that disappeared (module switched off, space removed) gives way to Today.
  useEffect(() => {
    if (snapshot !== null && view !== undefined && view.id !== viewId) setViewId(HOME_VIEW);
  }, [snapshot, view, viewId]);

  const confirm = async (question: string): Promise<boolean> => {
    try {
      if (desktopSign) return await confirmInDialog(question);
      return window.confirm(question);
    } catch (reason) {
      sequencer.fail(CONFIRM_FAILED + failureText(reason));
      return false;
    }
  };
  const run = (operation: Operation) => sequencer.run(operation);
  const savePreferences = (preferences: Preferences) =>
    sequencer.savePreferences(preferences, preferencesSavedText(wording.machine));
  const navigate = (id: string) => setViewId(id);

  // The latest values for the window's key listener, which is added once.
  const latest = useRef({ views, snapshot, now, writing, confirm, run, navigate });
  latest.current = { views, snapshot, now, writing, confirm, run, navigate };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (ignoresKey(event, keyTarget(event.target), dialogOpen())) return;
      const current = latest.current;
      const digit = digitOf(event);
      if (digit !== null) {
        const target = current.views[digit - 1];
        if (target === undefined) return;
        event.preventDefault();
        current.navigate(target.id);
        workspace.current?.focus();
        return;
      }
      if (!isFocusKey(event)) return;
      event.preventDefault();
      const action = focusKeyAction(current.snapshot, current.now, current.writing, bedtimeQuestion);
      if (action.kind === 'send') void current.run(action.operation);
      if (action.kind === 'confirm') {
        void current.confirm(action.question).then((yes) => {
          if (yes) void latest.current.run(action.operation);
        });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const mode = snapshot?.preferences.themeMode ?? 'night';
  const look = lookFor(mode, systemDark);
  const theme = themeButton(look);
  // One object per snapshot and look: views memoise on it, and the clock's ticks keep it.
  const shownSnapshot = useMemo(
    () => (snapshot === null ? null : viewSnapshot(snapshot, look)),
    [snapshot, look],
  );
  const onTheme = () => {
    if (snapshot === null) return;
    void savePreferences({ ...snapshot.preferences, themeMode: theme.next });
  };

  const removeDemoData = async () => {
    if (!(await confirm(DEMO_REMOVE_QUESTION))) return;
    if (await run({ kind: 'reset_starter' })) setSetupOpen(true);
  };
  const resolve = async (conflict: Conflict, action: 'merge' | 'discard') => {
    const question = action === 'merge' ? mergeQuestion(conflict) : discardQuestion(conflict);
    if (!(await confirm(question))) return;
    await sequencer.resolveConflict(conflict.file, action);
  };

  const wizardShown =
    SETUP_WIZARD !== null && wizardWanted(snapshot, now, setupOpen, setupDismissed);
  const closeSetup = () => {
    setSetupOpen(false);
    setSetupDismissed(true);
  };
  const openSetup = () => setSetupOpen(true);

  const properties = snapshot === null ? undefined : shellProperties(snapshot.settings.appearance, look);
  const shownId = view?.id ?? HOME_VIEW;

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
          <Settings {...contract} snapshot={snapshot} busy={writing} updater={updater} openSetup={openSetup} />
        );
      }
    } else {
      const Body = VIEW_BODIES[shownId];
      if (Body !== undefined) body = <Body {...contract} />;
    }
    overlays = overlayFeatures(platform, snapshot.preferences.features).map((feature) => {
      const Overlay = OVERLAYS[feature.id];
      return Overlay === undefined ? null : <Overlay key={feature.id} {...contract} />;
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
        {showsSetupNudge(shownId, wizardShown, snapshot) && <SetupNudge onOpen={openSetup} />}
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
      {wizardShown && Wizard !== null && snapshot !== null && now !== null && (
        <Wizard
          snapshot={snapshot}
          now={now}
          busy={writing}
          run={run}
          confirm={confirm}
          navigate={navigate}
          savePreferences={savePreferences}
          close={closeSetup}
        />
      )}
    </div>
  );
}
