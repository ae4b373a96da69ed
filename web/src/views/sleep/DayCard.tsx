// The sleep module's day card: where the day stands between wake and bed. Shown on the Sleep
// view and on Today.

import { failureText } from '../../logic/failure_text';
import type { Snapshot } from '../../logic/model';
import { dayCard, SLEEP_TEXTS, type DayCardModel } from '../../logic/views/sleep_view';
import { momentTime } from '../../logic/views/moment_time';
import { Section } from '../../shell/Section';
import { ProgressBar } from '../../shell/ProgressBar';

export interface DayCardProps {
  snapshot: Snapshot;
  now: number;
}

export function DayCard({ snapshot, now }: DayCardProps) {
  let model: DayCardModel;
  try {
    model = dayCard(snapshot, now);
  } catch (reason) {
    return (
      <Section title={snapshot.settings.sleep.title} index="01">
        <p class="form-error" role="alert">
          {failureText(reason)}
        </p>
      </Section>
    );
  }
  return (
    <Section title={model.title} index="01" aside={<span class="tag">{model.tag}</span>}>
      <div class="day-head spread">
        <strong style={{ color: model.color, opacity: model.statusOpacity }}>{model.status}</strong>
        <span class="live-clock">{momentTime(now)}</span>
      </div>
      <ProgressBar
        label={SLEEP_TEXTS.progressLabel}
        percent={model.percent}
        fill={model.progress}
        color={model.color}
      />
      <div class="spread day-times">
        <span>
          {model.wakeLabel} {model.wakeTime}
        </span>
        <span>Bed {model.bedTime}</span>
      </div>
      <p class="phase" style={{ color: model.color }}>
        {model.phase}
      </p>
    </Section>
  );
}
