import { describe, expect, test } from 'vitest';

import type { ExtraCountdown } from '../../../src/logic/model';
import {
  MAX_COUNTDOWNS, cardRow, checkDraft, countText, editorHelp, moveRow, newCountdown, newCountdownId,
  removeRow, rowLabels, rowName, sameList, statusLine, trackedTag, type IdSource,
} from '../../../src/logic/views/extra_countdowns';
import { at, snapshotWith } from './fixtures';

const countdown = (id: string, more: Partial<ExtraCountdown> = {}): ExtraCountdown => ({
  id, title: `Trip ${id}`, startDate: '2026-05-01', endDate: '2026-06-01', ...more,
});

/** A source that answers the given draws in turn. */
function drawing(draws: { uuids?: string[]; randoms?: number[] }): IdSource & { calls: () => number } {
  let calls = 0;
  const uuids = draws.uuids ? [...draws.uuids] : null;
  const randoms = [...(draws.randoms ?? [])];
  return {
    randomUUID: uuids === null ? undefined : () => (calls++, uuids.shift()!),
    random: () => (calls++, randoms.shift()!),
    calls: () => calls,
  };
}

describe('the draft check', () => {
  test.each<[string, Partial<ExtraCountdown>, string]>([
    // First match wins: a blank title before missing dates, a missing start before the end.
    ['a blank title', { title: '   ', startDate: '', endDate: '' }, 'Give this countdown a title.'],
    ['no start', { startDate: '', endDate: '' }, 'Pick a start date.'],
    ['no end', { endDate: '' }, 'Pick an end date.'],
    ['an end before the start', { startDate: '2026-06-02' }, 'End date precedes start date'],
    ['a date that is no day', { endDate: '2026-02-30' }, 'Invalid calendar date'],
  ])('%s: the row says so, the rest stay clean, nothing to save', (_, change, message) => {
    const checked = checkDraft([countdown('a'), countdown('b', change), countdown('c')], true);
    expect(checked.rows).toEqual([null, message, null]);
    expect(checked.general).toEqual([]);
    expect(checked.items).toBeNull();
  });

  test('two rows of one id: a general message, no row blamed', () => {
    const checked = checkDraft([countdown('same'), countdown('other'), countdown('same', { title: 'Again' })], true);
    expect(checked.rows).toEqual([null, null, null]);
    expect(checked.general).toEqual(['Duplicate countdown IDs']);
    expect(checked.items).toBeNull();
  });

  test('more than 12 rows (only a hand-edited file has them) fail as a whole', () => {
    const rows = Array.from({ length: 13 }, (_, i) => countdown(`c${i}`));
    const checked = checkDraft(rows, true);
    expect(checked.general).toHaveLength(1);
    expect(checked.rows.every((row) => row === null)).toBe(true);
    expect(checked.items).toBeNull();
    expect(checkDraft(rows.slice(0, MAX_COUNTDOWNS), true).items).toHaveLength(12);
  });

  test('what is saved: titles trimmed, in draft order', () => {
    const checked = checkDraft([countdown('b', { title: '  Wedding ' }), countdown('a')], false);
    expect(checked.items).toEqual([countdown('b', { title: 'Wedding' }), countdown('a')]);
  });
});

describe('new countdowns', () => {
  test('an id from the UUID: "c" and its first 12 hex digits, drawn again while taken', () => {
    const source = drawing({ uuids: ['0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0', '11112222-3333-4444-5555-666677778888'] });
    expect(newCountdownId([countdown('c0f1e2d3c4b5a')], source)).toBe('c111122223333');
    expect(source.calls()).toBe(2);
  });

  test.each<[number, string]>([
    [0.123456789, `c${(0.123456789).toString(36).slice(2, 14)}`],
    // Few digits: padded with zeros to at least 8 characters.
    [0.5, 'ci0000000'],
    [0.25, 'c90000000'],
  ])('without randomUUID the random number %s gives %s', (random, id) => {
    const source = drawing({ randoms: [random] });
    const drawn = newCountdownId([], source);
    expect(drawn).toBe(id);
    expect(drawn).toMatch(/^c[0-9a-z]{8,12}$/);
  });

  test('without randomUUID a taken id is drawn again', () => {
    const source = drawing({ randoms: [0.5, 0.5, 0.25] });
    expect(newCountdownId([countdown('ci0000000')], source)).toBe('c90000000');
    expect(source.calls()).toBe(3);
  });

  test('the row added: "New countdown" from today to 30 days on, whatever the hour', () => {
    const source = drawing({ uuids: ['abcdefabcdef-0000'] });
    expect(newCountdown([], at('2026-04-24T23:30:00+02:00'), source)).toEqual({
      id: 'cabcdefabcdef', title: 'New countdown', startDate: '2026-04-24', endDate: '2026-05-24',
    });
  });
});

