// Small record-schema kit: a schema checks an unknown value and gives back a normalised copy
// (names trimmed, missing keys filled with defaults) or the list of problems. Checks never
// throw; only `checkStrict` turns problems into a thrown `SchemaError` for callers that want
// one failure.

import type { CheckResult, Issue } from './model';

/** Where a value sits: a chain of keys from the record's root, built into a list only on a problem. */
export type Path = { readonly up: Path; readonly key: string | number } | null;

export function pathList(path: Path): (string | number)[] {
  const out: (string | number)[] = [];
  for (let p = path; p !== null; p = p.up) out.push(p.key);
  return out.reverse();
}

function child(path: Path, key: string | number): Path {
  return { up: path, key };
}

const FAIL: unique symbol = Symbol('fail');
export type Fail = typeof FAIL;

export interface Schema<T> {
  /** Checks `value` found at `path`, adding problems to `issues`; FAIL when it is unusable. */
  run(value: unknown, path: Path, issues: Issue[]): T | Fail;
}

/** Inferred value type of a schema. */
export type Infer<S> = S extends Schema<infer T> ? T : never;

/** Problems found by a strict check, the first one's message as the error's message. */
export class SchemaError extends Error {
  readonly issues: Issue[];
  constructor(issues: Issue[]) {
    super(issues[0]?.message ?? 'Invalid data');
    this.name = 'SchemaError';
    this.issues = issues;
  }
}

export function check<T>(schema: Schema<T>, value: unknown): CheckResult<T> {
  const issues: Issue[] = [];
  let result: T | Fail;
  try {
    result = schema.run(value, null, issues);
  } catch {
    // A getter or proxy in the input that throws is bad input, not a crash.
    return { ok: false, issues: [{ path: [], message: 'Unreadable value' }] };
  }
  if (result === FAIL || issues.length > 0) {
    return { ok: false, issues: issues.length > 0 ? issues : [{ path: [], message: 'Invalid value' }] };
  }
  return { ok: true, value: result };
}

export function checkStrict<T>(schema: Schema<T>, value: unknown): T {
  const result = check(schema, value);
  if (!result.ok) throw new SchemaError(result.issues);
  return result.value;
}

/** The first problem's message, or every message joined with "; " when `all` is set. */
export function issueText(issues: readonly Issue[], all = false): string {
  if (!all) return issues[0]?.message ?? '';
  return issues.map((i) => i.message).join('; ');
}

// ---- Building blocks ----

function schema<T>(run: (value: unknown, path: Path, issues: Issue[]) => T | Fail): Schema<T> {
  return { run };
}

/** Records a problem at `path` and marks the value unusable. */
export function reject(issues: Issue[], path: Path, message: string): Fail {
  return fail(issues, path, message);
}

