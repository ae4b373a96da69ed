// Checks and defaults of the spaces file and of countdowns (also used by the extra countdowns
// feature).

import { colour, date, dateOrEmpty, focusLinkKey, name, NAME_MAX } from './kinds';
import type {
  ExtraCountdown, MainSpace, Space, SpaceFocus, SpaceHabits, SpacesFile, SubtaskMap,
} from './model';
import { SUBTASK_SEPARATOR } from './model';
import type { Schema } from './schema';
import {
  defaultsOf, list, literal, map, optional, pattern, record, refine, required, whole, withDefault,
} from './schema';
import { SETTINGS_MESSAGES, uniqueNames } from './settings_records';

export const SPACE_MESSAGES = {
  endBeforeStart: SETTINGS_MESSAGES.endBeforeStart,
  completionMinimum: SETTINGS_MESSAGES.completionMinimum,
  duplicateCountdownIds: 'Duplicate countdown IDs',
  duplicateSubtasks: 'Duplicate subtasks',
  subtaskTooLong: 'Task and subtask together must be 120 characters or fewer',
  duplicateSpaceIds: 'Duplicate space IDs',
  sharedLogId: 'Two spaces share a log ID',
} as const;

export const spaceId = (): Schema<string> =>
  pattern(/^[a-z0-9][a-z0-9_-]{0,39}$/,
    'Use 1 to 40 lower-case letters, digits, underscores or hyphens, starting with a letter or digit');

export const spaceLogId = (): Schema<string> =>
  pattern(/^[A-Za-z0-9_]{1,60}$/, 'Use at most 60 letters, digits and underscores');

export const countdownId = (): Schema<string> =>
  pattern(/^[A-Za-z0-9_-]{1,40}$/, 'Use 1 to 40 letters, digits, underscores or hyphens');

export const extraCountdownSchema: Schema<ExtraCountdown> = refine(
  record<ExtraCountdown>({
    id: required(countdownId()),
    title: required(name()),
    startDate: required(date()),
    endDate: required(date()),
  }),
  (c, report) => {
    if (c.endDate < c.startDate) report(SPACE_MESSAGES.endBeforeStart);
  },
);

/** At most `max` countdowns with no two equal ids. */
export function countdownList(max = 12): Schema<ExtraCountdown[]> {
  return refine(list(extraCountdownSchema, { max }), (items, report) => {
    if (new Set(items.map((c) => c.id)).size !== items.length) {
      report(SPACE_MESSAGES.duplicateCountdownIds);
    }
  });
}

export const subtaskMapSchema: Schema<SubtaskMap> = refine(
  map(name(), list(name(), { max: 30 })),
  (subtasks, report) => {
    for (const [task, items] of Object.entries(subtasks)) {
      if (new Set(items).size !== items.length) report(SPACE_MESSAGES.duplicateSubtasks, [task]);
      if (items.some((s) => (task + SUBTASK_SEPARATOR + s).length > NAME_MAX)) {
        report(SPACE_MESSAGES.subtaskTooLong, [task]);
      }
    }
  },
);

export const spaceHabitsSchema: Schema<SpaceHabits> = refine(
  record<SpaceHabits>({
    title: required(name()),
    logId: required(spaceLogId()),
    startDate: required(date()),
    endDate: withDefault(dateOrEmpty(), () => ''),
    tasks: required(uniqueNames({ min: 1, max: 50 })),
    archivedTasks: withDefault(list(name()), () => []),
    dayCompleteMin: withDefault(whole(1), () => 1),
  }),
  (h, report) => {
    if (h.dayCompleteMin > h.tasks.length) report(SPACE_MESSAGES.completionMinimum);
    if (h.endDate !== '' && h.endDate < h.startDate) report(SPACE_MESSAGES.endBeforeStart);
  },
);

export const spaceSchema: Schema<Space> = record<Space>({
  id: required(spaceId()),
  name: required(name()),
  color: required(colour()),
  habits: required(spaceHabitsSchema),
  subtasks: withDefault(subtaskMapSchema, () => ({})),
  countdowns: withDefault(countdownList(), () => []),
});

export const mainSpaceSchema: Schema<MainSpace> = record<MainSpace>({
  name: withDefault(name(), () => 'Personal'),
  color: withDefault(colour(), () => '#58a6ff'),
  subtasks: withDefault(subtaskMapSchema, () => ({})),
});

export const spaceFocusSchema: Schema<SpaceFocus> = record<SpaceFocus>({
  space: required(spaceId()),
  task: optional(name()),
});

export const spacesFileSchema: Schema<SpacesFile> = refine(
  record<SpacesFile>({
    version: withDefault(literal(1), () => 1 as const),
    main: withDefault(mainSpaceSchema, () => defaultsOf(mainSpaceSchema)),
    spaces: withDefault(list(spaceSchema, { max: 12 }), () => []),
    focus: withDefault(map(focusLinkKey(), spaceFocusSchema), () => ({})),
  }),
  (file, report) => {
    const ids = file.spaces.map((s) => s.id);
    if (new Set(ids).size !== ids.length) report(SPACE_MESSAGES.duplicateSpaceIds, ['spaces']);
    const logIds = file.spaces.map((s) => s.habits.logId);
    if (new Set(logIds).size !== logIds.length) report(SPACE_MESSAGES.sharedLogId, ['spaces']);
  },
);

/** The spaces file of a data folder that has none. */
export function defaultSpacesFile(): SpacesFile {
  return defaultsOf(spacesFileSchema);
}
