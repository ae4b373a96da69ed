// The window's key listener: digits open the sidebar's views, the focus key starts or stops a
// session. Added once; it reads the latest values through a ref.

import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

import type { Operation, Snapshot } from '../logic/model';
import type { SidebarView } from '../logic/registry';
import {
  bedtimeQuestion,
  digitOf,
  focusKeyAction,
  ignoresKey,
  isFocusKey,
  type KeyTarget,
} from './keys';

export interface KeyContext {
  views: SidebarView[];
  snapshot: Snapshot | null;
  now: number | null;
  writing: boolean;
  confirm: (question: string) => Promise<boolean>;
  run: (operation: Operation) => Promise<boolean>;
  navigate: (viewId: string) => void;
}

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

/** A digit also moves the focus to `workspace`, where the view opened. */
export function useKeys(context: KeyContext, workspace: RefObject<HTMLElement>): void {
  const latest = useRef(context);
  latest.current = context;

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
}
