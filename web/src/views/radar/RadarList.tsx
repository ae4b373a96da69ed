// The ordered list of radar items: a colour bar, the title over its source, and at the right
// the label in the urgency colour over the date.

import type { Appearance } from '../../logic/model';
import { radarRows } from '../../logic/radar';
import type { RadarItem } from '../../logic/radar_records';
import { RADAR_TEXTS } from '../../logic/views/radar_view';
import { radar as styles } from '../../styles/modules';

export interface RadarListProps {
  items: readonly RadarItem[];
  /** The minute the labels are for. */
  now: number;
  colors: Pick<Appearance, 'red' | 'orange' | 'yellow' | 'green'>;
  compact?: boolean;
}

export function RadarList({ items, now, colors, compact = false }: RadarListProps) {
  return (
    <ol class={compact ? `${styles.list} ${styles.compact}` : styles.list} aria-label={RADAR_TEXTS.listLabel}>
      {radarRows(items, now).map((row) => {
        const color = colors[row.urgency];
        return (
          <li key={row.key} class={styles.row}>
            <span class={styles.bar} style={{ background: color }} aria-hidden="true" />
            <div>
              <div class={styles.title}>{row.title}</div>
              <div class={styles.source}>{row.source}</div>
            </div>
            <div class={styles.when}>
              <div class={styles.label} style={{ color }}>
                {row.label}
              </div>
              <div class={styles.date}>{row.date}</div>
            </div>
          </li>
        );
      })}
    </ol>
  );
}
