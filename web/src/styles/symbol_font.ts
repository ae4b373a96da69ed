// The page mounts once global.css's symbol font has loaded. Chromium shapes the radar's "⌖"
// with the installed monospace font ahead of 'Orvane Symbols' while that font is still on its
// way, and never shapes it again when it arrives: the missing-glyph box stays. Text shaped after
// the load takes the glyph from our font. A failed or slow load only costs the symbol.

export const SYMBOL_FAMILY = 'Orvane Symbols';
/** The one character the font carries (see the @font-face's unicode-range). */
export const SYMBOL_SAMPLE = '\u2316';
const WAIT_MS = 1000;

/** Resolves when the symbol font is in, has failed, or `waitMs` have passed. */
export function symbolFontLoaded(
  fonts: Pick<FontFaceSet, 'load'> | undefined = globalThis.document?.fonts,
  waitMs = WAIT_MS,
): Promise<void> {
  if (fonts === undefined) return Promise.resolve();
  const loaded = fonts.load(`12px "${SYMBOL_FAMILY}"`, SYMBOL_SAMPLE).then(
    () => undefined,
    () => undefined,
  );
  const waited = new Promise<void>((done) => setTimeout(done, waitMs));
  return Promise.race([loaded, waited]);
}
