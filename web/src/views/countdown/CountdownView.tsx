// The countdown: the days left, a grid of one square a day, its figures and its dates.

import { useMemo } from 'preact/hooks';

import type { CountdownSettings, Snapshot } from '../../logic/model';
import { COUNTDOWN_TEXTS, countdownFigures, type CountdownFigures } from '../../logic/views/countdown_view';
import { Section } from '../../shell/Section';
import { SquareGrid } from '../habits/SquareGrid';
import { Stats } from '../habits/Stats';

export interface CountdownViewProps {
  snapshot: Snapshot;
  now: number;
  /** Any countdown (title and dates); the main one when absent. */
  countdown?: Pick<CountdownSettings, 'title' | 'startDate' | 'endDate'>;
}

type Figures = { ok: true; value: CountdownFigures } | { ok: false; text: string };

export function CountdownView({ snapshot, now, countdown }: CountdownViewProps) {
  const shown = countdown ?? snapshot.settings.countdown;
  const figures = useMemo((): Figures => {
    try {
      return { ok: true, value: countdownFigures(shown, snapshot.settings, now) };
    } catch (error) {
      return { ok: false, text: error instanceof Error ? error.message : String(error) };
    }
  }, [shown, snapshot.settings, now]);

  return (
    <Section title={shown.title} index={COUNTDOWN_TEXTS.index} aside={<span class="tag">{COUNTDOWN_TEXTS.tag}</span>}>
      {figures.ok ? (
        <>
          <div class="countdown-head spread">
            <div>
              <strong>{figures.value.daysLeft}</strong> <small>{COUNTDOWN_TEXTS.daysLeft}</small>
            </div>
            <div>
              <p>{COUNTDOWN_TEXTS.perspective}</p>
              <p class="muted">{COUNTDOWN_TEXTS.count}</p>
            </div>
          </div>
          <SquareGrid grid={figures.value.grid} label={COUNTDOWN_TEXTS.gridLabel} />
          <Stats pairs={figures.value.stats} />
          <p class="caption">{figures.value.caption}</p>
        </>
      ) : (
        <p class="notice error" role="alert">
          {figures.text}
        </p>
      )}
    </Section>
  );
}
