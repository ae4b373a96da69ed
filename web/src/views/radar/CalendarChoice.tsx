// One group of check boxes choosing calendars or lists; an empty selection means all, and the
// last box ticked cannot be unticked.

import type { RadarCalendar } from '../../logic/radar_records';
import {
  checkedNames, choiceHint, choiceLabel, choiceNames, toggledSelection,
} from '../../logic/views/radar_view';
import { radar as styles } from '../../styles/modules';

export interface CalendarChoiceProps {
  legend: string;
  entries: readonly RadarCalendar[];
  selection: readonly string[];
  disabled: boolean;
  onChange: (selection: string[]) => void;
}

export function CalendarChoice({ legend, entries, selection, disabled, onChange }: CalendarChoiceProps) {
  const names = choiceNames(entries);
  const checked = new Set(checkedNames(names, selection));
  return (
    <fieldset class={styles.choice}>
      <legend>{legend}</legend>
      {names.length === 0 ? (
        <p class={styles.hint}>None found yet.</p>
      ) : (
        <>
          <div class={styles.checks}>
            {names.map((entry) => {
              const on = checked.has(entry.name);
              return (
                <label key={entry.name} class={styles.check}>
                  <input
                    type="checkbox"
                    class="check-box"
                    checked={on}
                    aria-label={choiceLabel(entry)}
                    disabled={disabled || (on && checked.size === 1)}
                    onChange={(event) =>
                      onChange(toggledSelection(names, selection, entry.name, (event.currentTarget as HTMLInputElement).checked))
                    }
                  />
                  <span>
                    {entry.name}
                    {entry.account !== '' && <small> · {entry.account}</small>}
                  </span>
                </label>
              );
            })}
          </div>
          <p class={styles.hint}>{choiceHint(names, selection)}</p>
        </>
      )}
    </fieldset>
  );
}
