/** The x.y.z of CMakeLists.txt's project line, put in by vite.config.ts at build time. */
declare const __ORVANE_VERSION__: string;
