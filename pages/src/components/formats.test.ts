import { describe, expect, it } from 'vitest';
import { formatCases, formatTimeZone, runFormatCase } from '../../tests/formats/cases';

describe('the shared formats', () => {
  it(`run in the time zone of the table`, () => {
    expect(process.env.TZ).toBe(formatTimeZone);
    // 29 March 2026 is 23 hours long there: the table's daylight-saving cases need it.
    expect(new Date(2026, 2, 30).getTime() - new Date(2026, 2, 29).getTime()).toBe(23 * 3600 * 1000);
  });

  it.each(formatCases.map((c) => [`${c[0]} ${JSON.stringify(c[1])}`, c] as const))('%s', (_, testCase) => {
    const outcome = runFormatCase(testCase);
    expect(outcome.actual).toEqual(outcome.expected);
  });
});
