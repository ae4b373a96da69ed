// The Habits page: the full checklist of the main list, or of a space's list when given one.

import type { ViewContract } from '../../shell/contract';
import { Checklist } from './Checklist';

export interface HabitsViewProps extends Pick<ViewContract, 'snapshot' | 'now' | 'busy' | 'run'> {
  space?: string;
}

export function HabitsView({ snapshot, now, busy, run, space }: HabitsViewProps) {
  return <Checklist snapshot={snapshot} now={now} busy={busy} run={run} {...(space === undefined ? {} : { space })} />;
}
