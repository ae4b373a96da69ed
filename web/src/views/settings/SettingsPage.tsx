// The Settings page: the shared settings draft, the features, the task manager, this computer's
// preferences, updates, setup and the keyboard, each a collapsible section. Opening it sends
// nothing; every write goes through the shell.

import { useCallback, useMemo, useRef, useState } from 'preact/hooks';

import type { Settings } from '../../logic/model';
import { sidebarViews } from '../../logic/registry';
import { hasIssues } from '../../logic/sequencer';
import { machineText } from '../../logic/views/machine_form';
import {
  hasUnsavedSettings, isStale, planSave, settingsText, withField, withListDraft, withThreshold,
  type SettingsSection,
} from '../../logic/views/settings_form';
import type { SettingsContract } from '../../shell/contract';
import { DaySection, type DayDraft } from './DaySection';
import { FeaturesSection } from './FeaturesSection';
import { KeyboardSection } from './KeyboardSection';
import { MachineSection } from './MachineSection';
import { StartFreshSection } from './StartFreshSection';
import { TasksSection } from './TasksSection';
import { UpdatesSection } from './UpdatesSection';

interface DraftState extends DayDraft {
  /** The JSON text of the settings the draft was taken from. */
  base: string;
}

const fresh = (stored: Settings): DraftState => ({
  settings: structuredClone(stored),
  base: settingsText(stored),
  lists: [],
  error: '',
});

export function SettingsPage(props: SettingsContract) {
  const { snapshot, busy, run, confirm, savePreferences, updater, openSetup } = props;
  const stored = snapshot.settings;
  const issues = hasIssues(snapshot);
  const [draft, setDraft] = useState<DraftState>(() => fresh(stored));
  const stale = isStale(draft.base, stored);

  // Read when the updates panel asks, so it always sees the latest edits.
  const latestDraft = useRef(draft);
  latestDraft.current = draft;
  const machineUnsaved = useRef(false);
  const reportUnsaved = useCallback((unsaved: boolean) => {
    machineUnsaved.current = unsaved;
  }, []);
  const hasUnsavedChanges = useCallback(() => {
    const { settings, base, lists } = latestDraft.current;
    return machineUnsaved.current || hasUnsavedSettings(settings, base, lists);
  }, []);

  const reload = () => setDraft(fresh(stored));
  const setError = (error: string) => setDraft((current) => ({ ...current, error }));
  const save = async () => {
    const plan = planSave(draft.settings, draft.lists);
    if (!plan.ok) {
      setError(plan.text);
      return;
    }
    setError('');
    if (await run({ kind: 'save_settings', settings: plan.settings })) {
      setDraft({ settings: plan.settings, base: settingsText(plan.settings), lists: [], error: '' });
    }
  };

  const viewLabels = useMemo(() => sidebarViews(snapshot).map((view) => view.label), [snapshot]);

  return (
    <div class="settings-page">
      <DaySection
        draft={draft}
        stale={stale}
        locked={busy || stale || issues}
        busy={busy}
        onField={(section: SettingsSection, key: string, value: unknown) =>
          setDraft((current) => ({ ...current, settings: withField(current.settings, section, key, value) }))}
        onList={(key, text) => setDraft((current) => ({ ...current, lists: withListDraft(current.lists, key, text) }))}
        onThreshold={(task, text) =>
          setDraft((current) => ({ ...current, settings: withThreshold(current.settings, task, text) }))}
        onSave={() => void save()}
        onReload={reload}
      />
      <FeaturesSection snapshot={snapshot} busy={busy} savePreferences={savePreferences} />
      <TasksSection stored={stored} locked={busy || issues} run={run} confirm={confirm} setError={setError} />
      <MachineSection
        key={machineText(snapshot.preferences)}
        snapshot={snapshot}
        busy={busy}
        confirm={confirm}
        savePreferences={savePreferences}
        reportUnsaved={reportUnsaved}
      />
      <UpdatesSection updater={updater} busy={busy} hasUnsavedChanges={hasUnsavedChanges} confirm={confirm} />
      <StartFreshSection
        realData={snapshot.preferences.realData}
        hasIssues={issues}
        busy={busy}
        run={run}
        confirm={confirm}
        openSetup={openSetup}
      />
      <KeyboardSection viewLabels={viewLabels} />
    </div>
  );
}
