// One import for the record checks: check a value (normalised record or issues), check strictly
// (record or thrown SchemaError), the default records and every record schema.

export { check, checkStrict, issueText, SchemaError } from './schema';
export type { Schema } from './schema';
export * from './kinds';
export * from './focus_records';
export * from './sleep_records';
export * from './settings_records';
export * from './space_records';
export * from './feature_records';
