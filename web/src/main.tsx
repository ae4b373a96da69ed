// The page's entry: chooses the client once (the bridge's in the desktop application, the
// in-memory sample otherwise) and mounts the shell once the symbol font is in.

import './styles/global.css';

import { render } from 'preact';

import { isDesktopView, pageBridge } from './backend/bridge';
import { bridgeBackendClient } from './backend/client';
import { pagePlatform } from './backend/platform';
import { updaterFor } from './backend/updater';
import { SampleBackend } from './logic/sample_backend';
import { Shell } from './shell/Shell';
import { symbolFontLoaded } from './styles/symbol_font';

const bridge = pageBridge();
// Without the bridge the page works on sample data in memory and opens no connection at all.
const client = bridge !== null ? bridgeBackendClient(bridge) : new SampleBackend(() => Date.now());

const root = document.getElementById('root');
if (root !== null) {
  void symbolFontLoaded().then(() =>
    render(
      <Shell
        client={client}
        updater={updaterFor(bridge)}
        demo={bridge === null}
        platform={pagePlatform()}
        desktopSign={isDesktopView()}
      />,
      root,
    ),
  );
}
