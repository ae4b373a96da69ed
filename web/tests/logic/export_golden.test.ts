// The browser's export files against the native export's golden files (tests/fixtures/export):
// the same snapshot, today and instant give the same CSV bytes, and a JSON document of the same
// values in the page's own key order.

import { describe, expect, test } from 'vitest';

import { csvFiles, jsonFile } from '../../src/logic/export_files';
import type { Snapshot } from '../../src/logic/model';
import focusDays from '../../../tests/fixtures/export/focus-days.csv?raw';
import focusSessions from '../../../tests/fixtures/export/focus-sessions.csv?raw';
import habits from '../../../tests/fixtures/export/habits.csv?raw';
import inputText from '../../../tests/fixtures/export/input.json?raw';
import nativeJson from '../../../tests/fixtures/export/orvane-export.json?raw';
import sleep from '../../../tests/fixtures/export/sleep.csv?raw';

/** The golden files as read: UTF-8 text, line ends untouched. */
const GOLDEN: Record<string, string> = {
  'focus-sessions.csv': focusSessions,
  'focus-days.csv': focusDays,
  'habits.csv': habits,
  'sleep.csv': sleep,
};
const bytes = (text: string) => [...new TextEncoder().encode(text)];

interface GoldenInput {
  today: string;
  instant: number;
  snapshot: Pick<Snapshot, 'settings' | 'dailyLog' | 'focus' | 'sleep'>;
}

const input = JSON.parse(inputText) as GoldenInput;

describe('the golden export', () => {
  test.each(csvFiles(input.snapshot, input.today).map((file) => [file.name, file] as const))(
    '%s equals the native file byte for byte',
    (name, file) => {
      expect(GOLDEN[name]).toContain('\r\n');
      expect(file.text).toBe(GOLDEN[name]);
      expect(bytes(file.text)).toEqual(bytes(GOLDEN[name]!));
    },
  );

  test('the JSON document holds the native values, in the page’s key order', () => {
    const browser = JSON.parse(jsonFile(input.snapshot, input.instant).text) as Record<string, unknown>;
    const native = JSON.parse(nativeJson) as Record<string, unknown>;
    expect(browser).toEqual(native);
    expect(Object.keys(browser)).toEqual(['app', 'exportVersion', 'exportedAt', 'settings', 'dailyLog', 'focus', 'sleep']);
    expect(Object.keys(native)).toEqual(['app', 'dailyLog', 'exportVersion', 'exportedAt', 'focus', 'settings', 'sleep']);
  });
});
