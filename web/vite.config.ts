import { defineConfig } from 'vitest/config';

// The page is one static build served by the shell from memory: no inline scripts (the content
// policy allows only 'self'), hashed file names under assets/, nothing fetched from elsewhere.
export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  css: { modules: { generateScopedName: '[name]-[local]' } },
  test: {
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    environment: 'node',
    env: { TZ: 'Europe/Berlin' },
  },
});
