// Today's "Room before your next event": how many focus blocks fit before the next timed event
// today. It draws nothing while neither the calendars nor Google can be read.

import { localTimeText } from '../../logic/radar';
import { blockWord, RADAR_TEXTS, roomCard, roomDetail } from '../../logic/views/radar_view';
import type { ViewContract } from '../../shell/contract';
import { Section } from '../../shell/Section';
import { roomBeforeEvent as styles } from '../../styles/modules';
import { minuteOf, useRadarLoader, useShownItems } from './use_radar';

export function RoomCard({ snapshot, now }: ViewContract) {
  const settings = snapshot.preferences.features.radar;
  const { data } = useRadarLoader(settings);
  const shown = useShownItems(data, settings, minuteOf(now));
  const room = roomCard(data, shown, now, snapshot.settings.focus.blockMinutes);
  if (room.kind === 'hidden') return null;
  return (
    <Section title={RADAR_TEXTS.roomTitle} aside={<span class="tag">{RADAR_TEXTS.roomTag}</span>}>
      {room.kind === 'text' ? (
        <p class="muted">{room.text}</p>
      ) : (
        <>
          <p class={styles.room}>
            Room for ~<strong>{room.blocks}</strong> focus {blockWord(room.blocks)} before {room.title} at{' '}
            {localTimeText(room.start)}
          </p>
          <p class={styles.detail}>{roomDetail(room)}</p>
        </>
      )}
    </Section>
  );
}
