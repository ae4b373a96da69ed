// "Keyboard, not mouse": the window's keys, worded for the sidebar as it is now.

import { keyboardLines, keysText, SETTINGS_TEXTS } from '../../logic/views/settings_form';
import { Section } from '../../shell/Section';

export function KeyboardSection({ viewLabels }: { viewLabels: readonly string[] }) {
  return (
    <Section title={SETTINGS_TEXTS.keysTitle} collapsible>
      <ul class="shortcut-list">
        {keyboardLines(viewLabels).map((line) => (
          <li key={line.text}>
            <kbd>{keysText(line.keys)}</kbd>
            <span>{line.text}</span>
          </li>
        ))}
      </ul>
      <p class="caption">{SETTINGS_TEXTS.keysCaption}</p>
    </Section>
  );
}
