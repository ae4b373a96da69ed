// What views may ask of the shell: a confirmation and the writes, all through the one sequencer.

import { failureText } from '../logic/failure_text';
import { preferencesSavedText, type ShellSequencer } from '../logic/sequencer';
import { confirmInDialog } from './confirm_dialog';
import type { ViewContract } from './contract';
import { CONFIRM_FAILED } from './texts';

export type ViewActions = Pick<ViewContract, 'confirm' | 'run' | 'savePreferences'>;

/**
 * With `desktopSign` (either desktop sign) confirmations use the page's own dialog; `machine`
 * ("Mac" or "PC") names the saved preferences.
 */
export function viewActions(
  sequencer: ShellSequencer,
  desktopSign: boolean,
  machine: string,
): ViewActions {
  return {
    confirm: async (question) => {
      try {
        if (desktopSign) return await confirmInDialog(question);
        return window.confirm(question);
      } catch (reason) {
        sequencer.fail(CONFIRM_FAILED + failureText(reason));
        return false;
      }
    },
    run: (operation) => sequencer.run(operation),
    savePreferences: (preferences) =>
      sequencer.savePreferences(preferences, preferencesSavedText(machine)),
  };
}
