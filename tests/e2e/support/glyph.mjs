// Whether a character is really drawn: its element's pixels against the same element showing a
// character no font has (the engine's missing-glyph box) and showing nothing at all.

/** The last private-use code point of plane 16: no font we meet carries it. */
export const NO_GLYPH = '\u{10FFFD}';
const BLANK = '\u00A0';

/**
 * Screenshots of `element` (a Playwright locator over one text node) as it is, with its text
 * swapped for NO_GLYPH and for a blank; the text node keeps its identity and its text after.
 */
export async function glyphShots(element) {
  const setText = (text) =>
    element.evaluate((node, value) => {
      node.firstChild.data = value;
    }, text);
  const original = await element.evaluate((node) => node.firstChild.data);
  const shot = () => element.screenshot({ animations: 'disabled', caret: 'hide' });
  try {
    const drawn = await shot();
    await setText(NO_GLYPH);
    const missing = await shot();
    await setText(BLANK);
    const blank = await shot();
    return { text: original, drawn, missing, blank };
  } finally {
    await setText(original);
  }
}

/** The platform fonts Chromium drew `element`'s text with (DevTools protocol). */
export async function platformFonts(element) {
  const page = element.page();
  const mark = 'data-e2e-font-probe';
  await element.evaluate((node, name) => node.setAttribute(name, ''), mark);
  const session = await page.context().newCDPSession(page);
  try {
    await session.send('DOM.enable');
    await session.send('CSS.enable');
    const { root } = await session.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await session.send('DOM.querySelector', { nodeId: root.nodeId, selector: `[${mark}]` });
    const { fonts } = await session.send('CSS.getPlatformFontsForNode', { nodeId });
    return fonts;
  } finally {
    await session.detach();
    await element.evaluate((node, name) => node.removeAttribute(name), mark);
  }
}

/** The status of every face of `family` in document.fonts ('loaded', 'loading', ...). */
export function faceStatuses(page, family) {
  return page.evaluate(
    (name) =>
      [...document.fonts].filter((face) => face.family.replace(/["']/g, '') === name).map((face) => face.status),
    family,
  );
}
