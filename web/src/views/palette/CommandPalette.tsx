// The command palette: a window-wide key opens it over every view; it lists the commands of the
// current snapshot, ranked by what is typed, and runs the chosen one. Absent from the page while
// closed. Its settings note lives here too.

import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';

import { sidebarViews } from '../../logic/registry';
import {
  PALETTE_TEXTS,
  buildCommands,
  countText,
  filterCommands,
  isMacLike,
  optionName,
  paletteGlyph,
  paletteKeyAction,
  paletteNote,
  selectionIndex,
  stepSelection,
  type CommandItem,
  type NavigatorLike,
} from '../../logic/views/command_palette';
import { planStart } from '../../logic/views/focus_view';
import type { OverlayContract } from '../../shell/contract';
import { lookFor, themeButton } from '../../shell/theme';
import { WORKSPACE_ID } from '../../shell/texts';
import { commandPalette as css } from '../../styles/modules';

function pageMacLike(): boolean {
  return isMacLike((globalThis as { navigator?: NavigatorLike }).navigator ?? null);
}

/** A dialog other than the palette (the setup wizard, a confirmation) is open. */
function otherDialogOpen(palette: Element | null): boolean {
  for (const element of document.querySelectorAll('dialog[open], [aria-modal="true"]')) {
    if (palette === null || !palette.contains(element)) return true;
  }
  return false;
}

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), ' +
  'a[href], [tabindex]:not([tabindex="-1"])';

function workspace(): HTMLElement | null {
  return document.getElementById(WORKSPACE_ID);
}

/** Where the focus goes after a close: `restore` the element remembered at opening, else the workspace. */
type FocusAfter = 'restore' | 'workspace';

export function CommandPalette(contract: OverlayContract) {
  const [open, setOpen] = useState(false);
  const openRef = useRef(false);
  const remembered = useRef<Element | null>(null);
  const palette = useRef<HTMLDialogElement>(null);
  const macLike = useMemo(pageMacLike, []);

  const close = (after: FocusAfter) => {
    if (!openRef.current) return;
    openRef.current = false;
    setOpen(false);
    const back = remembered.current;
    remembered.current = null;
    const target =
      after === 'restore' && back instanceof HTMLElement && back.isConnected && !palette.current?.contains(back)
        ? back
        : workspace();
    target?.focus();
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = paletteKeyAction(event, macLike, () => otherDialogOpen(palette.current));
      if (action === 'ignore') return;
      // Also in text fields: the browser's own use of the key never runs.
      event.preventDefault();
      if (action === 'swallow') return;
      if (openRef.current) {
        closeRef.current('restore');
        return;
      }
      const active = document.activeElement;
      remembered.current = active !== null && active !== document.body ? active : null;
      openRef.current = true;
      setOpen(true);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [macLike]);

  if (!open) return null;
  return <PaletteDialog contract={contract} macLike={macLike} dialog={palette} close={close} />;
}

interface DialogProps {
  contract: OverlayContract;
  macLike: boolean;
  dialog: { current: HTMLDialogElement | null };
  close: (after: FocusAfter) => void;
}

