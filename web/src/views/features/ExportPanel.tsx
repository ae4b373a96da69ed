// The export panel: the native side writes the files in the desktop application; an ordinary
// browser builds the same files itself and downloads them.

import { useRef, useState } from 'preact/hooks';

import { isDesktopView } from '../../backend/bridge';
import { pageCommands } from '../../backend/commands';
import type { ExportFile } from '../../logic/export_files';
import {
  EXPORT_HELP, EXPORT_TEXTS, runExport, type ExportFormat, type ExportResult,
} from '../../logic/views/export_panel';
import type { ConfigContract } from '../../shell/contract';
import { exportHistory as styles } from '../../styles/modules';

/** How long a download's object address outlives its click. */
const RELEASE_AFTER_MS = 10_000;

function downloadFiles(files: readonly ExportFile[]): void {
  for (const file of files) {
    const address = URL.createObjectURL(new Blob([file.text], { type: `${file.type}; charset=utf-8` }));
    const link = document.createElement('a');
    link.href = address;
    link.download = file.name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(address), RELEASE_AFTER_MS);
  }
}

/** Selects the whole path with one click, for copying. */
function selectAll(event: Event): void {
  const selection = window.getSelection();
  if (selection === null) return;
  selection.selectAllChildren(event.currentTarget as Node);
}

export function ExportPanel({ snapshot, busy }: ConfigContract<'exportHistory'>) {
  const [running, setRunning] = useState<ExportFormat | null>(null);
  const [result, setResult] = useState<ExportResult | null>(null);
  // The latest snapshot for the run, whatever arrives while it is built.
  const latest = useRef(snapshot);
  latest.current = snapshot;

  const start = (format: ExportFormat) => {
    setRunning(format);
    setResult(null);
    void runExport(format, {
      desktop: isDesktopView(),
      exportHistory: (chosen) => pageCommands().exportHistory(chosen),
      download: downloadFiles,
      snapshot: latest.current,
      now: () => Date.now(),
    }).then((answer) => {
      setResult(answer);
      setRunning(null);
    });
  };

  const button = (format: ExportFormat) => (
    <button type="button" disabled={busy || running !== null} onClick={() => start(format)}>
      {running === format ? EXPORT_TEXTS.running : EXPORT_TEXTS[format]}
    </button>
  );

  return (
    <div class="feature-panel">
      <p class={`caption ${styles.help}`}>
        {EXPORT_HELP.map((run, index) =>
          run.kind === 'code' ? (
            <code key={index}>{run.text}</code>
          ) : run.kind === 'strong' ? (
            <strong key={index}>{run.text}</strong>
          ) : (
            run.text
          ),
        )}
      </p>
      <div class={`button-row ${styles.actions}`}>
        {button('csv')}
        {button('json')}
      </div>
      <div role="status">
        {result?.kind === 'saved' && (
          <p class={styles.result}>
            {EXPORT_TEXTS.done} {result.text}
            {result.path !== null && (
              <>
                {' '}
                <code class={styles.path} onClick={selectAll}>
                  {result.path}
                </code>
              </>
            )}
          </p>
        )}
      </div>
      {result?.kind === 'error' && (
        <p class={styles.error} role="alert">
          {result.text}
        </p>
      )}
    </div>
  );
}
