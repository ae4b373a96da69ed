// "Make it your day": the shared settings draft, one group per section of the settings file,
// the task focus thresholds, and the draft's save and reset.

import type { Settings } from '../../logic/model';
import {
  labelOf, listText, sectionFields, SETTINGS_SECTIONS, SETTINGS_TEXTS, thresholdLabel,
  type FieldSpec, type ListDraft, type SettingsSection,
} from '../../logic/views/settings_form';
import { Section } from '../../shell/Section';
import { Field, hintId, inputChecked, inputValue, NumberInput } from './fields';

export interface DayDraft {
  settings: Settings;
  lists: ListDraft[];
  error: string;
}

interface DaySectionProps {
  draft: DayDraft;
  stale: boolean;
  /** The form takes no edits: a write runs, the draft is stale, or the data has issues. */
  locked: boolean;
  busy: boolean;
  onField: (section: SettingsSection, key: string, value: unknown) => void;
  onList: (key: string, text: string) => void;
  onThreshold: (task: string, text: string) => void;
  onSave: () => void;
  onReload: () => void;
}

const fieldId = (field: Pick<FieldSpec, 'section' | 'key'>) => `settings-${field.section}-${field.key}`;

function Control({ field, lists, onField, onList }: {
  field: FieldSpec;
  lists: readonly ListDraft[];
  onField: DaySectionProps['onField'];
  onList: DaySectionProps['onList'];
}) {
  const id = fieldId(field);
  const describedBy = field.hint === null ? undefined : hintId(id);
  const set = (value: unknown) => onField(field.section, field.key, value);
  switch (field.kind) {
    case 'check':
      return (
        <input id={id} type="checkbox" checked={field.value === true} aria-describedby={describedBy}
          onChange={(event) => set(inputChecked(event))} />
      );
    case 'list':
      return (
        <input id={id} type="text" value={listText(lists, field.key, field.value as unknown[])}
          aria-describedby={describedBy} onInput={(event) => onList(field.key, inputValue(event))} />
      );
    case 'number':
      return <NumberInput id={id} value={field.value as number} describedBy={describedBy} onValue={set} />;
    default: {
      const type = field.kind === 'date' ? 'date' : field.kind === 'time' ? 'time' : 'text';
      return (
        <input id={id} type={type} value={String(field.value)} readOnly={field.readOnly}
          aria-describedby={describedBy} onInput={(event) => set(inputValue(event))} />
      );
    }
  }
}

export function DaySection({ draft, stale, locked, busy, onField, onList, onThreshold, onSave, onReload }: DaySectionProps) {
  const settings = draft.settings;
  const thresholds = settings.habits.focusThresholds;
  return (
    <Section title={SETTINGS_TEXTS.dayTitle} aside={<span class="tag">{SETTINGS_TEXTS.dayTag}</span>} collapsible>
      <p class="muted">{SETTINGS_TEXTS.dayIntro}</p>
      {stale && (
        <div class="notice warning" role="alert">
          <p>{SETTINGS_TEXTS.stale}</p>
          <div class="button-row">
            <button type="button" disabled={busy} onClick={onReload}>{SETTINGS_TEXTS.reload}</button>
          </div>
        </div>
      )}
      <form noValidate onSubmit={(event) => { event.preventDefault(); onSave(); }}>
        <fieldset class="settings-fields" disabled={locked}>
          {SETTINGS_SECTIONS.map((section) => (
            <details key={section} class="details" open={section === 'countdown'}>
              <summary>
                {labelOf(section)} <span class="disclosure-sign" aria-hidden="true">↙</span>
              </summary>
              <div class="field-grid">
                {sectionFields(settings, section).map((field) => (
                  <Field key={field.key} id={fieldId(field)} label={field.label} hint={field.hint}>
                    <Control field={field} lists={draft.lists} onField={onField} onList={onList} />
                  </Field>
                ))}
              </div>
            </details>
          ))}
          <details class="details" open>
            <summary>
              {SETTINGS_TEXTS.thresholdsTitle} <span class="disclosure-sign" aria-hidden="true">↙</span>
            </summary>
            <p class="caption">{SETTINGS_TEXTS.thresholdsCaption}</p>
            <div class="field-grid">
              {settings.habits.tasks.map((task, index) => {
                const id = `settings-threshold-${index}`;
                const value = thresholds[task];
                return (
                  <Field key={task} id={id} label={thresholdLabel(task)}>
                    <input id={id} type="number" min={1} max={1440} step={1} value={value === undefined ? '' : String(value)}
                      onInput={(event) => onThreshold(task, inputValue(event))} />
                  </Field>
                );
              })}
            </div>
          </details>
        </fieldset>
        {draft.error !== '' && (
          <p class="form-error" role="alert">{draft.error}</p>
        )}
        <div class="button-row settings-actions">
          <button type="submit" class="primary" disabled={locked}>{SETTINGS_TEXTS.save}</button>
          <button type="button" disabled={busy} onClick={onReload}>{SETTINGS_TEXTS.resetDraft}</button>
        </div>
      </form>
    </Section>
  );
}
