// Which view the workspace shows. Views are state, not routes: the address never changes.

import { useEffect, useMemo, useState } from 'preact/hooks';

import { defaultFeatures } from '../logic/feature_records';
import type { Preferences, Snapshot } from '../logic/model';
import { HOME_VIEW, shownView, sidebarViews, type SidebarView } from '../logic/registry';
import { defaultSpacesFile } from '../logic/space_records';

// The sidebar before the first snapshot: the views every data folder has by default.
const PLACEHOLDER_VIEWS = sidebarViews({
  preferences: { features: defaultFeatures() } as Preferences,
  spaces: defaultSpacesFile(),
});

export interface ViewChoice {
  /** The sidebar's views, in order. */
  views: SidebarView[];
  /** The view shown; undefined only if even the placeholder has none. */
  view: SidebarView | undefined;
  /** Its id, Today when there is none. */
  shownId: string;
  /** Its place in the sidebar, from 1. */
  position: number;
  navigate: (viewId: string) => void;
}

export function useView(snapshot: Snapshot | null): ViewChoice {
  const [viewId, setViewId] = useState<string>(HOME_VIEW);
  const views: SidebarView[] = useMemo(
    () => (snapshot === null ? PLACEHOLDER_VIEWS : sidebarViews(snapshot)),
    [snapshot],
  );
  const view = shownView(views, viewId) ?? PLACEHOLDER_VIEWS[0];

  // A view that disappeared (module switched off, space removed) gives way to Today, unless
  // another view was chosen meanwhile (the Overview after removing a space).
  useEffect(() => {
    if (snapshot !== null && view !== undefined && view.id !== viewId) {
      setViewId((current) => (current === viewId ? HOME_VIEW : current));
    }
  }, [snapshot, view, viewId]);

  return {
    views,
    view,
    shownId: view?.id ?? HOME_VIEW,
    position: view === undefined ? 1 : views.indexOf(view) + 1,
    navigate: (id: string) => setViewId(id),
  };
}
