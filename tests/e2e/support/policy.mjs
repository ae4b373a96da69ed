// The content policy the shell sends with its HTML pages, read from the one place that defines
// it (the bridge's asset header), so the demo server and the shell never drift apart.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const REPO = fileURLToPath(new URL('../../../', import.meta.url));
const HEADER = new URL('../../../src/bridge/assets.hpp', import.meta.url);

/** The base policy: the constant's adjacent string literals joined. */
export function shellPolicy() {
  const source = readFileSync(HEADER, 'utf8');
  const found = /kContentPolicy\s*=\s*((?:\s*"(?:[^"\\]|\\.)*")+)\s*;/.exec(source);
  if (!found) throw new Error(`no kContentPolicy in ${HEADER.pathname}`);
  return [...found[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join('');
}
