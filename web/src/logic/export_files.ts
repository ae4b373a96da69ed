// The history export as the browser builds it: four CSV files or one JSON document from a
// snapshot, today and an instant. The CSV files are the native export's byte for byte, so every
// ordering here is the native one: keys by their UTF-8 bytes, sessions by their numeric start.

import type { DailyLog, FocusData, HabitSettings, LocalDate, Snapshot, SleepData, UnixMs } from './model';

export type ExportFormat = 'csv' | 'json';

/** One file to hand the user. */
export interface ExportFile {
  name: string;
  /** Its media type, without the charset. */
  type: string;
  text: string;
}

export const CSV_TYPE = 'text/csv';
export const JSON_TYPE = 'application/json';
export const JSON_NAME = 'orvane-export.json';

export const CSV_HEADERS = {
  'focus-sessions.csv': ['date', 'type', 'planned_minutes', 'credited_minutes', 'start_utc', 'end_utc', 'task'],
  'focus-days.csv': ['date', 'blocks', 'minutes'],
  'habits.csv': ['date', 'task', 'done'],
  'sleep.csv': ['date', 'wake', 'bed'],
} as const;

export type CsvName = keyof typeof CSV_HEADERS;
/** The CSV files in the order they are written. */
export const CSV_NAMES = Object.keys(CSV_HEADERS) as CsvName[];

// ---- Orderings ----

/** Orders two texts as their UTF-8 bytes (code points), not as UTF-16 units. */
export function compareBytes(a: string, b: string): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i += 1) {
    let x = a.charCodeAt(i);
    let y = b.charCodeAt(i);
    if (x === y) continue;
    // Surrogates stand for code points above U+FFFF: move them above every other unit.
    x = x >= 0xd800 && x <= 0xdfff ? x + 0x2000 : x >= 0xe000 ? x - 0x800 : x;
    y = y >= 0xd800 && y <= 0xdfff ? y + 0x2000 : y >= 0xe000 ? y - 0x800 : y;
    return x - y;
  }
  return a.length - b.length;
}

/** The own keys of a parsed map in byte order (an object lists integer-like keys first). */
function sortedKeys(map: object | undefined | null): string[] {
  return map === undefined || map === null ? [] : Object.keys(map).sort(compareBytes);
}

// ---- CSV text ----

/** Quoted, with inner quotes doubled, when it holds a comma, a quote, CR or LF. */
export function csvField(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

export function csvRow(fields: readonly string[]): string {
  return `${fields.map(csvField).join(',')}\r\n`;
}

function csvText(name: CsvName, rows: readonly (readonly string[])[]): string {
  let out = csvRow(CSV_HEADERS[name]);
  for (const row of rows) out += csvRow(row);
  return out;
}

// ---- Times ----

const I64_MIN = -(2n ** 63n);
const I64_MAX = 2n ** 63n - 1n;
/** 0000-01-01T00:00:00Z and the last millisecond of 9999, the years a UTC time is written for. */
const FIRST_MS = -62_167_219_200_000;
const LAST_MS = 253_402_300_799_999;

/** A session key as a signed 64-bit decimal ("+" or "-", digits, no overflow), else 0. */
export function sessionStart(key: string): bigint {
  if (!/^[+-]?\d+$/.test(key)) return 0n;
  const value = BigInt(key.startsWith('+') ? key.slice(1) : key);
  return value < I64_MIN || value > I64_MAX ? 0n : value;
}

const two = (n: number) => String(n).padStart(2, '0');

/**
 * YYYY-MM-DDTHH:MM:SSZ of Unix milliseconds, the milliseconds dropped towards the earlier second;
 * empty outside the years 0000 to 9999 or for what is not a whole number.
 */
export function utcText(ms: number | bigint): string {
  if (typeof ms === 'bigint') {
    if (ms < BigInt(FIRST_MS) || ms > BigInt(LAST_MS)) return '';
    ms = Number(ms);
  }
  if (!Number.isInteger(ms) || ms < FIRST_MS || ms > LAST_MS) return '';
  const t = new Date(Math.floor(ms / 1000) * 1000);
  return (
    `${String(t.getUTCFullYear()).padStart(4, '0')}-${two(t.getUTCMonth() + 1)}-${two(t.getUTCDate())}` +
    `T${two(t.getUTCHours())}:${two(t.getUTCMinutes())}:${two(t.getUTCSeconds())}Z`
  );
}

/** HH:MM of a minute of day, wrapped into 0..1439; empty when there is none. */
function clockField(minutes: number | undefined): string {
  if (typeof minutes !== 'number' || !Number.isFinite(minutes)) return '';
  const wrapped = ((Math.round(minutes) % 1440) + 1440) % 1440;
  return `${two(Math.floor(wrapped / 60))}:${two(wrapped % 60)}`;
}

const numberField = (value: number | undefined) =>
  typeof value === 'number' && Number.isFinite(value) ? String(value) : '';

// ---- Calendar days (zone-free: the export reads dates as written) ----

interface CivilDay {
  y: number;
  m: number;
  d: number;
}

/** A "%Y-%m-%d" text naming a real day, or null. */
function parseDay(text: string): CivilDay | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (m === null) return null;
  const day = { y: Number(m[1]), m: Number(m[2]), d: Number(m[3]) };
  if (day.m < 1 || day.m > 12 || day.d < 1) return null;
  const t = new Date(0);
  t.setUTCFullYear(day.y, day.m, 0);
  return day.d <= t.getUTCDate() ? day : null;
}