describe('moving and naming rows', () => {
  const rows = ['a', 'b', 'c'];

  test.each<[number, -1 | 1, string[]]>([
    [1, -1, ['b', 'a', 'c']],
    [1, 1, ['a', 'c', 'b']],
    [0, -1, ['a', 'b', 'c']],
    [2, 1, ['a', 'b', 'c']],
  ])('row %s moved %s', (index, step, order) => {
    expect(moveRow(rows, index, step)).toEqual(order);
    expect(rows).toEqual(['a', 'b', 'c']);
  });

  test('removing one row keeps the others in order', () => {
    expect(removeRow(rows, 1)).toEqual(['a', 'c']);
  });

  test('a row goes by its trimmed title, or its position when the title is blank', () => {
    expect(rowName({ title: '  Trip ' }, 0)).toBe('Trip');
    expect(rowName({ title: '  ' }, 2)).toBe('countdown 3');
    expect(rowLabels('Trip')).toEqual({
      title: 'Title of Trip', start: 'Start date of Trip', end: 'End date of Trip', actions: 'Actions for Trip',
      up: 'Move Trip up', down: 'Move Trip down', remove: 'Remove Trip',
    });
  });

  test('the status line and the count', () => {
    const stored = [countdown('a')];
    expect(statusLine('', stored, [countdown('a')])).toBe('');
    expect(statusLine('', [countdown('a', { title: 'Other' })], stored)).toBe('Unsaved changes.');
    expect(statusLine('Saved.', stored, stored)).toBe('Saved.');
    expect(countText(3)).toBe('3 / 12');
    // Lists compare as JSON text, whatever order each countdown's keys arrived in.
    const reordered = { endDate: '2026-06-01', startDate: '2026-05-01', title: 'Trip a', id: 'a' };
    expect(sameList([reordered], stored)).toBe(true);
  });

  test('the help names where the countdowns are kept', () => {
    expect(editorHelp('linux')[1]).toBe('They are kept on this PC only, not in the shared data folder.');
    expect(editorHelp('windows')[1]).toBe('They are kept on this PC only, not in the shared data folder.');
    expect(editorHelp('mac')[1]).toBe('They live on this Mac only: your phone widgets keep showing just the main countdown.');
    expect(editorHelp('linux')[2]).toBe('Up to 12.');
  });
});

describe('the Today card', () => {
  const { settings } = snapshotWith({});
  // Friday 24 April 2026, noon in Berlin.
  const noon = at('2026-04-24T12:00:00+02:00');

  test.each<[string, Partial<ExtraCountdown>, Partial<ReturnType<typeof cardRow>>]>([
    [
      'the day after its end',
      { startDate: '2026-04-01', endDate: '2026-04-23' },
      { state: 'Finished', figure: 'Finished', unit: null, percent: 100, dates: '2026-04-01 → 2026-04-23' },
    ],
    [
      'its last day',
      { startDate: '2026-04-15', endDate: '2026-04-24' },
      { state: 'Last day', figure: 'Last day', unit: null, percent: 95, dates: '2026-04-15 → 2026-04-24' },
    ],
    [
      'before its start',
      { startDate: '2026-04-27', endDate: '2026-05-06' },
      { state: 'Not started', figure: 'Not started', unit: null, percent: 0, dates: 'starts in 3 days · 2026-04-27 → 2026-05-06' },
    ],
    [
      'the day before its start',
      { startDate: '2026-04-25', endDate: '2026-05-04' },
      { state: 'Not started', percent: 0, dates: 'starts in 1 day · 2026-04-25 → 2026-05-04' },
    ],
    [
      'one day left',
      { startDate: '2026-04-16', endDate: '2026-04-25' },
      { state: '1 day left', figure: '1', unit: 'day left', percent: 85 },
    ],
    [
      'running',
      { startDate: '2026-04-20', endDate: '2026-04-29' },
      { state: '5 days left', figure: '5', unit: 'days left', percent: 45, dates: '2026-04-20 → 2026-04-29' },
    ],
  ])('%s', (_, dates, expected) => {
    const row = cardRow(countdown('a', { title: 'Trip', ...dates }), settings, noon);
    expect(row).toMatchObject(expected);
    expect(row.barLabel).toBe(`Trip: ${row.percent}% elapsed`);
    expect(row.elapsed).toBe(`${row.percent}% elapsed`);
  });

  test('the tag counts the countdowns', () => {
    expect(trackedTag(2)).toBe('2 TRACKED');
  });
});
