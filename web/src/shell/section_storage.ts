// Whether a collapsible section was left open, kept in browser storage under
// "orvane.section-open." + its title as "1" or "0". Storage that is missing, full or refuses
// access is ignored: the section simply starts closed. No Preact here.

export const SECTION_KEY_PREFIX = 'orvane.section-open.';

export interface SectionStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** Gets the storage; may itself throw (a browser that refuses access to it). */
export type StorageSource = () => SectionStorage | null | undefined;

export function sectionKey(title: string): string {
  return SECTION_KEY_PREFIX + title;
}

/** True only when the stored value is "1". */
export function storedOpen(source: StorageSource, title: string): boolean {
  try {
    return source()?.getItem(sectionKey(title)) === '1';
  } catch {
    return false;
  }
}

export function storeOpen(source: StorageSource, title: string, open: boolean): void {
  try {
    source()?.setItem(sectionKey(title), open ? '1' : '0');
  } catch {
    // The section works without storage.
  }
}
