// Kept apart from shell/view_bindings.ts: Today reads these, and the view bindings import Today.

import type { ComponentType } from 'preact';

import type { ViewContract } from '../../shell/contract';
import { DeadlinesCard } from '../radar/DeadlinesCard';
import { RoomCard } from '../radar/RoomCard';
import { ExtraCountdownsCard } from './ExtraCountdownsCard';

/**
 * The Today cards of features, by feature id; an entry of the registry that lists a Today card
 * shows it once its component is bound here.
 */
export const TODAY_CARDS: Readonly<Record<string, ComponentType<ViewContract> | undefined>> = {
  radar: DeadlinesCard,
  roomBeforeEvent: RoomCard,
  extraCountdowns: ExtraCountdownsCard,
};
