// The page for the end-to-end tests of the feature panels: the whole page, built from the same
// sources, whose Settings view shows the features with their switches and panels. It is built
// only by those tests, into a folder of their own (under /panels-test/), and never into
// web/dist, so the binary never carries it.
//   vite build --config tests/pages/vite.config.mjs --outDir DIR/panels-test

import { fileURLToPath } from 'node:url';
import { defineConfig, mergeConfig } from 'vite';

import page from '../../vite.config.ts';

const web = fileURLToPath(new URL('../../', import.meta.url));
const here = fileURLToPath(new URL('./', import.meta.url));

/** The shell's view bindings, with the test's Settings body in place. */
function testBindings() {
  return {
    name: 'orvane-test-bindings',
    enforce: 'pre',
    resolveId(source, importer) {
      if (source === './view_bindings' && importer?.endsWith('/src/shell/Shell.tsx')) {
        return `${here}test_bindings.ts`;
      }
      return null;
    },
  };
}

export const BASE = '/panels-test/';

export default mergeConfig(
  page,
  defineConfig({
    root: web,
    base: BASE,
    plugins: [testBindings()],
    build: { rollupOptions: { input: `${here}features.html` } },
  }),
);
