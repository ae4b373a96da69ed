// The page's own platform, read from its web view once.

import { platformOf, type NavigatorLike, type Platform } from '../logic/platform';

export * from '../logic/platform';

let pagePlatformAnswer: Platform | undefined;

/** The platform of the page's web view; it never changes while the page lives. */
export function pagePlatform(): Platform {
  pagePlatformAnswer ??= platformOf(
    (globalThis as { navigator?: NavigatorLike }).navigator ?? null,
  );
  return pagePlatformAnswer;
}
