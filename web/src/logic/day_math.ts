// One import for the day arithmetic.

export * from './calendar';
export * from './habit_stats';
export * from './grids';
export * from './focus_math';
export * from './sleep_math';
export * from './gating';
export * from './spaces';
