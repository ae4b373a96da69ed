// The page's version comes from the project line of CMakeLists.txt, so the page and the binary
// it is embedded in always report the same one.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const PROJECT_LINE = /^[ \t]*project\([ \t]*orvane[ \t]+VERSION[ \t]+(\d+\.\d+\.\d+)(?=[\s)])/m;

/** The x.y.z of `project(orvane VERSION x.y.z ...)` in `file`; throws when there is no such line. */
export function cmakeVersion(file = new URL('../CMakeLists.txt', import.meta.url)) {
  const path = file instanceof URL ? fileURLToPath(file) : file;
  const match = PROJECT_LINE.exec(readFileSync(path, 'utf8'));
  if (match === null) {
    throw new Error(
      `${path} has no "project(orvane VERSION x.y.z" line; the page takes its version from it`,
    );
  }
  return match[1];
}
