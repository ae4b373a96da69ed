// Settings → Features as far as the feature panels need it, for the end-to-end tests until the
// Settings page exists: every feature of the registry with its switch (written by the switch
// rule) and, where Settings shows one, its panel with the panel contract.

import type { ComponentType } from 'preact';

import { pagePlatform } from '../../src/backend/platform';
import { isModule, isSwitchedOn, showsPanel, switchFeature, withFeature } from '../../src/logic/gating';
import type { ConfigKey, FeatureKey } from '../../src/logic/model';
import { FEATURE_GROUPS, featuresInGroup, type FeatureEntry } from '../../src/logic/registry';
import type { ConfigContract, SettingsContract } from '../../src/shell/contract';
import { Section } from '../../src/shell/Section';
import { CONFIG_PANELS } from '../../src/views/features/config_panels';

function panelOf(id: FeatureKey): ComponentType<ConfigContract> | undefined {
  if (isModule(id)) return undefined;
  return CONFIG_PANELS[id as ConfigKey] as ComponentType<ConfigContract> | undefined;
}

function FeatureRow({ entry, contract }: { entry: FeatureEntry; contract: SettingsContract }) {
  const { snapshot, busy, savePreferences } = contract;
  const preferences = snapshot.preferences;
  const features = preferences.features;
  const on = isSwitchedOn(features, entry.id);
  const switched = entry.builtIn ? null : switchFeature(preferences, entry.id, !on);
  const Panel = panelOf(entry.id);
  return (
    <div class="feature" data-feature={entry.id}>
      <div class="spread">
        <div>
          <strong>{entry.label}</strong>
          <p class="muted feature-description">{entry.description}</p>
        </div>
        {!entry.builtIn && (
          <button
            type="button"
            class="switch"
            role="switch"
            aria-checked={on}
            aria-label={entry.label}
            disabled={busy || switched === null}
            onClick={() => {
              if (switched !== null) void savePreferences(switched);
            }}
          />
        )}
      </div>
      {Panel !== undefined && showsPanel(features, entry.id) && (
        <div class="feature-options">
          <Panel
            id={entry.id as ConfigKey}
            value={features[entry.id as ConfigKey]}
            features={features}
            snapshot={snapshot}
            busy={busy}
            save={(value) => savePreferences(withFeature(preferences, entry.id as ConfigKey, value))}
          />
        </div>
      )}
    </div>
  );
}

export function FeaturesHarness(contract: SettingsContract) {
  const platform = pagePlatform();
  return (
    <Section title="Features">
      {FEATURE_GROUPS.map(({ group, hint }) => (
        <div key={group} class="feature-group">
          <h3>{group}</h3>
          <p class="feature-group-hint">{hint}</p>
          {featuresInGroup(platform, group).map((entry) => (
            <FeatureRow key={entry.id} entry={entry} contract={contract} />
          ))}
        </div>
      ))}
    </Section>
  );
}
