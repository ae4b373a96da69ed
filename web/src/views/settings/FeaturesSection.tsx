// Settings → Features: every feature by group, its switch, and its options panel under it. Each
// change is written at once as the machine preferences, never the shared settings.

import type { ComponentType } from 'preact';

import { pagePlatform } from '../../backend/platform';
import { withFeature } from '../../logic/gating';
import type { ConfigKey, Preferences, Snapshot } from '../../logic/model';
import {
  featureGroups, featuresAside, featuresIntro, switchDisabled, switchedPreferences, type FeatureRow,
} from '../../logic/views/features_page';
import type { ConfigContract } from '../../shell/contract';
import { Section } from '../../shell/Section';
import { CONFIG_PANELS } from '../features/config_panels';

export interface FeaturesSectionProps {
  snapshot: Snapshot;
  busy: boolean;
  savePreferences: (preferences: Preferences) => Promise<boolean>;
}

function panelOf(row: FeatureRow): ComponentType<ConfigContract> | null {
  if (!row.showsOptions || row.entry.isModule) return null;
  return (CONFIG_PANELS[row.entry.id as ConfigKey] as ComponentType<ConfigContract> | undefined) ?? null;
}

function Options({ row, props }: { row: FeatureRow; props: FeaturesSectionProps }) {
  const Panel = panelOf(row);
  if (Panel === null) return null;
  const { snapshot, busy, savePreferences } = props;
  const preferences = snapshot.preferences;
  const id = row.entry.id as ConfigKey;
  return (
    <div class="feature-config">
      <Panel
        id={id}
        value={preferences.features[id]}
        features={preferences.features}
        snapshot={snapshot}
        busy={busy}
        save={(value) => savePreferences(withFeature(preferences, id, value))}
      />
    </div>
  );
}

function Info({ row, id }: { row: FeatureRow; id: string }) {
  return (
    <p class="feature-info" id={id}>
      {row.entry.description}
      {row.notes.map((note) => (
        <span key={note} class="feature-note">
          {note}
        </span>
      ))}
    </p>
  );
}

function Feature({ row, props }: { row: FeatureRow; props: FeaturesSectionProps }) {
  const { id, label, builtIn } = row.entry;
  const labelId = `feature-label-${id}`;
  const infoId = `feature-info-${id}`;

  if (builtIn) {
    return (
      <div class="feature" data-feature={id} data-builtin="true">
        <div class="feature-head">
          <span class="feature-included" aria-hidden="true">
            ✓
          </span>
          <div class="feature-text">
            <strong class="feature-label" id={labelId}>
              {label}
            </strong>
            <Info row={row} id={infoId} />
          </div>
        </div>
        <Options row={row} props={props} />
      </div>
    );
  }

  const toggle = (event: Event) => {
    const control = event.currentTarget as HTMLInputElement;
    const wanted = control.checked;
    // The switch shows what is stored; the next snapshot moves it once the write lands.
    control.checked = row.on;
    const next = switchedPreferences(props.snapshot.preferences, row, wanted);
    if (next !== null) void props.savePreferences(next);
  };

  const panel = panelOf(row);
  return (
    <div class="feature" data-feature={id} data-on={String(row.on)}>
      <div class="feature-head">
        <input
          type="checkbox"
          role="switch"
          class="switch"
          id={`feature-switch-${id}`}
          checked={row.on}
          aria-labelledby={labelId}
          aria-describedby={infoId}
          disabled={switchDisabled(row, props.busy)}
          onChange={toggle}
        />
        <div class="feature-text">
          <label class="feature-label" id={labelId} for={`feature-switch-${id}`}>
            {label}
          </label>
          <Info row={row} id={infoId} />
        </div>
      </div>
      {panel !== null && (
        <details class="feature-options">
          <summary>
            Options{' '}
            <span class="disclosure-sign" aria-hidden="true">
              ↙
            </span>
          </summary>
          <Options row={row} props={props} />
        </details>
      )}
    </div>
  );
}

export function FeaturesSection(props: FeaturesSectionProps) {
  const platform = pagePlatform();
  const groups = featureGroups(platform, props.snapshot.preferences.features);
  return (
    <Section title="Features" collapsible aside={<span class="tag">{featuresAside(platform)}</span>}>
      <p class="muted">{featuresIntro(platform)}</p>
      {groups.map((group) => (
        <details key={group.group} class="details feature-group" aria-label={group.group}>
          <summary>
            <span class="feature-group-title">
              <strong>{group.group}</strong>
              <span class="feature-group-hint">{group.hint}</span>
            </span>
            {group.count !== null && <span class="feature-group-count">{group.count}</span>}
            <span class="disclosure-sign" aria-hidden="true">
              ↙
            </span>
          </summary>
          {group.rows.map((row) => (
            <Feature key={row.entry.id} row={row} props={props} />
          ))}
        </details>
      ))}
    </Section>
  );
}
