// What Chromium's accessibility tree says of a page.

/** Buttons, fields, options and switches in the accessibility tree without a name. */
export async function unnamedControls(page) {
  const roles = new Set(['button', 'textbox', 'spinbutton', 'combobox', 'checkbox', 'switch', 'option', 'searchbox', 'slider', 'radio', 'listbox']);
  const session = await page.context().newCDPSession(page);
  try {
    const { nodes } = await session.send('Accessibility.getFullAXTree');
    return nodes
      .filter((node) => !node.ignored && roles.has(node.role?.value) && String(node.name?.value ?? '').trim() === '')
      .map((node) => `${node.role.value} #${node.backendDOMNodeId}`);
  } finally {
    await session.detach();
  }
}
