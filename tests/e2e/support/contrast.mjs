// Non-text contrast of the page's form controls (WCAG 2.1, 1.4.11): the boundary that tells a
// control from its surroundings must reach 3:1 against what is behind it.
//
// The rule, per visible, enabled input, select, textarea and button:
// - The boundary is the border where one is drawn (a style other than none/hidden, a width, some
//   alpha), and the fill (background colour) otherwise. A control passes when its border, or its
//   fill, reaches 3:1 against the colour behind it. The border is painted over the control's own
//   fill (background-clip: border-box), so it is composited over that fill first.
// - Behind: the ancestors' background colours from the parent up to the first opaque one,
//   composited; opacity of the control and its ancestors fades its border and fill.
// - Exempt, and checked otherwise:
//   - a text-only button, with neither border nor fill (a link-styled button, a nav entry at
//     rest): nothing outlines it, so its text identifies it and must carry it, reaching the text
//     minimum instead (4.5:1, or 3:1 at 24px or 18.66px bold);
//   - the day squares of a heat map (.heatmap button.square): their fill is the data, an empty
//     day meant to fade into the page; the grid is one component (one tab stop, named per day).
//     The picked day's outline, the one state drawn, must reach 3:1.
// - Disabled controls are inactive components, which 1.4.11 leaves out.

export const NON_TEXT_MINIMUM = 3;

/**
 * Every visible control on the page with its contrasts: { name, label, rule, border, fill, text,
 * textMinimum, picked, outline } where rule is 'boundary' (border or fill must reach 3:1), 'text-only'
 * (its text must reach textMinimum) or 'heat-map day' (outline, when picked, must reach 3:1).
 * Contrasts are ratios rounded to two decimals; null where nothing is drawn.
 */
export function controlContrasts(page) {
  return page.evaluate(() => {
    const parse = (css) => {
      let m = /^rgba?\(([^)]*)\)$/.exec(css);
      if (m) {
        const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
        return { r: r / 255, g: g / 255, b: b / 255, a };
      }
      m = /^color\(srgb ([^)]*)\)$/.exec(css);
      if (m) {
        const [r, g, b, a = 1] = m[1].split(/[\s/]+/).filter(Boolean).map(Number);
        return { r, g, b, a };
      }
      throw new Error(`a colour this check cannot read: ${css}`);
    };
    // `top` with its alpha over an opaque `bottom`.
    const over = (top, bottom) => ({
      r: top.r * top.a + bottom.r * (1 - top.a),
      g: top.g * top.a + bottom.g * (1 - top.a),
      b: top.b * top.a + bottom.b * (1 - top.a),
      a: 1,
    });
    const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    const luminance = (c) => 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    const ratio = (x, y) => {
      const [hi, lo] = [luminance(x), luminance(y)].sort((p, q) => q - p);
      return Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100;
    };
    const faded = (colour, opacity) => ({ ...colour, a: colour.a * opacity });

    const behind = (element) => {
      const layers = [];
      for (let node = element.parentElement; node !== null; node = node.parentElement) {
        const fill = parse(getComputedStyle(node).backgroundColor);
        if (fill.a > 0) layers.push(fill);
        if (fill.a >= 1) break;
      }
      // The canvas under the page is white where no ancestor is opaque.
      let colour = { r: 1, g: 1, b: 1, a: 1 };
      for (const layer of layers.reverse()) colour = over(layer, colour);
      return colour;
    };
    const opacity = (element) => {
      let product = 1;
      for (let node = element; node !== null; node = node.parentElement) {
        product *= Number(getComputedStyle(node).opacity);
      }
      return product;
    };
    const name = (element) => {
      const label =
        element.getAttribute('aria-label') ||
        element.labels?.[0]?.textContent ||
        element.textContent ||
        element.getAttribute('title') ||
        '';
      return label.replace(/\s+/g, ' ').trim().slice(0, 40);
    };
    const kind = (element) => (element.type ? `${element.localName}[${element.type}]` : element.localName);

    const results = [];
    for (const element of document.querySelectorAll('input, select, textarea, button')) {
      if (element.type === 'hidden' || element.disabled) continue;
      if (!element.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;

      const style = getComputedStyle(element);
      const back = behind(element);
      const fade = opacity(element);
      const fillColour = faded(parse(style.backgroundColor), fade);
      const filled = over(fillColour, back);
      let border = null;
      for (const side of ['Top', 'Right', 'Bottom', 'Left']) {
        const drawn =
          !['none', 'hidden'].includes(style[`border${side}Style`]) &&
          parseFloat(style[`border${side}Width`]) > 0;
        const colour = faded(parse(style[`border${side}Color`]), fade);
        if (!drawn || colour.a === 0) continue;
        const contrast = ratio(over(colour, filled), back);
        border = border === null ? contrast : Math.min(border, contrast);
      }
      const fill = fillColour.a > 0 ? ratio(filled, back) : null;
      const text = ratio(over(faded(parse(style.color), fade), filled), back);
      const textOnly = element.localName === 'button' && border === null && fill === null;
      const heatMapDay = element.matches('.heatmap button.square');
      const picked = heatMapDay && element.getAttribute('aria-current') === 'true';
      const outlineColour = faded(parse(style.outlineColor), fade);
      const outlined =
        style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0 && outlineColour.a > 0;
      const outline = picked && outlined ? ratio(over(outlineColour, back), back) : null;
      const large =
        parseFloat(style.fontSize) >= 24 ||
        (parseFloat(style.fontSize) >= 18.66 && Number(style.fontWeight) >= 700);
      results.push({
        name: `${kind(element)} "${name(element)}"`,
        label: name(element),
        rule: heatMapDay ? 'heat-map day' : textOnly ? 'text-only' : 'boundary',
        border,
        fill,
        text,
        textMinimum: large ? 3 : 4.5,
        picked,
        outline,
      });
    }
    return results;
  });
}

/** The controls that fall short, each as one readable line. */
export function contrastFailures(controls) {
  const failures = [];
  for (const control of controls) {
    if (control.rule === 'heat-map day') {
      if (control.picked && (control.outline ?? 0) < NON_TEXT_MINIMUM) {
        const outline = control.outline ?? 'none';
        failures.push(`${control.name}: the picked day's outline ${outline} < ${NON_TEXT_MINIMUM}:1`);
      }
      continue;
    }
    if (control.rule === 'text-only') {
      if (control.text < control.textMinimum) {
        failures.push(`${control.name}: text-only, its text ${control.text}:1 < ${control.textMinimum}:1`);
      }
      continue;
    }
    const best = Math.max(control.border ?? 0, control.fill ?? 0);
    if (best < NON_TEXT_MINIMUM) {
      const [border, fill] = [control.border ?? 'none', control.fill ?? 'none'];
      failures.push(`${control.name}: border ${border}, fill ${fill} < ${NON_TEXT_MINIMUM}:1`);
    }
  }
  return failures;
}
