/** The x.y.z of `project(orvane VERSION x.y.z ...)` in `file` (../CMakeLists.txt by default). */
export function cmakeVersion(file?: URL | string): string;
