// A grid of day squares (the countdown's, the heat map). Pickable days are buttons with one
// tab stop between them; the arrow keys move a day up and down, a week left and right.

import { useRef, useState } from 'preact/hooks';

import { shiftDate } from '../../logic/calendar';
import type { LocalDate } from '../../logic/model';
import type { Square, SquareGrid as Grid } from '../../logic/views/squares';

export interface SquareGridProps {
  grid: Grid;
  label: string;
  /** The picked day, marked and holding the tab stop when it is in the grid. */
  selected?: LocalDate;
  onPick?: (date: LocalDate) => void;
}

const STEPS: Readonly<Record<string, number>> = { ArrowUp: -1, ArrowDown: 1, ArrowLeft: -7, ArrowRight: 7 };

function squareStyle(square: Exclude<Square, { kind: 'blank' }>) {
  return { background: square.color, opacity: square.opacity };
}

export function SquareGrid({ grid, label, selected, onPick }: SquareGridProps) {
  const box = useRef<HTMLDivElement>(null);
  const [focused, setFocused] = useState<LocalDate | null>(null);

  const picks = grid.squares.flatMap((s) => (s.kind === 'pick' ? [s.date] : []));
  const pickable = new Set(picks);
  const last = picks.reduce<LocalDate | null>((latest, d) => (latest === null || d > latest ? d : latest), null);
  const first = picks.reduce<LocalDate | null>((earliest, d) => (earliest === null || d < earliest ? d : earliest), null);
  const stop =
    focused !== null && pickable.has(focused) ? focused : selected !== undefined && pickable.has(selected) ? selected : last;

  const moveTo = (date: LocalDate | null) => {
    if (date === null || !pickable.has(date)) return;
    setFocused(date);
    box.current?.querySelector<HTMLButtonElement>(`button[data-date="${date}"]`)?.focus();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const target = event.target as HTMLElement;
    const from = target.dataset['date'];
    if (from === undefined) return;
    const step = STEPS[event.key];
    if (step !== undefined) moveTo(shiftDate(from, step));
    else if (event.key === 'Home') moveTo(first);
    else if (event.key === 'End') moveTo(last);
    else return;
    event.preventDefault();
  };

  const style: Record<string, string> = { gridTemplateColumns: `repeat(${grid.columns}, minmax(0, 1fr))` };
  if (grid.maxWidth !== null) style['maxWidth'] = `${grid.maxWidth}px`;

  return (
    <div class="heatmap" role="group" aria-label={label} style={style} ref={box} onKeyDown={onKeyDown}>
      {grid.squares.map((square, i) => {
        if (square.kind === 'blank') return <span key={i} class="square blank" aria-hidden="true" />;
        if (square.kind === 'day') {
          return <span key={i} class="square" role="img" aria-label={square.label} title={square.title} style={squareStyle(square)} />;
        }
        return (
          <button
            key={i}
            type="button"
            class="square"
            data-date={square.date}
            aria-label={square.label}
            title={square.title}
            aria-current={square.date === selected ? 'true' : undefined}
            tabIndex={square.date === stop ? 0 : -1}
            style={squareStyle(square)}
            onFocus={() => setFocused(square.date)}
            onClick={() => onPick?.(square.date)}
          />
        );
      })}
    </div>
  );
}
