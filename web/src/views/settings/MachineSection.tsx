// "On this PC": the machine-local preferences other than the feature switches, edited as a draft
// and saved whole. The page mounts it afresh whenever those stored preferences change, so a
// saved or outside change always starts a clean draft.

import { useEffect, useRef, useState } from 'preact/hooks';

import { pageBridge } from '../../backend/bridge';
import { pageCommands } from '../../backend/commands';
import { chooseFolder } from '../../backend/paths';
import { pagePlatform } from '../../backend/platform';
import type { Preferences, Snapshot, ThemeMode, TrayDisplay } from '../../logic/model';
import {
  canSave, checkMachineDraft, connectedTo, failureOr, folderHint, MACHINE_TEXTS, machineWording,
  needsConsent, isUnsaved, showsFolderButtons, THEME_CHOICES, toSave, trayChoices,
} from '../../logic/views/machine_form';
import type { ViewContract } from '../../shell/contract';
import { Section } from '../../shell/Section';
import { Field, hintId, inputChecked, inputValue } from './fields';

interface MachineSectionProps extends Pick<ViewContract, 'busy' | 'confirm' | 'savePreferences'> {
  snapshot: Snapshot;
  /** Tells the page whether the draft holds unsaved edits (false once the form goes). */
  reportUnsaved: (unsaved: boolean) => void;
}

type FolderCall = 'drive' | 'chooser';

export function MachineSection({ snapshot, busy, confirm, savePreferences, reportUnsaved }: MachineSectionProps) {
  const stored = snapshot.preferences;
  const wording = machineWording(pagePlatform());
  const bridge = pageBridge();
  const [draft, setDraft] = useState<Preferences>(() => structuredClone(stored));
  const [consent, setConsent] = useState(false);
  const [error, setError] = useState('');
  const [calling, setCalling] = useState<FolderCall | null>(null);
  // The features as stored when the save goes out, not when the form was built.
  const latest = useRef(snapshot);
  latest.current = snapshot;

  const unsaved = isUnsaved(draft, stored);
  useEffect(() => reportUnsaved(unsaved), [unsaved, reportUnsaved]);
  useEffect(() => () => reportUnsaved(false), [reportUnsaved]);

  const edit = (change: Partial<Preferences>) => setDraft((current) => ({ ...current, ...change }));
  /** Any change of where the data lives asks for the consent tick again. */
  const editFolder = (change: Partial<Preferences>) => {
    edit(change);
    setConsent(false);
  };

  const connectFolder = async (which: FolderCall) => {
    if (bridge === null) return;
    setCalling(which);
    try {
      const folder = which === 'drive' ? await pageCommands().googleDriveFolder() : await chooseFolder(bridge);
      if (folder !== null) {
        setDraft((current) => connectedTo(current, folder));
        setConsent(false);
        setError('');
      }
    } catch (reason) {
      setError(failureOr(reason, which === 'drive' ? MACHINE_TEXTS.driveFailed : MACHINE_TEXTS.chooserFailed));
    } finally {
      setCalling(null);
    }
  };

  const save = async (event: Event) => {
    event.preventDefault();
    const plan = checkMachineDraft(draft);
    if (!plan.ok) {
      setError(plan.text);
      return;
    }
    if (needsConsent(draft, stored)) {
      if (!consent || !(await confirm(wording.connectQuestion))) return;
    }
    setError('');
    await savePreferences(toSave(plan.preferences, latest.current.preferences.features));
  };

  const id = (name: string) => `machine-${name}`;
  const describe = (name: string) => hintId(id(name));

  return (
    <Section title={wording.title} aside={<span class="tag">{MACHINE_TEXTS.tag}</span>} collapsible>
      <form noValidate onSubmit={(event) => void save(event)}>
        <fieldset class="preferences" disabled={busy}>
          <Field id={id('theme')} label={MACHINE_TEXTS.appearance} hint={wording.appearanceHint}>
            <select id={id('theme')} value={draft.themeMode} aria-describedby={describe('theme')}
              onChange={(event) => edit({ themeMode: inputValue(event) as ThemeMode })}>
              {THEME_CHOICES.map((choice) => (
                <option key={choice.value} value={choice.value}>{choice.label}</option>
              ))}
            </select>
          </Field>
          <Field id={id('tray')} label={wording.trayLabel} hint={wording.trayHint}>
            <select id={id('tray')} value={draft.trayDisplay} aria-describedby={describe('tray')}
              onChange={(event) => edit({ trayDisplay: inputValue(event) as TrayDisplay })}>
              {trayChoices(draft.trayDisplay, stored.features).map((choice) => (
                <option key={choice.value} value={choice.value} disabled={choice.disabled}>{choice.label}</option>
              ))}
            </select>
          </Field>
          <Field id={id('folder')} label={MACHINE_TEXTS.dataFolder} hint={folderHint(wording, stored)}>
            <input id={id('folder')} type="text" spellcheck={false} value={draft.dataFolder}
              aria-describedby={describe('folder')} onInput={(event) => editFolder({ dataFolder: inputValue(event) })} />
          </Field>
          {showsFolderButtons(bridge !== null, stored) && (
            <div class="button-row">
              <button type="button" disabled={calling !== null} onClick={() => void connectFolder('drive')}>
                {MACHINE_TEXTS.driveButton}
              </button>
              <button type="button" disabled={calling !== null} onClick={() => void connectFolder('chooser')}>
                {MACHINE_TEXTS.folderButton}
              </button>
            </div>
          )}
          <label class="check-row">
            <input type="checkbox" checked={draft.realData}
              onChange={(event) => editFolder({ realData: inputChecked(event) })} />
            <span>{MACHINE_TEXTS.realData}</span>
          </label>
          <div class="notice warning">
            <p>
              <strong>{wording.warningHead}</strong> {wording.warningText}
            </p>
            {needsConsent(draft, stored) && (
              <label class="check-row">
                <input type="checkbox" checked={consent} onChange={(event) => setConsent(inputChecked(event))} />
                <span>{wording.consent}</span>
              </label>
            )}
          </div>
          <label class="check-row">
            <input type="checkbox" checked={draft.launchAtLogin}
              onChange={(event) => edit({ launchAtLogin: inputChecked(event) })} />
            <span>{MACHINE_TEXTS.launchAtLogin}</span>
          </label>
          <label class="check-row">
            <input type="checkbox" checked={draft.hideDock} onChange={(event) => edit({ hideDock: inputChecked(event) })} />
            <span>{wording.hideDock}</span>
          </label>
          <Field id={id('shortcut')} label={MACHINE_TEXTS.shortcut} hint={wording.shortcutHint}>
            <input id={id('shortcut')} type="text" spellcheck={false} placeholder={MACHINE_TEXTS.shortcutPlaceholder}
              value={draft.globalShortcut} aria-describedby={describe('shortcut')}
              onInput={(event) => edit({ globalShortcut: inputValue(event) })} />
          </Field>
          {error !== '' && (
            <p class="form-error" role="alert">{error}</p>
          )}
          <div class="button-row">
            <button type="submit" class="primary" disabled={!canSave(draft, stored, consent)}>{wording.save}</button>
          </div>
          <p class="caption">{wording.caption}</p>
        </fieldset>
      </form>
    </Section>
  );
}
