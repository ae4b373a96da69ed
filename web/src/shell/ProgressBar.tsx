// A thin bar in the page's "progress" style, announced as a progressbar from 0 to 100.

import type { JSX } from 'preact';

interface ProgressBarProps {
  /** The accessible name. */
  label: string;
  /** The value announced, a per cent. */
  percent: number;
  /** How much of the bar is filled, from 0 to 1; the per cent when absent. */
  fill?: number;
  /** The fill's colour. */
  color: string;
}

/** The filled share, kept within the bar; a value that is not a number draws an empty bar. */
function fillShare(percent: number, fill?: number): number {
  return Math.min(1, Math.max(0, fill ?? percent / 100)) || 0;
}

export function ProgressBar({ label, percent, fill, color }: ProgressBarProps): JSX.Element {
  // A scale of the full-width fill rather than a width: the glide between ticks then needs no
  // layout, only the compositor.
  return (
    <div
      class="progress"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
    >
      <span style={{ transform: `scaleX(${fillShare(percent, fill)})`, background: color }} />
    </div>
  );
}
