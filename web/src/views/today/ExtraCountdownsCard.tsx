// Today's card of the extra countdowns: per countdown its state, the elapsed bar and its dates.

import { CARD_TEXTS, cardRows, trackedTag } from '../../logic/views/extra_countdowns';
import type { ViewContract } from '../../shell/contract';
import { Section } from '../../shell/Section';
import { extraCountdowns as styles } from '../../styles/modules';
import { ProgressBar } from '../../shell/ProgressBar';

export function ExtraCountdownsCard({ snapshot, now }: ViewContract) {
  const items = snapshot.preferences.features.extraCountdowns.items;
  const rows = cardRows(items, snapshot.settings, now);
  return (
    <Section title={CARD_TEXTS.title} aside={<span class="tag">{trackedTag(rows.length)}</span>}>
      <div class={styles.card}>
        {rows.length === 0 && <p class={`muted ${styles.empty}`}>{CARD_TEXTS.empty}</p>}
        {rows.map((row, index) => (
          <div key={`${row.id}#${index}`} class={styles.item}>
            <div class={styles.itemHead}>
              <span class={styles.itemTitle}>{row.title}</span>
              <span class={styles.left}>
                <strong>{row.figure}</strong>
                {row.unit !== null && <small> {row.unit}</small>}
              </span>
            </div>
            <ProgressBar label={row.barLabel} percent={row.percent} color="var(--green)" />
            <div class={styles.meta}>
              <span>{row.elapsed}</span>
              <span>{row.dates}</span>
            </div>
          </div>
        ))}
      </div>
    </Section>
  );
}
