// The sidebar: word mark, one button per view, and the connection and edition lines.

import type { SidebarView } from '../logic/registry';
import { connectionTexts, EDITION, WORDMARK, WORDMARK_CAPTION } from './texts';

export interface SidebarProps {
  views: readonly SidebarView[];
  currentId: string;
  demo: boolean;
  onNavigate: (viewId: string) => void;
}

export function Sidebar({ views, currentId, demo, onNavigate }: SidebarProps) {
  const connection = connectionTexts(demo);
  return (
    <aside class="sidebar">
      <div class="wordmark">
        <div class="brand-grid" aria-hidden="true">
          {Array.from({ length: 9 }, (_, i) => (
            <span key={i} />
          ))}
        </div>
        <div>
          <span class="wordmark-name">{WORDMARK}</span>
          <span class="wordmark-caption">{WORDMARK_CAPTION}</span>
        </div>
      </div>
      <nav aria-label="Modules">
        {views.map((view) => (
          <button
            key={view.id}
            type="button"
            aria-current={view.id === currentId ? 'page' : undefined}
            onClick={() => onNavigate(view.id)}
          >
            <span class="nav-symbol" style={view.color === null ? undefined : { color: view.color }}>
              {view.symbol}
            </span>{' '}
            <span class="nav-label">{view.label}</span>
            {view.digit !== null && (
              <>
                {' '}
                <kbd class="nav-key">{view.digit}</kbd>
              </>
            )}
          </button>
        ))}
      </nav>
      <div class="sidebar-bottom">
        <div class="connection">{connection.line}</div>
        <p class="sidebar-note">{connection.note}</p>
        <div class="edition">{EDITION}</div>
      </div>
    </aside>
  );
}
