// One task list as the Habits view reads it: the main list or a space's, with its subtasks, its
// log and the settings it is seen through.

import type { DailyLog, Settings, Snapshot, SubtaskMap } from '../model';
import { MAIN_SPACE_ID } from '../model';
import { MISSING_SPACE, spaceSettings } from '../spaces';

export interface HabitListView {
  /** Absent for the main list. */
  space: string | undefined;
  /** The main settings, or the space seen as settings. */
  settings: Settings;
  subtasks: SubtaskMap;
  log: DailyLog;
}

/** The main list when `space` is absent or "main"; throws "That space no longer exists.". */
export function habitList(snapshot: Snapshot, space?: string): HabitListView {
  if (space === undefined || space === MAIN_SPACE_ID) {
    return {
      space: undefined,
      settings: snapshot.settings,
      subtasks: snapshot.spaces.main.subtasks,
      log: snapshot.dailyLog,
    };
  }
  const found = snapshot.spaces.spaces.find((s) => s.id === space);
  if (found === undefined) throw new Error(MISSING_SPACE);
  return {
    space,
    settings: spaceSettings(snapshot.settings, found),
    subtasks: found.subtasks,
    log: snapshot.spaceLogs[space] ?? {},
  };
}
