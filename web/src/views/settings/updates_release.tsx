// The update found: its version, date and notes, the notes scrollable and reachable by keyboard.

import { releaseDate, type UpdateInfo } from '../../logic/views/update_state';

export function UpdatesRelease({ info }: { info: UpdateInfo }) {
  const date = releaseDate(info.date);
  const notes = info.notes.trim();
  return (
    <div class="release">
      <p>
        <strong>Orvane {info.version}</strong>
        {date !== null && ` · ${date}`}
      </p>
      {notes !== '' && (
        <pre class="release-notes" role="region" aria-label="Release notes" tabIndex={0}>
          {notes}
        </pre>
      )}
    </div>
  );
}
