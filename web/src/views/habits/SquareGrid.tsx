// A grid of day squares (the countdown's, the heat map). Pickable days are buttons with one
// tab stop between them; the arrow keys move a day up and down, a week left and right.
// A square is drawn again only when what it shows changed: a tick redraws one day, not years.

import { Component } from 'preact';
import { useMemo, useRef, useState } from 'preact/hooks';

import { shiftDate } from '../../logic/calendar';
import type { LocalDate } from '../../logic/model';
import { sameSquare } from '../../logic/views/same_square';
import type { Square, SquareGrid as Grid } from '../../logic/views/squares';
import { squareGrid as css } from '../../styles/modules';

export interface SquareGridProps {
  grid: Grid;
  label: string;
  /** The picked day, marked and holding the tab stop when it is in the grid. */
  selected?: LocalDate;
  onPick?: (date: LocalDate) => void;
}

const STEPS: Readonly<Record<string, number>> = { ArrowUp: -1, ArrowDown: 1, ArrowLeft: -7, ArrowRight: 7 };

/** What the squares call back: one object for the grid's life, reading the latest handlers. */
interface SquareActions {
  pick(date: LocalDate): void;
  focus(date: LocalDate): void;
}

interface CellProps {
  square: Square;
  current: boolean;
  stop: boolean;
  actions: SquareActions;
}

class Cell extends Component<CellProps> {
  override shouldComponentUpdate(next: CellProps): boolean {
    const now = this.props;
    return !(
      next.current === now.current && next.stop === now.stop && next.actions === now.actions &&
      sameSquare(next.square, now.square)
    );
  }

  override render({ square, current, stop, actions }: CellProps) {
    if (square.kind === 'blank') return <span class="square blank" aria-hidden="true" />;
    const style = { background: square.color, opacity: square.opacity };
    if (square.kind === 'day') {
      return <span class="square" role="img" aria-label={square.label} title={square.title} style={style} />;
    }
    const date = square.date;
    return (
      <button
        type="button"
        class="square"
        data-date={date}
        aria-label={square.label}
        title={square.title}
        aria-current={current ? 'true' : undefined}
        tabIndex={stop ? 0 : -1}
        style={style}
        onFocus={() => actions.focus(date)}
        onClick={() => actions.pick(date)}
      />
    );
  }
}

/** The pickable days of a grid, and its first and last. */
function pickableDays(squares: readonly Square[]) {
  const pickable = new Set<LocalDate>();
  let first: LocalDate | null = null;
  let last: LocalDate | null = null;
  for (const s of squares) {
    if (s.kind !== 'pick') continue;
    pickable.add(s.date);
    if (first === null || s.date < first) first = s.date;
    if (last === null || s.date > last) last = s.date;
  }
  return { pickable, first, last };
}

export function SquareGrid({ grid, label, selected, onPick }: SquareGridProps) {
  const box = useRef<HTMLDivElement>(null);
  const [focused, setFocused] = useState<LocalDate | null>(null);
  const latestPick = useRef(onPick);
  latestPick.current = onPick;
  // Stable, so a new handler from the parent does not count as a change of every square.
  const actions = useMemo<SquareActions>(
    () => ({ pick: (date) => latestPick.current?.(date), focus: (date) => setFocused(date) }),
    [],
  );

  const { pickable, first, last } = useMemo(() => pickableDays(grid.squares), [grid.squares]);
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
    <div class={`heatmap ${css['grid']}`} role="group" aria-label={label} style={style} ref={box} onKeyDown={onKeyDown}>
      {grid.squares.map((square, i) => (
        <Cell
          key={i}
          square={square}
          current={square.kind === 'pick' && square.date === selected}
          stop={square.kind === 'pick' && square.date === stop}
          actions={actions}
        />
      ))}
    </div>
  );
}
