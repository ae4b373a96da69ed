// The first-run wizard: shown while the data want it or once asked for, until it is closed.

import { useState } from 'preact/hooks';

import type { Snapshot } from '../logic/model';
import { wizardWanted } from './texts';
import { SETUP_WIZARD } from './view_bindings';

export interface Setup {
  shown: boolean;
  open: () => void;
  close: () => void;
}

export function useSetup(snapshot: Snapshot | null, now: number | null): Setup {
  const [open, setOpen] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  return {
    shown: SETUP_WIZARD !== null && wizardWanted(snapshot, now, open, dismissed),
    open: () => setOpen(true),
    close: () => {
      setOpen(false);
      setDismissed(true);
    },
  };
}
