// The radar's settings under its switch in Settings → Features: which calendars and lists it
// reads, how far it looks, which titles it keeps and when the due-tomorrow alert comes. Each
// change saves at once; fields save when they are left.

import { useEffect, useId, useState } from 'preact/hooks';

import { pageRadar } from '../../backend/page';
import type { RadarConfig as RadarSettings } from '../../logic/model';
import type { RadarCalendars, RadarClient, RadarStatus } from '../../logic/radar_records';
import {
  accessHint, alertTimeCommit, keywordsCommit, keywordsText, listsKey, numberCommit, panelWords,
  type Commit,
} from '../../logic/views/radar_view';
import type { ConfigContract } from '../../shell/contract';
import { radar as styles } from '../../styles/modules';
import { NumberField } from '../features/panel_form';
import { AccessNotice } from './AccessNotice';
import { CalendarChoice } from './CalendarChoice';
import { GoogleConnectForm } from './GoogleConnectForm';

const NO_CALENDARS: RadarCalendars = { events: [], reminders: [] };

/** The status, following every radar event, and the lists, asked whenever they can be read. */
function useRadarStatus(client: RadarClient) {
  const [status, setStatus] = useState<RadarStatus | null>(null);
  const [calendars, setCalendars] = useState<RadarCalendars>(NO_CALENDARS);
  useEffect(() => {
    let live = true;
    let unsubscribe: (() => void) | null = null;
    const ask = () =>
      client.status().then(
        (answer) => {
          if (live) setStatus(answer);
        },
        () => {},
      );
    void ask();
    client.subscribe(() => void ask()).then(
      (undo) => {
        if (live) unsubscribe = undo;
        else undo();
      },
      () => {},
    );
    return () => {
      live = false;
      unsubscribe?.();
    };
  }, [client]);
  const key = listsKey(status);
  useEffect(() => {
    if (key === null) return;
    let live = true;
    client.calendars().then(
      (answer) => {
        if (live) setCalendars(answer);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [client, key]);
  return { status, setStatus, calendars };
}

/** A text field's draft: it follows the stored text and commits when the field is left. */
function useDraft(stored: string): [string, (text: string) => void] {
  const [draft, setDraft] = useState(stored);
  useEffect(() => setDraft(stored), [stored]);
  return [draft, setDraft];
}

/** Applies a commit: save the value, or show the stored text again. */
function settle<T>(commit: Commit<T>, save: (value: T) => void, show: (text: string) => void): void {
  if ('save' in commit) save(commit.save);
  else show(commit.restore);
}

const textOf = (event: Event) => (event.currentTarget as HTMLInputElement).value;

interface NumberProps {
  label: string;
  stored: number;
  min: number;
  max: number;
  disabled: boolean;
  onSave: (value: number) => void;
}

/** A number saved when the field is left; anything out of bounds shows the stored one again. */
function NumberInput({ label, stored, min, max, disabled, onSave }: NumberProps) {
  const [draft, setDraft] = useDraft(String(stored));
  return (
    <NumberField
      label={label}
      value={draft}
      min={min}
      max={max}
      disabled={disabled}
      onInput={setDraft}
      onLeave={(text) => settle(numberCommit(text, stored, min, max), onSave, setDraft)}
    />
  );
}

/** A check box named by its text. */
function CheckLine({ label, on, disabled, onChange }: {
  label: string;
  on: boolean;
  disabled: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label class="toggle">
      <input
        type="checkbox"
        checked={on}
        disabled={disabled}
        onChange={(event) => onChange((event.currentTarget as HTMLInputElement).checked)}
      />
      <span>{label}</span>
    </label>
  );
}

export function RadarConfig({ value, busy, save, client = pageRadar() }: ConfigContract<'radar'> & { client?: RadarClient }) {
  const { status, setStatus, calendars } = useRadarStatus(client);
  const [keywords, setKeywords] = useDraft(keywordsText(value.keywords));
  const [alertTime, setAlertTime] = useDraft(value.alertTime);
  const keywordsId = useId();
  const keywordsHint = useId();
  const timeId = useId();
  const change = <K extends keyof RadarSettings>(key: K, next: RadarSettings[K]) =>
    void save({ ...value, [key]: next });
  const words = panelWords(status);
  const hint = status === null ? null : accessHint(status, value.includeReminders);
  const commitTime = (text: string) => settle(alertTimeCommit(text, value.alertTime), (time) => change('alertTime', time), setAlertTime);

  return (
    <div class={styles.config}>
      {status !== null && (
        <AccessNotice
          status={status}
          includeReminders={value.includeReminders}
          disabled={busy}
          onGrant={() =>
            void client.requestAccess().then(
              (answer) => setStatus(answer),
              () => {},
            )
          }
        />
      )}
      {hint !== null && <p class={styles.hint}>{hint}</p>}
      <GoogleConnectForm disabled={busy} client={client} />
      <CalendarChoice
        legend="Calendars"
        entries={calendars.events}
        selection={value.calendars}
        disabled={busy}
        onChange={(selection) => change('calendars', selection)}
      />
      <CheckLine
        label={words.includeLabel}
        on={value.includeReminders}
        disabled={busy}
        onChange={(on) => change('includeReminders', on)}
      />
      {value.includeReminders && (
        <CalendarChoice
          legend={words.listsLegend}
          entries={calendars.reminders}
          selection={value.reminderLists}
          disabled={busy}
          onChange={(selection) => change('reminderLists', selection)}
        />
      )}
      <div class={styles.grid}>
        <NumberInput
          label="Look ahead (days)"
          stored={value.daysAhead}
          min={1}
          max={365}
          disabled={busy}
          onSave={(days) => change('daysAhead', days)}
        />
        <NumberInput
          label="Show overdue reminders back (days)"
          stored={value.overdueDaysBack}
          min={0}
          max={90}
          disabled={busy}
          onSave={(days) => change('overdueDaysBack', days)}
        />
      </div>
      <div class="field">
        <label for={keywordsId}>Only events whose title contains</label>
        <input
          id={keywordsId}
          type="text"
          placeholder="exam, deadline, due"
          spellcheck={false}
          value={keywords}
          disabled={busy}
          aria-describedby={keywordsHint}
          onInput={(event) => setKeywords(textOf(event))}
          onBlur={(event) =>
            settle(keywordsCommit(textOf(event), value.keywords), (next) => change('keywords', next), setKeywords)
          }
        />
        <small id={keywordsHint} class={styles.hint}>
          Separate words with commas, any case. Leave empty to include every event.
        </small>
      </div>
      <div class={styles.inline}>
        <CheckLine
          label="Notify me about what is due tomorrow, at"
          on={value.dueAlerts}
          disabled={busy}
          onChange={(on) => change('dueAlerts', on)}
        />
        <input
          id={timeId}
          type="time"
          aria-label="Due alert time"
          value={alertTime}
          disabled={busy || !value.dueAlerts}
          onInput={(event) => setAlertTime(textOf(event))}
          onBlur={(event) => commitTime(textOf(event))}
          onKeyDown={(event) => {
            if (event.key === 'Enter') commitTime(textOf(event));
          }}
        />
      </div>
    </div>
  );
}
