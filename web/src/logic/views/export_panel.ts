// The export panel: its texts and one export run, with the desktop command, the browser's
// download and the clock passed in.

import { dateText } from '../calendar';
import { exportFiles, type ExportFile, type ExportFormat } from '../export_files';
import type { Snapshot, UnixMs } from '../model';

export type { ExportFormat } from '../export_files';

export const EXPORT_TEXTS = {
  csv: 'Export CSV',
  json: 'Export JSON',
  running: 'Exporting…',
  done: 'Done.',
  exportedTo: 'Exported to',
  failed: 'The export failed. Nothing was changed.',
} as const;

/** The help, as runs of plain text, code and bold. */
export type HelpRun = { kind: 'text' | 'code' | 'strong'; text: string };

export const EXPORT_HELP: readonly HelpRun[] = [
  { kind: 'text', text: 'Saves a copy of your history to a new folder in Downloads called ' },
  { kind: 'code', text: 'Orvane export' },
  { kind: 'text', text: ' and the date. ' },
  { kind: 'strong', text: 'CSV' },
  { kind: 'text', text: ' writes ' },
  { kind: 'code', text: 'focus-sessions.csv' },
  { kind: 'text', text: ', ' },
  { kind: 'code', text: 'focus-days.csv' },
  { kind: 'text', text: ', ' },
  { kind: 'code', text: 'habits.csv' },
  { kind: 'text', text: ' and ' },
  { kind: 'code', text: 'sleep.csv' },
  { kind: 'text', text: '; ' },
  { kind: 'strong', text: 'JSON' },
  { kind: 'text', text: ' writes one ' },
  { kind: 'code', text: 'orvane-export.json' },
  {
    kind: 'text',
    text: ' with your settings, habits, focus and sleep. Your data files are only read, never changed.',
  },
];

export type ExportResult =
  | { kind: 'saved'; text: string; path: string | null }
  | { kind: 'error'; text: string };

export interface ExportDeps {
  /** Either desktop sign: the native side writes the files. */
  desktop: boolean;
  /** The native export; answers the new folder's path. */
  exportHistory: (format: ExportFormat) => Promise<string>;
  /** Hands the browser's files to the user. */
  download: (files: readonly ExportFile[]) => void;
  snapshot: Pick<Snapshot, 'settings' | 'dailyLog' | 'focus' | 'sleep'>;
  now: () => UnixMs;
}

/** The error's own text, or the panel's sentence when it has none. */
export function exportFailureText(reason: unknown): string {
  const text = reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : '';
  return text !== '' ? text : EXPORT_TEXTS.failed;
}

export function browserDoneText(files: readonly Pick<ExportFile, 'name'>[]): string {
  return `Browser demo: downloaded ${files.map((file) => file.name).join(', ')}.`;
}

/** One export: never rejects; a failure is a result too. */
export async function runExport(format: ExportFormat, deps: ExportDeps): Promise<ExportResult> {
  try {
    if (deps.desktop) {
      const path = await deps.exportHistory(format);
      return { kind: 'saved', text: EXPORT_TEXTS.exportedTo, path: String(path) };
    }
    const now = deps.now();
    const files = exportFiles(format, deps.snapshot, dateText(now), now);
    deps.download(files);
    return { kind: 'saved', text: browserDoneText(files), path: null };
  } catch (reason) {
    return { kind: 'error', text: exportFailureText(reason) };
  }
}
