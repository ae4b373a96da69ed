import { defineConfig } from 'vitest/config';

import { cmakeVersion } from './cmake_version.mjs';

// A component module's classes read module + "-" + local name (radar-row from the class row of
// radar.module.css): readable in tests and in the inspector, and never equal to a global class.
export function scopedClassName(local: string, file: string): string {
  const path = file.split('?')[0] ?? file;
  const name = path.slice(path.search(/[^/\\]*$/));
  const module = name.replace(/(\.module)?\.css$/, '');
  return `${module}-${local}`;
}

// The page is one static build served by the shell from memory: no inline scripts (the content
// policy allows only 'self'), hashed file names under assets/, nothing fetched from elsewhere.
export default defineConfig({
  // The version of CMakeLists.txt's project line, for the bundle and the tests alike.
  define: { __ORVANE_VERSION__: JSON.stringify(cmakeVersion()) },
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  css: { modules: { generateScopedName: scopedClassName } },
  test: {
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    environment: 'node',
    env: { TZ: 'Europe/Berlin' },
  },
});
