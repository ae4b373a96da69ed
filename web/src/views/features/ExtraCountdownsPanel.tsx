// The editor of the extra countdowns: a draft of up to 12 rows, checked as the feature's
// configuration, saved in one write.

import { useEffect, useId, useState } from 'preact/hooks';

import { pagePlatform } from '../../backend/platform';
import type { ExtraCountdown } from '../../logic/model';
import {
  EDITOR_TEXTS, MAX_COUNTDOWNS, TITLE_MAX, checkDraft, countText, editRow, editorHelp, listText,
  moveRow, newCountdown, pageIdSource, removeRow, rowLabels, rowName, sameList, statusLine,
} from '../../logic/views/extra_countdowns';
import type { ConfigContract } from '../../shell/contract';
import { extraCountdowns as styles } from '../../styles/modules';

interface EditorState {
  /** The stored list the draft started from, as text. */
  base: string;
  draft: ExtraCountdown[];
  status: string;
}

const fresh = (items: readonly ExtraCountdown[], status = ''): EditorState => ({
  base: listText(items),
  draft: [...items],
  status,
});

const inputValue = (event: Event) => (event.currentTarget as HTMLInputElement).value;

/** Keys that stay with a row as it moves, unique even when two rows share an id. */
function rowKeys(draft: readonly ExtraCountdown[]): string[] {
  const seen = new Map<string, number>();
  return draft.map((row) => {
    const n = seen.get(row.id) ?? 0;
    seen.set(row.id, n + 1);
    return `${row.id}#${n}`;
  });
}

interface RowProps {
  row: ExtraCountdown;
  index: number;
  count: number;
  message: string | null;
  busy: boolean;
  onEdit: (change: Partial<Omit<ExtraCountdown, 'id'>>) => void;
  onMove: (step: -1 | 1) => void;
  onRemove: () => void;
}

function CountdownRow({ row, index, count, message, busy, onEdit, onMove, onRemove }: RowProps) {
  const id = useId();
  const labels = rowLabels(rowName(row, index));
  const messageId = `${id}-message`;
  const described = message === null ? undefined : messageId;
  return (
    <li>
      <div class={message === null ? styles.row : `${styles.row} ${styles.invalid}`}>
        <div class={`field ${styles.field}`}>
          <label for={`${id}-title`}>{EDITOR_TEXTS.title}</label>
          <input
            id={`${id}-title`}
            type="text"
            aria-label={labels.title}
            aria-describedby={described}
            maxLength={TITLE_MAX}
            value={row.title}
            disabled={busy}
            onInput={(event) => onEdit({ title: inputValue(event) })}
          />
        </div>
        <div class={`field ${styles.field}`}>
          <label for={`${id}-start`}>{EDITOR_TEXTS.start}</label>
          <input
            id={`${id}-start`}
            type="date"
            aria-label={labels.start}
            aria-describedby={described}
            value={row.startDate}
            disabled={busy}
            onInput={(event) => onEdit({ startDate: inputValue(event) })}
          />
        </div>
        <div class={`field ${styles.field}`}>
          <label for={`${id}-end`}>{EDITOR_TEXTS.end}</label>
          <input
            id={`${id}-end`}
            type="date"
            aria-label={labels.end}
            aria-describedby={described}
            min={row.startDate === '' ? undefined : row.startDate}
            value={row.endDate}
            disabled={busy}
            onInput={(event) => onEdit({ endDate: inputValue(event) })}
          />
        </div>
        <div class={styles.tools} role="group" aria-label={labels.actions}>
          <button type="button" aria-label={labels.up} disabled={busy || index === 0} onClick={() => onMove(-1)}>
            {EDITOR_TEXTS.up}
          </button>
          <button
            type="button"
            aria-label={labels.down}
            disabled={busy || index === count - 1}
            onClick={() => onMove(1)}
          >
            {EDITOR_TEXTS.down}
          </button>
          <button type="button" class="subtle-danger" aria-label={labels.remove} disabled={busy} onClick={onRemove}>
            {EDITOR_TEXTS.remove}
          </button>
        </div>
      </div>
      {message !== null && (
        <p id={messageId} class={`form-error ${styles.error}`} role="alert">
          {message}
        </p>
      )}
    </li>
  );
}

export function ExtraCountdownsPanel({ value, busy, save }: ConfigContract<'extraCountdowns'>) {
  const stored = value.items;
  const storedText = listText(stored);
  const [state, setState] = useState<EditorState>(() => fresh(stored));

  // A stored list that changed (a save, another window, the file) replaces the draft.
  useEffect(() => {
    setState((current) => (current.base === storedText ? current : fresh(stored)));
  }, [storedText]);
  const current = state.base === storedText ? state : fresh(stored);
  const { draft } = current;

  const checked = checkDraft(draft, value.enabled);
  const unchanged = sameList(draft, stored);
  const change = (next: ExtraCountdown[]) => setState({ ...current, draft: next, status: '' });

  const submit = (event: Event) => {
    event.preventDefault();
    const items = checked.items;
    if (busy || unchanged || items === null) return;
    void save({ ...value, items }).then((saved) => {
      // Failures show in the shell's notice; the draft stays for another try.
      if (saved) setState(fresh(items, EDITOR_TEXTS.saved));
    });
  };

  const keys = rowKeys(draft);
  return (
    <form class={`feature-panel ${styles.editor}`} noValidate onSubmit={submit}>
      <div class={styles.help}>
        {editorHelp(pagePlatform()).map((line) => (
          <p key={line} class="caption">
            {line}
          </p>
        ))}
      </div>
      <ol class={styles.list} aria-label={EDITOR_TEXTS.listLabel}>
        {draft.map((row, index) => (
          <CountdownRow
            key={keys[index]}
            row={row}
            index={index}
            count={draft.length}
            message={checked.rows[index] ?? null}
            busy={busy}
            onEdit={(edit) => change(editRow(draft, index, edit))}
            onMove={(step) => change(moveRow(draft, index, step))}
            onRemove={() => change(removeRow(draft, index))}
          />
        ))}
      </ol>
      {checked.general.map((message, index) => (
        <p key={index} class={`form-error ${styles.error}`} role="alert">
          {message}
        </p>
      ))}
      <div class={`button-row ${styles.actions}`}>
        <button
          type="button"
          disabled={busy || draft.length >= MAX_COUNTDOWNS}
          onClick={() => change([...draft, newCountdown(draft, Date.now(), pageIdSource())])}
        >
          {EDITOR_TEXTS.add}
        </button>
        <button type="submit" class="primary" disabled={busy || unchanged || checked.items === null}>
          {EDITOR_TEXTS.save}
        </button>
        <button type="button" disabled={busy || unchanged} onClick={() => setState(fresh(stored))}>
          {EDITOR_TEXTS.revert}
        </button>
        <span class={styles.count}>{countText(draft.length)}</span>
      </div>
      <p class={`caption ${styles.status}`} role="status">
        {statusLine(current.status, draft, stored)}
      </p>
    </form>
  );
}