function fail(issues: Issue[], path: Path, message: string): Fail {
  issues.push({ path: pathList(path), message });
  return FAIL;
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Adds a rule to a schema; it runs only on a value that passed, and reports relative paths. */
export function refine<T>(
  base: Schema<T>,
  rule: (value: T, report: (message: string, at?: (string | number)[]) => void) => void,
): Schema<T> {
  return schema((value, path, issues) => {
    const before = issues.length;
    const result = base.run(value, path, issues);
    if (result === FAIL || issues.length > before) return result;
    rule(result, (message, at = []) => issues.push({ path: [...pathList(path), ...at], message }));
    return issues.length > before ? FAIL : result;
  });
}

export function text(): Schema<string> {
  return schema((v, path, issues) => (typeof v === 'string' ? v : fail(issues, path, 'Expected text')));
}

export function boolean(): Schema<boolean> {
  return schema((v, path, issues) =>
    typeof v === 'boolean' ? v : fail(issues, path, 'Expected true or false'),
  );
}

export function literal<const V extends string | number | boolean>(expected: V): Schema<V> {
  return schema((v, path, issues) =>
    v === expected ? expected : fail(issues, path, `Expected ${JSON.stringify(expected)}`),
  );
}

export function oneOf<const V extends string>(options: readonly V[]): Schema<V> {
  const list = options.map((o) => `“${o}”`).join(', ');
  return schema((v, path, issues) =>
    typeof v === 'string' && (options as readonly string[]).includes(v)
      ? (v as V)
      : fail(issues, path, `Expected one of ${list}`),
  );
}

/** A finite number within [min, max]. */
export function number(min: number, max: number): Schema<number> {
  return schema((v, path, issues) => {
    if (typeof v !== 'number' || !Number.isFinite(v)) return fail(issues, path, 'Expected a number');
    if (v < min || v > max) return fail(issues, path, `Expected a number from ${min} to ${max}`);
    return v;
  });
}

/** A whole number within [min, max] (max defaults to the largest safe integer). */
export function whole(min: number, max: number = Number.MAX_SAFE_INTEGER): Schema<number> {
  const range = max === Number.MAX_SAFE_INTEGER ? `from ${min}` : `from ${min} to ${max}`;
  return schema((v, path, issues) => {
    if (typeof v !== 'number' || !Number.isInteger(v) || v < min || v > max) {
      return fail(issues, path, `Expected a whole number ${range}`);
    }
    return v;
  });
}

export function pattern(re: RegExp, message: string): Schema<string> {
  return schema((v, path, issues) => {
    if (typeof v !== 'string') return fail(issues, path, 'Expected text');
    return re.test(v) ? v : fail(issues, path, message);
  });
}

/** A value of `inner`, or null. */
export function nullable<T>(inner: Schema<T>): Schema<T | null> {
  return schema((v, path, issues) => (v === null ? null : inner.run(v, path, issues)));
}

export function list<T>(item: Schema<T>, bounds: { min?: number; max?: number } = {}): Schema<T[]> {
  const { min = 0, max = Infinity } = bounds;
  return schema((v, path, issues) => {
    if (!Array.isArray(v)) return fail(issues, path, 'Expected a list');
    if (v.length < min) return fail(issues, path, `Expected at least ${min} ${min === 1 ? 'entry' : 'entries'}`);
    if (v.length > max) return fail(issues, path, `Expected at most ${max} entries`);
    const out: T[] = [];
    let bad = false;
    v.forEach((entry, i) => {
      const r = item.run(entry, child(path, i), issues);
      if (r === FAIL) bad = true;
      else out.push(r);
    });
    return bad ? FAIL : out;
  });
}

/** An object of arbitrary keys; keys are checked (and may be normalised) by `key`. */
export function map<T>(key: Schema<string>, value: Schema<T>): Schema<Record<string, T>> {
  return schema((v, path, issues) => {
    if (!isPlainObject(v)) return fail(issues, path, 'Expected an object');
    const out: Record<string, T> = {};
    let bad = false;
    // for…in rather than Object.entries: much cheaper on maps of many thousand keys.
    for (const k in v) {
      if (!Object.prototype.hasOwnProperty.call(v, k)) continue;
      const entry = v[k];
      const at = child(path, k);
      const nk = key.run(k, at, issues);
      const nv = value.run(entry, at, issues);
      if (nk === FAIL || nv === FAIL) bad = true;
      // A key "__proto__" from parsed JSON stays a plain entry.
      else if (nk === '__proto__') Object.defineProperty(out, nk, { value: nv, enumerable: true, writable: true, configurable: true });
      else out[nk] = nv;
    }
    return bad ? FAIL : out;
  });
}

// ---- Records ----

type Presence<T> =
  | { kind: 'required'; schema: Schema<T> }
  | { kind: 'default'; schema: Schema<T>; make: () => T }
  | { kind: 'optional'; schema: Schema<Exclude<T, undefined>> };

export type Field<T> = Presence<T>;

export function required<T>(s: Schema<T>): Field<T> {
  return { kind: 'required', schema: s };
}

/** A key that takes `make()` when missing. */
export function withDefault<T>(s: Schema<T>, make: () => T): Field<T> {
  return { kind: 'default', schema: s, make };
}

/** A key that may be missing; it stays missing in the normalised copy. */
export function optional<T>(s: Schema<T>): Field<T | undefined> {
  return { kind: 'optional', schema: s as Schema<Exclude<T | undefined, undefined>> };
}

/**
 * A record of known keys, checked and written in the order of `fields`. Unknown keys are
 * refused. A record all of whose keys have defaults also gives its defaults for {}.
 */
export function record<T extends object>(fields: { [K in keyof T]-?: Field<T[K]> }): Schema<T> {
  const keys = Object.keys(fields) as (keyof T & string)[];
  const known = new Set<string>(keys);
  return schema((v, path, issues) => {
    if (!isPlainObject(v)) return fail(issues, path, 'Expected an object');
    let bad = false;
    for (const k in v) {
      if (Object.prototype.hasOwnProperty.call(v, k) && !known.has(k)) {
        fail(issues, child(path, k), `Unknown key “${k}”`);
        bad = true;
      }
    }
    const out: Partial<T> = {};
    for (const k of keys) {
      const field = fields[k] as Presence<unknown>;
      const present = Object.prototype.hasOwnProperty.call(v, k) && v[k] !== undefined;
      if (!present) {
        if (field.kind === 'required') {
          fail(issues, child(path, k), `Missing “${k}”`);
          bad = true;
        } else if (field.kind === 'default') {
          out[k] = field.make() as T[typeof k];
        }
        continue;
      }
      const r = field.schema.run(v[k], child(path, k), issues);
      if (r === FAIL) bad = true;
      else out[k] = r as T[typeof k];
    }
    return bad ? FAIL : (out as T);
  });
}

/** What a record schema gives for an empty object: its default record. */
export function defaultsOf<T>(s: Schema<T>): T {
  return checkStrict(s, {});
}
