// The time of a real moment (a timer's end, the day's wake and bed) in the reader's own format:
// local time, two-digit hour and minute. Minutes of day are shown with `clockAt` instead, which
// no zone rule moves.

const formats = new Map<string, Intl.DateTimeFormat>();

function formatFor(locale: string | undefined): Intl.DateTimeFormat {
  const key = locale ?? '';
  let format = formats.get(key);
  if (format === undefined) {
    format = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' });
    formats.set(key, format);
  }
  return format;
}

/** "14:20" under en-GB; the browser's locale when none is given. */
export function momentTime(at: number, locale?: string): string {
  return formatFor(locale).format(new Date(at));
}
