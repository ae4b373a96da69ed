// Today's "Deadlines" card: the next three items, or one line saying why there are none. It
// shows no error and never asks for access by itself.

import { useMemo } from 'preact/hooks';

import { deadlinesCard, RADAR_TEXTS } from '../../logic/views/radar_view';
import type { ViewContract } from '../../shell/contract';
import { Section } from '../../shell/Section';
import { radar as styles } from '../../styles/modules';
import { RadarList } from './RadarList';
import { minuteOf, useRadarLoader, useShownItems } from './use_radar';

export function DeadlinesCard({ snapshot, now }: ViewContract) {
  const settings = snapshot.preferences.features.radar;
  const { data } = useRadarLoader(settings);
  const minute = minuteOf(now);
  const shown = useShownItems(data, settings, minute);
  const line = deadlinesCard(data, shown, settings.includeReminders);
  const { red, orange, yellow, green } = snapshot.settings.appearance;
  const first = line.kind === 'list' ? line.items : null;
  const list = useMemo(
    () => first !== null && <RadarList items={first} now={minute} colors={{ red, orange, yellow, green }} compact />,
    // The first three are a new array per render; their identity is the filtered list's.
    [shown, first !== null, minute, red, orange, yellow, green],
  );
  return (
    <Section title={RADAR_TEXTS.cardTitle} aside={<span class="tag">{RADAR_TEXTS.cardTag}</span>}>
      {line.kind === 'list' ? list : <p class={line.empty === true ? `muted ${styles.empty}` : 'muted'}>{line.text}</p>}
    </Section>
  );
}
