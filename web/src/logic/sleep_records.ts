// Checks of the sleep log.

import { date, minuteOfDay } from './kinds';
import type { SleepData, SleepPlan } from './model';
import type { Schema } from './schema';
import { map, nullable, record, required, withDefault } from './schema';

export const sleepPlanSchema: Schema<SleepPlan> = record<SleepPlan>({
  start: required(date()),
  wake: required(minuteOfDay()),
  bed: required(minuteOfDay()),
});

export const sleepDataSchema: Schema<SleepData> = record<SleepData>({
  wakes: required(map(date(), minuteOfDay())),
  beds: required(map(date(), minuteOfDay())),
  plan: withDefault(nullable(sleepPlanSchema), () => null),
});
