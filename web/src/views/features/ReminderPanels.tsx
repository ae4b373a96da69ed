// The settings panels of the reminders, each the common form over its configuration.

import { useId } from 'preact/hooks';

import { pagePlatform } from '../../backend/platform';
import {
  CHECK_INS, HOURLY_CHIME, MOVEMENT_NUDGES, STREAK_SAVER, UNSET_TIME,
  checkInHint, checkInSwitched, checkInsCheck, checkInsPreview, chimeNote,
  hourlyChimeCheck, hourlyChimePreview, movementNudgesCheck, movementNudgesPreview,
  streakSaverCheck, streakSaverPreview,
} from '../../logic/views/reminder_panels';
import type { ConfigContract } from '../../shell/contract';
import { NumberField, PanelForm, TimeField, Toggle, useNow, usePanelDraft } from './panel_form';

function CheckInRow({ label, time, hint, onSwitch, onTime }: {
  label: string;
  time: string;
  hint: string;
  onSwitch: (on: boolean) => void;
  onTime: (time: string) => void;
}) {
  const hintId = useId();
  const on = time !== '';
  return (
    <div class="field">
      <Toggle label={label} on={on} onChange={onSwitch} />
      <input
        type="time"
        aria-label={`${label} time`}
        aria-describedby={hintId}
        value={on && time !== UNSET_TIME ? time : ''}
        disabled={!on}
        // A cleared or half-typed field leaves the check-in on, with no time to save yet.
        onInput={(event) => onTime((event.currentTarget as HTMLInputElement).value || UNSET_TIME)}
      />
      <small id={hintId} class="hint">
        {hint}
      </small>
    </div>
  );
}

export function CheckInsPanel({ value, features, busy, save }: ConfigContract<'checkIns'>) {
  const now = useNow();
  const form = usePanelDraft(value, save, checkInsCheck);
  return (
    <PanelForm name={CHECK_INS.name} busy={busy} form={form} preview={checkInsPreview(form.draft, now)}>
      {CHECK_INS.rows.map(({ key, label }) => {
        const time = String(form.draft[key]);
        return (
          <CheckInRow
            key={key}
            label={label}
            time={time}
            hint={checkInHint(key, time, features)}
            onSwitch={(on) => form.edit(key, checkInSwitched(key, on))}
            onTime={(next) => form.edit(key, next)}
          />
        );
      })}
    </PanelForm>
  );
}

export function StreakSaverPanel({ value, features, snapshot, busy, save }: ConfigContract<'streakSaver'>) {
  const now = useNow();
  const form = usePanelDraft(value, save, streakSaverCheck);
  return (
    <PanelForm
      name={STREAK_SAVER.name}
      busy={busy}
      form={form}
      preview={streakSaverPreview(form.draft, snapshot, features, now)}
    >
      <NumberField
        label={STREAK_SAVER.label}
        hint={STREAK_SAVER.hint}
        min={STREAK_SAVER.min}
        max={STREAK_SAVER.max}
        value={String(form.draft.minutesBeforeBed)}
        onInput={(text) => form.edit('minutesBeforeBed', text)}
      />
    </PanelForm>
  );
}

export function HourlyChimePanel({ value, busy, save }: ConfigContract<'hourlyChime'>) {
  const now = useNow();
  const form = usePanelDraft(value, save, hourlyChimeCheck);
  return (
    <PanelForm
      name={HOURLY_CHIME.name}
      busy={busy}
      form={form}
      preview={hourlyChimePreview(form.draft, now)}
      note={chimeNote(pagePlatform())}
    >
      <TimeField
        label={HOURLY_CHIME.quietStart.label}
        hint={HOURLY_CHIME.quietStart.hint}
        value={String(form.draft.quietStart)}
        onInput={(time) => form.edit('quietStart', time)}
      />
      <TimeField
        label={HOURLY_CHIME.quietEnd.label}
        hint={HOURLY_CHIME.quietEnd.hint}
        value={String(form.draft.quietEnd)}
        onInput={(time) => form.edit('quietEnd', time)}
      />
      <div class="field">
        <Toggle label={HOURLY_CHIME.sound} on={form.draft.sound === true} onChange={(on) => form.edit('sound', on)} />
      </div>
    </PanelForm>
  );
}

export function MovementNudgesPanel({ value, busy, save }: ConfigContract<'movementNudges'>) {
  const now = useNow();
  const form = usePanelDraft(value, save, movementNudgesCheck);
  const { interval, activeStart, activeEnd } = MOVEMENT_NUDGES;
  return (
    <PanelForm
      name={MOVEMENT_NUDGES.name}
      busy={busy}
      form={form}
      preview={movementNudgesPreview(form.draft, now)}
    >
      <NumberField
        label={interval.label}
        hint={interval.hint}
        min={interval.min}
        max={interval.max}
        value={String(form.draft.intervalMinutes)}
        onInput={(text) => form.edit('intervalMinutes', text)}
      />
      <TimeField
        label={activeStart.label}
        value={String(form.draft.activeStart)}
        onInput={(time) => form.edit('activeStart', time)}
      />
      <TimeField
        label={activeEnd.label}
        hint={activeEnd.hint}
        value={String(form.draft.activeEnd)}
        onInput={(time) => form.edit('activeEnd', time)}
      />
    </PanelForm>
  );
}
