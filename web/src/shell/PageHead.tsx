// The head of every view: eyebrow and position, heading, description, theme button, date stamp.

import { dateStamp } from './stamp';
import type { ThemeButton } from './theme';
import { EYEBROW, positionText } from './texts';

export interface PageHeadProps {
  position: number;
  heading: string;
  description: string;
  theme: ThemeButton;
  onTheme: () => void;
  now: number | null;
}

function DateStamp({ now }: { now: number | null }) {
  const stamp = dateStamp(now);
  if (stamp === null) return <div class="date-stamp">—</div>;
  return (
    <div class="date-stamp">
      <span class="date-weekday">{stamp.weekday}</span>{' '}
      <span class="date-day">{stamp.day}</span>{' '}
      <span class="date-month">
        {stamp.month} {stamp.year}
      </span>
    </div>
  );
}

export function PageHead({ position, heading, description, theme, onTheme, now }: PageHeadProps) {
  return (
    <header class="page-head">
      <div class="page-title">
        <div class="eyebrow">
          {EYEBROW} <span class="eyebrow-number">{positionText(position)}</span>
        </div>
        <h1>{heading}</h1>
        <p class="page-description">{description}</p>
      </div>
      <div class="page-tools">
        <button
          type="button"
          class="theme-button"
          aria-label={theme.label}
          title={theme.title}
          onClick={onTheme}
        >
          {theme.symbol}
        </button>
        <DateStamp now={now} />
      </div>
    </header>
  );
}
