// "Start fresh": the setup wizard again, and, while the data is still the private sample,
// clearing it (moved aside, never deleted) before the wizard.

import { SETTINGS_TEXTS, startFreshCaption } from '../../logic/views/settings_form';
import type { SettingsContract } from '../../shell/contract';
import { Section } from '../../shell/Section';

interface StartFreshProps extends Pick<SettingsContract, 'run' | 'confirm' | 'openSetup' | 'busy'> {
  realData: boolean;
  hasIssues: boolean;
}

export function StartFreshSection({ realData, hasIssues, busy, run, confirm, openSetup }: StartFreshProps) {
  const remove = async () => {
    if (!(await confirm(SETTINGS_TEXTS.removeSampleQuestion))) return;
    if (await run({ kind: 'reset_starter' })) openSetup();
  };
  return (
    <Section title={SETTINGS_TEXTS.freshTitle} aside={<span class="tag">{SETTINGS_TEXTS.freshTag}</span>} collapsible>
      <p class="caption">{startFreshCaption(realData)}</p>
      <div class="button-row settings-actions">
        <button type="button" disabled={busy} onClick={openSetup}>{SETTINGS_TEXTS.runSetup}</button>
        {!realData && (
          <button type="button" class="subtle-danger" disabled={busy || hasIssues} onClick={() => void remove()}>
            {SETTINGS_TEXTS.removeSample}
          </button>
        )}
      </div>
    </Section>
  );
}
