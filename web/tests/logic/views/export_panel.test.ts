import { describe, expect, test } from 'vitest';

import type { ExportFile } from '../../../src/logic/export_files';
import { EXPORT_HELP, runExport, type ExportDeps } from '../../../src/logic/views/export_panel';
import { at, snapshotWith } from './fixtures';

const NOW = at('2026-04-24T10:00:00+02:00');

function deps(more: Partial<ExportDeps> = {}) {
  const sent: string[] = [];
  const downloaded: ExportFile[][] = [];
  const all: ExportDeps = {
    desktop: false,
    exportHistory: async (format) => {
      sent.push(format);
      return '/home/ada/Downloads/Orvane export 2026-04-24';
    },
    download: (files) => downloaded.push([...files]),
    snapshot: snapshotWith({ startDate: '2026-04-24', tasks: ['Read'] }),
    now: () => NOW,
    ...more,
  };
  return { all, sent, downloaded };
}

describe('one export', () => {
  test('on the desktop the native side writes, and the answer is its path', async () => {
    const { all, sent, downloaded } = deps({ desktop: true });
    expect(await runExport('json', all)).toEqual({
      kind: 'saved', text: 'Exported to', path: '/home/ada/Downloads/Orvane export 2026-04-24',
    });
    expect(sent).toEqual(['json']);
    expect(downloaded).toEqual([]);
  });

  test('in a browser the files are built and downloaded, their names reported', async () => {
    const { all, sent, downloaded } = deps();
    expect(await runExport('csv', all)).toEqual({
      kind: 'saved',
      text: 'Browser demo: downloaded focus-sessions.csv, focus-days.csv, habits.csv, sleep.csv.',
      path: null,
    });
    expect(sent).toEqual([]);
    expect(downloaded[0]!.find((f) => f.name === 'habits.csv')!.text).toBe('date,task,done\r\n2026-04-24,Read,false\r\n');
    expect(await runExport('json', all)).toMatchObject({ text: 'Browser demo: downloaded orvane-export.json.' });
    expect(JSON.parse(downloaded[1]![0]!.text).exportedAt).toBe('2026-04-24T08:00:00Z');
  });

  test.each<[string, unknown, string]>([
    ['an error', new Error('Some data files have problems. Resolve them in Orvane before exporting.'),
      'Some data files have problems. Resolve them in Orvane before exporting.'],
    ['a plain text', 'Could not find your home folder.', 'Could not find your home folder.'],
    ['an error without text', new Error(''), 'The export failed. Nothing was changed.'],
    ['something else', { status: 500 }, 'The export failed. Nothing was changed.'],
  ])('a failure with %s is a result, never a rejection', async (_, reason, text) => {
    const { all } = deps({ desktop: true, exportHistory: () => Promise.reject(reason) });
    expect(await runExport('csv', all)).toEqual({ kind: 'error', text });
  });

  test('a download that fails is reported too', async () => {
    const { all } = deps({ download: () => { throw new Error('Downloads are blocked.'); } });
    expect(await runExport('csv', all)).toEqual({ kind: 'error', text: 'Downloads are blocked.' });
  });
});

test('the help names the folder and every file', () => {
  expect(EXPORT_HELP.map((run) => run.text).join('')).toBe(
    'Saves a copy of your history to a new folder in Downloads called Orvane export and the date. ' +
      'CSV writes focus-sessions.csv, focus-days.csv, habits.csv and sleep.csv; JSON writes one ' +
      'orvane-export.json with your settings, habits, focus and sleep. Your data files are only read, never changed.',
  );
  expect(EXPORT_HELP.filter((run) => run.kind === 'code').map((run) => run.text)).toEqual([
    'Orvane export', 'focus-sessions.csv', 'focus-days.csv', 'habits.csv', 'sleep.csv', 'orvane-export.json',
  ]);
});
