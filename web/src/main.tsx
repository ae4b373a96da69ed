// The page's entry: chooses the client once (the bridge's in the desktop application, the
// in-memory sample otherwise) and mounts the shell once the symbol font is in.

import './styles/global.css';

import { render } from 'preact';

import { isDesktopView } from './backend/bridge';
import { thePageBackend } from './backend/page';
import { Shell } from './shell/Shell';
import { symbolFontLoaded } from './styles/symbol_font';

// Without the bridge the page works on sample data in memory and opens no connection at all.
const backend = thePageBackend();

const root = document.getElementById('root');
if (root !== null) {
  void symbolFontLoaded().then(() =>
    render(
      <Shell
        client={backend.client}
        updater={backend.updater}
        demo={backend.demo}
        platform={backend.platform}
        desktopSign={isDesktopView()}
      />,
      root,
    ),
  );
}
