// A small snapshot for the view tests: the sample data's records with a chosen task list.

import type { DailyLog, HabitSettings, Snapshot, Space } from '../../../src/logic/model';
import { sampleSnapshot } from '../../../src/logic/sample_backend';

export const at = (iso: string) => Date.parse(iso);

export function snapshotWith(
  habits: Partial<HabitSettings>, dailyLog: DailyLog = {}, change: (s: Snapshot) => void = () => {},
): Snapshot {
  const s = sampleSnapshot(at('2026-04-24T10:00:00+02:00'));
  s.settings.habits = {
    ...s.settings.habits, startDate: '2026-04-01', endDate: '', tasks: ['Read', 'Walk', 'Write'],
    archivedTasks: [], dayCompleteMin: 2, focusThresholds: {}, ...habits,
  };
  s.dailyLog = dailyLog;
  change(s);
  return s;
}

export function space(id: string, change: (s: Space) => void = () => {}): Space {
  const made: Space = {
    id,
    name: id,
    color: '#58a6ff',
    habits: {
      title: `${id} tasks`, logId: `Space_${id}`, startDate: '2026-04-20', endDate: '2026-05-03',
      tasks: ['Plan'], archivedTasks: [], dayCompleteMin: 1,
    },
    subtasks: {},
    countdowns: [],
  };
  change(made);
  return made;
}