function PaletteDialog({ contract, macLike, dialog, close }: DialogProps) {
  const { snapshot, now, busy, systemDark } = contract;
  const [query, setQuery] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const baseId = useId();
  const listId = `${baseId}-list`;
  const optionId = (index: number) => `${baseId}-option-${index}`;
  // The latest contract for a command that finishes after its click (a confirmation).
  const latest = useRef(contract);
  latest.current = contract;

  const views = useMemo(() => sidebarViews(snapshot), [snapshot]);
  const nextTheme = themeButton(lookFor(snapshot.preferences.themeMode, systemDark)).next as 'day' | 'night';
  const commands = useMemo(
    () => buildCommands({ snapshot, now, busy, views, nextTheme }),
    [snapshot, now, busy, views, nextTheme],
  );
  const shown = useMemo(() => filterCommands(commands, query), [commands, query]);
  const selected = selectionIndex(shown, selectedId);
  const selectedCommand = selected >= 0 ? shown[selected] : undefined;

  // At once, not after the next paint: a key pressed right after opening belongs to the palette.
  useLayoutEffect(() => {
    input.current?.focus();
  }, []);
  useEffect(() => {
    if (selected >= 0) document.getElementById(optionId(selected))?.scrollIntoView({ block: 'nearest' });
  }, [selected, shown]);

  const select = (index: number) => {
    const command = shown[index];
    if (command !== undefined) setSelectedId(command.id);
  };

  const runCommand = (command: CommandItem | undefined) => {
    if (command === undefined || command.disabled === true) return;
    const { action } = command;
    close(action.kind === 'navigate' ? 'workspace' : 'restore');
    const current = latest.current;
    switch (action.kind) {
      case 'navigate':
        current.navigate(action.view);
        return;
      case 'run':
        void current.run(action.operation);
        return;
      case 'preferences':
        void current.savePreferences(action.preferences);
        return;
      case 'startFocus': {
        const operation = action.operation;
        if (operation.kind !== 'start_timer') return;
        const plan = planStart(current.snapshot, current.now, 'focus', operation.minutes, null);
        void (async () => {
          if (plan.question !== null && !(await current.confirm(plan.question))) return;
          await latest.current.run(plan.operation);
        })();
      }
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const composing = event.isComposing;
    switch (event.key) {
      case 'Escape':
        if (composing) return;
        event.preventDefault();
        event.stopPropagation();
        close('restore');
        return;
      case 'ArrowDown':
      case 'ArrowUp':
        event.preventDefault();
        select(stepSelection(selected, event.key === 'ArrowDown' ? 1 : -1, shown.length));
        return;
      case 'Home':
      case 'End':
        // With a query the keys move the caret in the field.
        if (query !== '') return;
        event.preventDefault();
        select(event.key === 'Home' ? 0 : shown.length - 1);
        return;
      case 'Enter':
        // On the close button Enter presses it.
        if (composing || event.target !== input.current) return;
        event.preventDefault();
        runCommand(selectedCommand);
        return;
      case 'Tab': {
        const root = dialog.current;
        if (root === null) return;
        const stops = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
        if (stops.length === 0) return;
        event.preventDefault();
        const at = stops.indexOf(document.activeElement as HTMLElement);
        const next = at < 0 ? 0 : stepSelection(at, event.shiftKey ? -1 : 1, stops.length);
        stops[next]!.focus();
        return;
      }
    }
  };

  return (
    <>
      <div class={css.backdrop} onClick={() => close('restore')} />
      <dialog
        open
        ref={dialog}
        class={css.palette}
        aria-modal="true"
        aria-label={PALETTE_TEXTS.dialog}
        onKeyDown={onKeyDown}
      >
        <div class={css.top}>
          <span class={css.glyph} aria-hidden="true">
            {paletteGlyph(macLike)}
          </span>
          <input
            ref={input}
            class={css.input}
            type="text"
            role="combobox"
            aria-label={PALETTE_TEXTS.search}
            aria-expanded="true"
            aria-controls={listId}
            aria-activedescendant={selected >= 0 ? optionId(selected) : undefined}
            placeholder={PALETTE_TEXTS.placeholder}
            autoComplete="off"
            autoCapitalize="off"
            spellcheck={false}
            value={query}
            onInput={(event) => {
              const text = (event.currentTarget as HTMLInputElement).value;
              setQuery(text);
              setSelectedId(filterCommands(commands, text)[0]?.id ?? null);
            }}
          />
          <button
            type="button"
            class={css.close}
            aria-label={PALETTE_TEXTS.closeLabel}
            onClick={() => close('restore')}
          >
            {PALETTE_TEXTS.close}
          </button>
        </div>
        <ul id={listId} class={css.list} role="listbox" aria-label={PALETTE_TEXTS.list}>
          {shown.map((command, index) => (
            <li
              key={command.id}
              id={optionId(index)}
              class={css.option}
              role="option"
              aria-selected={index === selected ? 'true' : 'false'}
              aria-disabled={command.disabled === true ? 'true' : 'false'}
              aria-label={optionName(command)}
              data-command={command.id}
              onMouseMove={() => {
                if (index !== selected) select(index);
              }}
              // The field keeps the focus; the click runs the command.
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => runCommand(command)}
            >
              <span class={css.title}>{command.title}</span>
              <span class={css.meta}>
                {command.hint !== undefined && <span>{command.hint}</span>}
                <span>{command.group}</span>
              </span>
            </li>
          ))}
        </ul>
        {shown.length === 0 && <p class={css.empty}>{PALETTE_TEXTS.empty}</p>}
        <div class={css.footer}>
          {PALETTE_TEXTS.footer.map((text) => (
            <span key={text}>{text}</span>
          ))}
        </div>
        <div class={css.hidden} role="status">
          {countText(shown.length)}
        </div>
      </dialog>
    </>
  );
}

/** Settings → Features: where the palette is and what it does. */
export function CommandPaletteNote() {
  const note = paletteNote(pageMacLike());
  return (
    <p class={css.note}>
      Press <kbd>{note.modifier}</kbd> <kbd>{note.key}</kbd>
      {note.text}
    </p>
  );
}