/** Every date text from `first` through `last`, both parsed days. */
function daysThrough(first: LocalDate, last: LocalDate): LocalDate[] {
  const out: LocalDate[] = [];
  if (first > last) return out;
  const start = parseDay(first)!;
  const t = new Date(0);
  t.setUTCFullYear(start.y, start.m - 1, start.d);
  for (;;) {
    const text = `${String(t.getUTCFullYear()).padStart(4, '0')}-${two(t.getUTCMonth() + 1)}-${two(t.getUTCDate())}`;
    if (text > last) return out;
    out.push(text);
    t.setUTCDate(t.getUTCDate() + 1);
  }
}

// ---- The four CSV files ----

export function focusSessionsCsv(focus: Pick<FocusData, 'sessions'>): string {
  const sessions = focus.sessions ?? {};
  const ordered = sortedKeys(sessions)
    .map((key) => ({ key, start: sessionStart(key) }))
    // Array sort is stable: equal starts keep the keys' byte order.
    .sort((a, b) => (a.start < b.start ? -1 : a.start > b.start ? 1 : 0));
  return csvText(
    'focus-sessions.csv',
    ordered.map(({ key, start }) => {
      const s = sessions[key]!;
      return [
        s.date, s.type, numberField(s.minutes), numberField(s.creditedMinutes),
        utcText(start), utcText(s.end), s.task ?? '',
      ];
    }),
  );
}

export function focusDaysCsv(focus: Pick<FocusData, 'days'>): string {
  const days = focus.days ?? {};
  return csvText(
    'focus-days.csv',
    sortedKeys(days).map((date) => [date, numberField(days[date]!.count), numberField(days[date]!.minutes)]),
  );
}

export function habitsCsv(
  habits: Pick<HabitSettings, 'startDate' | 'endDate' | 'tasks'>, log: DailyLog, today: LocalDate,
): string {
  const start = parseDay(habits.startDate) === null ? null : habits.startDate;
  const end = parseDay(habits.endDate) === null ? null : habits.endDate;
  const last = end !== null && end < today ? end : today;
  const dates = new Set(Object.keys(log ?? {}));
  if (start !== null && parseDay(last) !== null) for (const date of daysThrough(start, last)) dates.add(date);

  const rows: string[][] = [];
  for (const date of [...dates].sort(compareBytes)) {
    const logged = Object.prototype.hasOwnProperty.call(log, date) ? log[date]! : [];
    const inRange = start !== null && parseDay(date) !== null && start <= date && date <= last;
    for (const task of habits.tasks) {
      const done = logged.includes(task);
      if (inRange) rows.push([date, task, done ? 'true' : 'false']);
      else if (done) rows.push([date, task, 'true']);
    }
    const written = new Set<string>();
    for (const key of logged) {
      if (habits.tasks.includes(key) || written.has(key)) continue;
      written.add(key);
      rows.push([date, key, 'true']);
    }
  }
  return csvText('habits.csv', rows);
}

export function sleepCsv(sleep: Pick<SleepData, 'wakes' | 'beds'>): string {
  const wakes = sleep.wakes ?? {};
  const beds = sleep.beds ?? {};
  const has = (map: object, key: string) => Object.prototype.hasOwnProperty.call(map, key);
  const dates = [...new Set([...Object.keys(wakes), ...Object.keys(beds)])].sort(compareBytes);
  return csvText(
    'sleep.csv',
    dates.map((date) => [
      date,
      has(wakes, date) ? clockField(wakes[date]) : '',
      has(beds, date) ? clockField(beds[date]) : '',
    ]),
  );
}

/** The CSV set for a snapshot on `today` (the local date of the export). */
export function csvFiles(snapshot: Pick<Snapshot, 'settings' | 'dailyLog' | 'focus' | 'sleep'>, today: LocalDate): ExportFile[] {
  const texts: Record<CsvName, string> = {
    'focus-sessions.csv': focusSessionsCsv(snapshot.focus),
    'focus-days.csv': focusDaysCsv(snapshot.focus),
    'habits.csv': habitsCsv(snapshot.settings.habits, snapshot.dailyLog, today),
    'sleep.csv': sleepCsv(snapshot.sleep),
  };
  return CSV_NAMES.map((name) => ({ name, type: CSV_TYPE, text: texts[name] }));
}

// ---- The JSON document ----

/** The document: its keys in this order, the log's dates ascending, then a line feed. */
export function jsonFile(snapshot: Pick<Snapshot, 'settings' | 'dailyLog' | 'focus' | 'sleep'>, now: UnixMs): ExportFile {
  const dailyLog: DailyLog = {};
  for (const date of sortedKeys(snapshot.dailyLog)) dailyLog[date] = snapshot.dailyLog[date]!;
  const document = {
    app: 'Orvane',
    exportVersion: 1,
    exportedAt: utcText(now),
    settings: snapshot.settings,
    dailyLog,
    focus: snapshot.focus,
    sleep: snapshot.sleep,
  };
  return { name: JSON_NAME, type: JSON_TYPE, text: `${JSON.stringify(document, null, 2)}\n` };
}

/** Every file of one export. */
export function exportFiles(
  format: ExportFormat, snapshot: Pick<Snapshot, 'settings' | 'dailyLog' | 'focus' | 'sleep'>, today: LocalDate, now: UnixMs,
): ExportFile[] {
  return format === 'csv' ? csvFiles(snapshot, today) : [jsonFile(snapshot, now)];
}
