// The notices above a view: demo banner, error, status, data issues, conflicts, setup nudge.
// Texts from data (file names, messages) are rendered as text, never as markup.

import type { Conflict, DataIssue } from '../logic/model';
import {
  DEMO_REMOVE,
  DEMO_TAG,
  DEMO_TEXT,
  ERROR_HEADING,
  ISSUE_CAPTION,
  NUDGE_BUTTON,
  NUDGE_HEADING,
  NUDGE_TEXT,
  conflictHeading,
  conflictText,
} from './texts';

export function DemoBanner({ onRemove }: { onRemove: () => void }) {
  return (
    <div class="demo-banner">
      <p>
        <strong>{DEMO_TAG}</strong> {DEMO_TEXT}
      </p>
      <button type="button" onClick={onRemove}>
        {DEMO_REMOVE}
      </button>
    </div>
  );
}

export interface ErrorNoticeProps {
  text: string;
  writing: boolean;
  onRefresh: () => void;
  onDismiss: () => void;
}

export function ErrorNotice({ text, writing, onRefresh, onDismiss }: ErrorNoticeProps) {
  return (
    <div class="notice error" role="alert">
      <strong>{ERROR_HEADING}</strong>
      <p>{text}</p>
      <div class="button-row">
        <button type="button" disabled={writing} onClick={onRefresh}>
          Refresh data
        </button>
        <button type="button" onClick={onDismiss}>
          Dismiss
        </button>
      </div>
    </div>
  );
}

export function StatusNotice({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  return (
    <div class="save-notice" role="status">
      <span>{text}</span>
      <button type="button" aria-label="Dismiss status" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}

export function IssueNotice({ issue }: { issue: DataIssue }) {
  return (
    <div class="notice error" role="alert">
      <strong>{issue.file}</strong>
      <p>{issue.message}</p>
      <p class="caption">{ISSUE_CAPTION}</p>
    </div>
  );
}

export interface ConflictNoticeProps {
  conflict: Conflict;
  heading: string;
  writing: boolean;
  onMerge: () => void;
  onDiscard: () => void;
}

export function ConflictNotice({ conflict, heading, writing, onMerge, onDiscard }: ConflictNoticeProps) {
  return (
    <div class="notice warning">
      <strong>{conflictHeading(heading, conflict.file)}</strong>
      <p>{conflictText(conflict.canonical)}</p>
      <div class="button-row">
        <button type="button" disabled={writing} onClick={onMerge}>
          Merge…
        </button>
        <button type="button" class="subtle-danger" disabled={writing} onClick={onDiscard}>
          Discard copy…
        </button>
      </div>
    </div>
  );
}

export function SetupNudge({ onOpen }: { onOpen: () => void }) {
  return (
    <div class="notice setup-nudge">
      <strong>{NUDGE_HEADING}</strong>
      <p>{NUDGE_TEXT}</p>
      <button type="button" class="primary" onClick={onOpen}>
        {NUDGE_BUTTON}
      </button>
    </div>
  );
}
