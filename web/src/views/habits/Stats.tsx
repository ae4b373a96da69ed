// A stats list: term and value pairs in the given order.

import type { StatPair } from '../../logic/views/squares';

export function Stats({ pairs }: { pairs: readonly StatPair[] }) {
  return (
    <dl class="stats">
      {pairs.map((pair) => (
        <div key={pair.term}>
          <dt>{pair.term}</dt>
          <dd>{pair.value}</dd>
        </div>
      ))}
    </dl>
  );
}
