// The settings panels of the focus extras: away detection and auto-cycle (one number each) and
// the focus Shortcuts with their test runs.

import { useId, useState } from 'preact/hooks';

import { pageCommands } from '../../backend/commands';
import { pagePlatform } from '../../backend/platform';
import { failureText } from '../../logic/failure_text';
import {
  AUTO_CYCLE, AWAY_DETECTION, FOCUS_SHORTCUTS, autoCycleHelp, ranText, shortcutsChanged, shortcutsHelp,
  trimmedNames, type ShortcutKey,
} from '../../logic/views/focus_panels';
import { PANEL_TEXTS, wholeIn } from '../../logic/views/panel_form';
import type { ConfigContract } from '../../shell/contract';
import { autoCycle, awayDetection, focusShortcuts } from '../../styles/modules';
import { FormMessage, NumberField } from './panel_form';

interface NumberPanelProps {
  name: string;
  label: string;
  min: number;
  max: number;
  /** Said while the typed value is not a whole number in range. */
  invalid: string;
  help: (typed: string) => string;
  rowClass: string | undefined;
  stored: number;
  busy: boolean;
  save: (value: number) => Promise<boolean>;
}

/** One whole-number setting with its "Save", offered only for a valid, changed value. */
function NumberPanel({ name, label, min, max, invalid, help, rowClass, stored, busy, save }: NumberPanelProps) {
  const [typed, setTyped] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const text = typed ?? String(stored);
  const value = wholeIn(text, min, max);
  const submit = (event: Event) => {
    event.preventDefault();
    if (value === null) return;
    setFailed(false);
    void save(value).then((saved) => {
      if (saved) setTyped(null);
      else setFailed(true);
    });
  };
  return (
    <form class="feature-panel" aria-label={name} noValidate onSubmit={submit}>
      <div class={rowClass}>
        <NumberField
          label={label}
          min={min}
          max={max}
          value={text}
          onInput={(next) => {
            setTyped(next);
            setFailed(false);
          }}
        />
        <button type="submit" class="primary" disabled={busy || value === null || value === stored}>
          {PANEL_TEXTS.save}
        </button>
      </div>
      <FormMessage text={value === null ? invalid : failed ? PANEL_TEXTS.saveFailed : null} />
      <p class="caption">{help(text)}</p>
    </form>
  );
}

export function AwayDetectionPanel({ value, busy, save }: ConfigContract<'awayDetection'>) {
  return (
    <NumberPanel
      name={AWAY_DETECTION.name}
      label={AWAY_DETECTION.label}
      min={AWAY_DETECTION.min}
      max={AWAY_DETECTION.max}
      invalid={AWAY_DETECTION.message}
      help={() => AWAY_DETECTION.help}
      rowClass={awayDetection.row}
      stored={value.idleMinutes}
      busy={busy}
      save={(idleMinutes) => save({ ...value, idleMinutes })}
    />
  );
}

export function AutoCyclePanel({ value, busy, save }: ConfigContract<'autoCycle'>) {
  return (
    <NumberPanel
      name={AUTO_CYCLE.name}
      label={AUTO_CYCLE.label}
      min={AUTO_CYCLE.min}
      max={AUTO_CYCLE.max}
      invalid={AUTO_CYCLE.message}
      help={autoCycleHelp}
      rowClass={autoCycle.row}
      stored={value.longBreakEvery}
      busy={busy}
      save={(longBreakEvery) => save({ ...value, longBreakEvery })}
    />
  );
}

interface TestResult {
  ok: boolean;
  text: string;
}

export function FocusShortcutsPanel({ value, busy, save }: ConfigContract<'focusShortcuts'>) {
  const [typed, setTyped] = useState<Record<ShortcutKey, string> | null>(null);
  const [testing, setTesting] = useState<ShortcutKey | null>(null);
  const [results, setResults] = useState<Partial<Record<ShortcutKey, TestResult>>>({});
  const [failed, setFailed] = useState(false);
  const ids = { onStart: useId(), onEnd: useId() };
  const stored = { onStart: value.onStart, onEnd: value.onEnd };
  const names = typed ?? stored;

  const setResult = (key: ShortcutKey, result: TestResult | undefined) =>
    setResults((current) => ({ ...current, [key]: result }));
  const test = (key: ShortcutKey) => {
    const name = names[key].trim();
    setTesting(key);
    setResult(key, undefined);
    pageCommands()
      .runFocusShortcut(name)
      .then(
        () => setResult(key, { ok: true, text: ranText(name) }),
        (reason: unknown) => setResult(key, { ok: false, text: failureText(reason) }),
      )
      .finally(() => setTesting(null));
  };
  const submit = (event: Event) => {
    event.preventDefault();
    setFailed(false);
    void save({ ...value, ...trimmedNames(names) }).then((saved) => {
      if (saved) setTyped(null);
      else setFailed(true);
    });
  };

  return (
    <form class="feature-panel" aria-label={FOCUS_SHORTCUTS.name} noValidate onSubmit={submit}>
      {FOCUS_SHORTCUTS.rows.map(({ key, label, testName }) => {
        const result = results[key];
        return (
          <div key={key} class="shortcut-row">
            <div class={focusShortcuts.row}>
              <div class="field">
                <label for={ids[key]}>{label}</label>
                <input
                  id={ids[key]}
                  type="text"
                  maxLength={FOCUS_SHORTCUTS.maxLength}
                  placeholder={FOCUS_SHORTCUTS.placeholder}
                  value={names[key]}
                  onInput={(event) => {
                    setTyped({ ...names, [key]: (event.currentTarget as HTMLInputElement).value });
                    setResult(key, undefined);
                    setFailed(false);
                  }}
                />
              </div>
              <button
                type="button"
                aria-label={testName}
                disabled={busy || testing !== null || names[key].trim() === ''}
                onClick={() => test(key)}
              >
                {testing === key ? FOCUS_SHORTCUTS.running : FOCUS_SHORTCUTS.test}
              </button>
            </div>
            {result !== undefined &&
              (result.ok ? (
                <p class="muted" role="status">
                  {result.text}
                </p>
              ) : (
                <FormMessage text={result.text} />
              ))}
          </div>
        );
      })}
      <p class="caption">{shortcutsHelp(pagePlatform())}</p>
      <FormMessage text={failed ? PANEL_TEXTS.saveFailed : null} />
      <div class="button-row">
        <button type="submit" class="primary" disabled={busy || !shortcutsChanged(stored, names)}>
          {PANEL_TEXTS.save}
        </button>
      </div>
    </form>
  );
}
