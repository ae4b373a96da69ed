// A thin bar in the page's "progress" style, announced as a progressbar from 0 to 100.

import type { JSX } from 'preact';

interface ProgressBarProps {
  /** The accessible name. */
  label: string;
  /** The value announced, a per cent. */
  percent: number;
  /** How much of the bar is filled, as a CSS width; the per cent when absent. */
  width?: string;
  /** The fill's colour. */
  color: string;
}

export function ProgressBar({ label, percent, width, color }: ProgressBarProps): JSX.Element {
  return (
    <div
      class="progress"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
    >
      <span style={{ width: width ?? `${percent}%`, background: color }} />
    </div>
  );
}
