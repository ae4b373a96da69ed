// Insights: the last seven days against the seven before them, and bedtime against the next
// day's focus. It only reads; each section's figures come from logic/views/insights.ts, once
// per snapshot and date, and a section whose figures fail shows why in its own place.

import type { ComponentChildren } from 'preact';

import { failureText } from '../../logic/failure_text';
import {
  CHART,
  INSIGHTS_TEXTS,
  RELATION_TAG,
  focusInsights,
  habitInsights,
  insightsRange,
  insightsSections,
  relationInsights,
  rhythmInsights,
  type Badge,
  type FocusSummary,
  type HabitsSummary,
  type RelationTexts,
  type SleepRhythm,
} from '../../logic/views/insights';
import type { Snapshot } from '../../logic/model';
import type { ViewContract } from '../../shell/contract';
import { Section } from '../../shell/Section';
import { insights as css } from '../../styles/modules';

const classes = (...names: (string | false | undefined)[]) => names.filter(Boolean).join(' ');

/** The section's body from its figures, or the reason they could not be had. */
function Figures<T>({ snapshot, now, compute, render }: {
  snapshot: Snapshot;
  now: number;
  compute: (snapshot: Snapshot, now: number) => T;
  render: (value: T) => ComponentChildren;
}) {
  let value: T;
  try {
    value = compute(snapshot, now);
  } catch (reason) {
    return (
      <p class="form-error" role="alert">
        {failureText(reason)}
      </p>
    );
  }
  return <>{render(value)}</>;
}

function DeltaBadge({ badge }: { badge: Badge }) {
  return <span class={classes(css.delta, css[badge.tone])}>{badge.text}</span>;
}

function FocusChart({ summary }: { summary: FocusSummary }) {
  const { axisY, labelY, width, height, barWidth, ghostWidth, ghostShift, radius, valueGap } = CHART;
  const middle = barWidth / 2;
  return (
    <svg class={css.chart} viewBox={`0 0 ${width} ${height}`} role="img" aria-label={summary.chartLabel}>
      <line class={css.axis} x1={0} x2={width} y1={axisY} y2={axisY} />
      {summary.days.map((day) => (
        <g key={day.date}>
          <title>{day.title}</title>
          {day.previousHeight > 0 && (
            <rect
              class={css.ghost}
              x={day.x - ghostShift}
              y={axisY - day.previousHeight}
              width={ghostWidth}
              height={day.previousHeight}
              rx={radius}
            />
          )}
          {day.height > 0 && (
            <>
              <rect
                class={day.today ? css.barToday : css.bar}
                x={day.x}
                y={axisY - day.height}
                width={barWidth}
                height={day.height}
                rx={radius}
              />
              <text class={css.value} x={day.x + middle} y={axisY - day.height - valueGap}>
                {day.minutes}
              </text>
            </>
          )}
          <text class={css.label} x={day.x + middle} y={labelY}>
            {day.weekday}
          </text>
        </g>
      ))}
    </svg>
  );
}

function FocusBody({ summary }: { summary: FocusSummary }) {
  return (
    <div class={css.split}>
      <div>
        <FocusChart summary={summary} />
        <p class={css.legend}>
          <span>
            <i class={classes(css.swatch, css.swatchNow)} aria-hidden="true" />
            {INSIGHTS_TEXTS.legendNow}
          </span>
          <span>
            <i class={classes(css.swatch, css.swatchPrev)} aria-hidden="true" />
            {INSIGHTS_TEXTS.legendPrevious}
          </span>
        </p>
      </div>
      <div>
        <span class={css.bigLabel}>{INSIGHTS_TEXTS.weekTotal}</span>
        <strong class={css.big}>{summary.totalText}</strong>
        <DeltaBadge badge={summary.badge} />
        <ul class={css.facts}>
          {summary.facts.map((fact) => (
            <li key={fact}>{fact}</li>
          ))}
        </ul>
      </div>
    </div>
  );
}

