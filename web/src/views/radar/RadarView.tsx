// The Deadline Radar page: what is due in the user's calendars, task lists and Google, coloured
// by urgency, with the access notice, the Google form where there is no calendar store, and a
// Refresh button.

import { useEffect, useMemo } from 'preact/hooks';

import { pagePlatform } from '../../backend/platform';
import { accessToAsk, countText, formOnPage, isReadable, RADAR_TEXTS, radarAside } from '../../logic/views/radar_view';
import type { ViewBodyContract } from '../../shell/contract';
import { Section } from '../../shell/Section';
import { radar as styles } from '../../styles/modules';
import { AccessNotice } from './AccessNotice';
import { GoogleConnectForm } from './GoogleConnectForm';
import { RadarList } from './RadarList';
import { askedAccess, minuteOf, useRadarLoader, useShownItems } from './use_radar';

export function RadarView({ snapshot, now }: ViewBodyContract) {
  const settings = snapshot.preferences.features.radar;
  const reading = useRadarLoader(settings);
  const { data, error, loading } = reading;
  const minute = minuteOf(now);
  const shown = useShownItems(data, settings, minute);
  const status = data?.status ?? null;
  const { red, orange, yellow, green } = snapshot.settings.appearance;

  useEffect(() => {
    if (status === null) return;
    const ask = accessToAsk(status, settings.includeReminders, askedAccess);
    if (!ask.events && !ask.reminders) return;
    if (ask.events) askedAccess.events = true;
    if (ask.reminders) askedAccess.reminders = true;
    reading.requestAccess();
    // Asked on a new status or switch only; the memo keeps it to once per kind and page.
  }, [status, settings.includeReminders]);

  // The same element while nothing it draws changed: a second's tick then skips the list.
  const list = useMemo(
    () => <RadarList items={shown} now={minute} colors={{ red, orange, yellow, green }} />,
    [shown, minute, red, orange, yellow, green],
  );

  return (
    <Section title={RADAR_TEXTS.pageTitle} aside={<span class="tag">{radarAside(status, pagePlatform())}</span>}>
      <div class={styles.page}>
        <div class={styles.toolbar}>
          <span aria-live="polite">{countText(loading, data, shown.length)}</span>
          <button type="button" disabled={loading} onClick={() => reading.refresh(true)}>
            {RADAR_TEXTS.refresh}
          </button>
        </div>
        {status !== null && (
          <AccessNotice
            status={status}
            includeReminders={settings.includeReminders}
            onGrant={reading.requestAccess}
            disabled={loading}
          />
        )}
        {status !== null && formOnPage(status) && <GoogleConnectForm disabled={loading} />}
        {error !== '' && (
          <div class="notice error" role="alert">
            <strong>{RADAR_TEXTS.readFailed}</strong>
            <p>{error}</p>
          </div>
        )}
        {data !== null && isReadable(data.status, settings.includeReminders) && shown.length === 0 && error === '' && (
          <p class={styles.empty}>{RADAR_TEXTS.nothingDue}</p>
        )}
        {shown.length > 0 && list}
      </div>
    </Section>
  );
}
