// The Today dashboard: the four module cards side by side, then the Today cards of the active
// features. It writes nothing itself; each card is another view and sends its own operations.

import type { ComponentChildren } from 'preact';

import { pagePlatform } from '../../backend/platform';
import type { FeatureKey, ModuleKey } from '../../logic/model';
import { featureRegistry } from '../../logic/registry';
import {
  ALL_OFF_TEXT,
  EXTRAS_CLASS,
  todayFeatureCards,
  todayLayout,
} from '../../logic/views/today';
import type { ViewContract } from '../../shell/contract';
import { CountdownView } from '../countdown/CountdownView';
import { FocusView } from '../focus/FocusView';
import { Checklist } from '../habits/Checklist';
import { DayCard } from '../sleep/DayCard';
import { CardBoundary } from './CardBoundary';
import { TODAY_CARDS } from './today_cards';

const hasCard = (id: FeatureKey) => TODAY_CARDS[id] !== undefined;

/** Every card gets the dashboard's contract unchanged. */
function moduleCard(module: ModuleKey, contract: ViewContract): ComponentChildren {
  switch (module) {
    case 'sleep':
      return <DayCard {...contract} />;
    case 'focus':
      return <FocusView {...contract} />;
    case 'habits':
      return <Checklist {...contract} compact />;
    case 'countdown':
      return <CountdownView {...contract} />;
  }
}

function featureCards(ids: readonly FeatureKey[], contract: ViewContract): ComponentChildren {
  return ids.map((id) => {
    const Card = TODAY_CARDS[id];
    if (Card === undefined) return null;
    return (
      <div key={id} class="today-card" data-feature={id}>
        <CardBoundary resetKey={contract.snapshot}>
          <Card {...contract} />
        </CardBoundary>
      </div>
    );
  });
}

export function Today(contract: ViewContract) {
  const features = contract.snapshot.preferences.features;
  const cards = todayFeatureCards(featureRegistry(pagePlatform()), features, hasCard).map(
    (entry) => entry.id,
  );
  const layout = todayLayout(features, cards);
  return (
    <>
      <div class={layout.gridClass}>
        {layout.modules.map(({ module, cell }) => (
          <div key={cell} class={cell}>
            <CardBoundary resetKey={contract.snapshot}>{moduleCard(module, contract)}</CardBoundary>
          </div>
        ))}
        {featureCards(layout.inGrid, contract)}
        {layout.empty && <p class="muted today-empty">{ALL_OFF_TEXT}</p>}
      </div>
      {layout.extras.length > 0 && (
        <div class={EXTRAS_CLASS}>{featureCards(layout.extras, contract)}</div>
      )}
    </>
  );
}