function HabitsBody({ summary }: { summary: HabitsSummary }) {
  return (
    <>
      <div class={css.days} role="group" aria-label={summary.label}>
        {summary.days.map((day) => (
          <div
            key={day.date}
            class={classes(css.day, day.complete && css.complete, !day.tracked && css.untracked)}
            title={day.title}
          >
            <div class={css.track}>
              <div class={css.fill} style={{ height: `${day.percent ?? 0}%` }} />
            </div>
            <span aria-hidden="true">{day.weekday}</span>
          </div>
        ))}
      </div>
      <dl class="stats">
        <div>
          <dt>Completed days</dt>
          <dd>{summary.completedText}</dd>
        </div>
        <div>
          <dt>Completion rate</dt>
          <dd>
            {summary.rateText}
            {summary.rateBadge !== null && (
              <>
                {' '}
                <DeltaBadge badge={summary.rateBadge} />
              </>
            )}
          </dd>
        </div>
        <div>
          <dt>Current streak</dt>
          <dd>{summary.currentStreak}</dd>
        </div>
        <div>
          <dt>Best streak</dt>
          <dd>{summary.bestStreak}</dd>
        </div>
      </dl>
      <p class="caption">{INSIGHTS_TEXTS.habitsCaption}</p>
    </>
  );
}

function RhythmBody({ rhythm }: { rhythm: SleepRhythm }) {
  if (rhythm.empty) return <p class={css.nodata}>{INSIGHTS_TEXTS.rhythmEmpty}</p>;
  return (
    <>
      <div class={css.sleepGrid}>
        {rhythm.metrics.map((metric) => (
          <div key={metric.name} class={css.metric}>
            <span class={css.metricName}>{metric.name}</span>
            <strong class={css.metricValue}>{metric.value}</strong>
            <span class={css.metricNote}>{metric.consistency}</span>
            <span class={css.metricNote}>{metric.note}</span>
          </div>
        ))}
      </div>
      <p class="caption">{INSIGHTS_TEXTS.rhythmCaption}</p>
    </>
  );
}

function RelationBody({ texts }: { texts: RelationTexts }) {
  if (!texts.enough) {
    return (
      <div class={css.relation}>
        <strong>{texts.sentence}</strong>
        <p class={css.nodata}>{texts.needs}</p>
      </div>
    );
  }
  return (
    <div class={css.relation}>
      <div class={css.sleepGrid}>
        {texts.sides.map((side) => (
          <div key={side.name} class={css.metric}>
            <span class={css.metricName}>{side.name}</span>
            <strong class={css.metricValue}>{side.value}</strong>
            <span class={css.metricNote}>{side.note}</span>
          </div>
        ))}
      </div>
      <p class={css.sentence}>{texts.sentence}</p>
      <p class="caption">{INSIGHTS_TEXTS.relationCaption}</p>
    </div>
  );
}

const tag = (text: string) => <span class="tag">{text}</span>;

export function InsightsView({ snapshot, now }: ViewContract) {
  const sections = insightsSections(snapshot.preferences.features);
  if (sections.length === 0) return <p class="muted">{INSIGHTS_TEXTS.allOff}</p>;
  const shows = (section: (typeof sections)[number]) => sections.includes(section);
  const figures = { snapshot, now };

  const focus = shows('focus') && (
    <Section title={INSIGHTS_TEXTS.focus} aside={tag(INSIGHTS_TEXTS.lastWeek)}>
      <Figures {...figures} compute={focusInsights} render={(summary) => <FocusBody summary={summary} />} />
    </Section>
  );
  const habits = shows('habits') && (
    <Section title={INSIGHTS_TEXTS.habits} aside={tag(INSIGHTS_TEXTS.lastWeek)}>
      <Figures {...figures} compute={habitInsights} render={(summary) => <HabitsBody summary={summary} />} />
    </Section>
  );
  const rhythm = shows('rhythm') && (
    <Section title={INSIGHTS_TEXTS.rhythm} aside={tag(INSIGHTS_TEXTS.lastWeek)}>
      <Figures {...figures} compute={rhythmInsights} render={(value) => <RhythmBody rhythm={value} />} />
    </Section>
  );
  const relation = shows('relation') && (
    <Section title={INSIGHTS_TEXTS.relation} aside={tag(RELATION_TAG)}>
      <Figures {...figures} compute={relationInsights} render={(texts) => <RelationBody texts={texts} />} />
    </Section>
  );

  return (
    <div class={css.page}>
      <Figures {...figures} compute={insightsRange} render={(range) => <p class={css.range}>{range}</p>} />
      {focus}
      <div class={css.split}>
        {habits}
        {rhythm}
      </div>
      {relation}
    </div>
  );
}
