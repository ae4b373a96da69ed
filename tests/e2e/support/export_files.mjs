// The page's own module of the browser's export files (web/src/logic/export_files.ts), compiled
// on the fly, so a test can hold the native export's files against what the browser would
// build from the same snapshot.

import { createRequire } from 'node:module';
import { join } from 'node:path';

import { REPO } from './policy.mjs';

const require = createRequire(join(REPO, 'web', 'package.json'));

let loaded;

/** The module's exports: csvFiles, jsonFile, exportFiles and the rest. */
export function loadExportFiles() {
  loaded ??= (async () => {
    const esbuild = require('esbuild');
    const built = await esbuild.build({
      entryPoints: [join(REPO, 'web', 'src', 'logic', 'export_files.ts')],
      bundle: true,
      format: 'esm',
      platform: 'neutral',
      write: false,
      logLevel: 'silent',
    });
    const code = Buffer.from(built.outputFiles[0].text).toString('base64');
    return import(`data:text/javascript;base64,${code}`);
  })();
  return loaded;
}
