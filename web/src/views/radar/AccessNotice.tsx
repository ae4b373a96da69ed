// The access notice of the radar page and its settings: what the radar may not read, and a
// button to ask while the system can still be asked.

import { pagePlatform } from '../../backend/platform';
import type { RadarStatus } from '../../logic/radar_records';
import { RADAR_TEXTS, accessNotice } from '../../logic/views/radar_view';
import { radar as styles } from '../../styles/modules';

export interface AccessNoticeProps {
  status: RadarStatus;
  includeReminders: boolean;
  onGrant: () => void;
  disabled: boolean;
}

export function AccessNotice({ status, includeReminders, onGrant, disabled }: AccessNoticeProps) {
  const notice = accessNotice(status, includeReminders, pagePlatform());
  if (notice === null) return null;
  return (
    <div class="notice warning" role="status">
      <div class={styles.access}>
        {notice.paragraphs.map((paragraph) => (
          <p key={paragraph}>{paragraph}</p>
        ))}
      </div>
      {notice.grant && (
        <div class="button-row">
          <button type="button" class="primary" disabled={disabled} onClick={onGrant}>
            {RADAR_TEXTS.grant}
          </button>
        </div>
      )}
    </div>
  );
}
