// The section every view is built from: a plain <section>, or a collapsible <details> that
// remembers in browser storage whether it was left open.

import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

import { storeOpen, storedOpen, type StorageSource } from './section_storage';

export interface SectionProps {
  title: string;
  /** Two digits shown before the title. */
  index?: string;
  /** A tag on the right of the head. */
  aside?: ComponentChildren;
  collapsible?: boolean;
  children?: ComponentChildren;
}

const pageStorage: StorageSource = () => globalThis.localStorage;

function Title({ title, index }: { title: string; index?: string | undefined }) {
  return (
    <div class="section-title">
      {index !== undefined && <span class="index">{index}</span>}
      <h2>{title}</h2>
    </div>
  );
}

export function Section({ title, index, aside, collapsible = false, children }: SectionProps) {
  const details = useRef<HTMLDetailsElement>(null);

  useEffect(() => {
    if (collapsible && details.current !== null && storedOpen(pageStorage, title)) {
      details.current.open = true;
    }
  }, [collapsible, title]);

  if (!collapsible) {
    return (
      <section class="section">
        <header class="section-head">
          <Title title={title} index={index} />
          {aside !== undefined && <div class="section-aside">{aside}</div>}
        </header>
        {children}
      </section>
    );
  }

  return (
    <details
      class="section section-collapsible"
      ref={details}
      onToggle={(event) => storeOpen(pageStorage, title, (event.currentTarget as HTMLDetailsElement).open)}
    >
      <summary class="section-head">
        <Title title={title} index={index} />
        <span class="section-aside">
          {aside}
          <span class="section-chevron" aria-hidden="true">
            ↙
          </span>
        </span>
      </summary>
      {children}
    </details>
  );
}
