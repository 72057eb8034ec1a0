// The history page's pure parts as tables. Dates are read in Europe/Berlin (vite config).
import { describe, expect, it } from 'vitest';
import { formatClock } from '../components/formats';
import {
  cutValid,
  initialTarget,
  kDefaultHistoryFilter,
  maxCut,
  parseClock,
  sessionFilter,
  transferRange,
  trimDefaults,
  type HistoryFilter,
} from './history';
import type { Project } from './records';
import { sessionRow } from './testing';

const seconds = (text: string) => new Date(text).getTime() / 1000;

describe('clock texts', () => {
  it.each([
    [0, '00:00:00'],
    [59, '00:00:59'],
    [3600, '01:00:00'],
    [3661, '01:01:01'],
    [100 * 3600 + 5, '100:00:05'],
  ])('formatClock(%i) is %s and reads back', (value, text) => {
    expect(formatClock(value)).toBe(text);
    expect(parseClock(text)).toBe(value);
  });

  it.each([
    [' 1:00:00 ', 3600],
    ['0:00:00', 0],
    ['00:60:00', Number.NaN],
    ['00:00:60', Number.NaN],
    ['1:2:3', Number.NaN],
    ['', Number.NaN],
    ['-1:00:00', Number.NaN],
    ['1:00', Number.NaN],
    ['1:00:00.5', Number.NaN],
    ['１:00:00', Number.NaN],
  ])('parseClock(%j) is %d', (text, expected) => {
    expect(parseClock(text)).toBe(expected);
  });
});

describe('the filter as SessionFilter', () => {
  const today = new Date(2026, 2, 29, 15, 0); // the day Berlin moves to summer time
  const filter = (change: Partial<HistoryFilter>) => sessionFilter({ ...kDefaultHistoryFilter, ...change }, today);

  it.each<[string, Partial<HistoryFilter>, Record<string, unknown>]>([
    ['defaults send no bounds', {}, { includeExcluded: true, offset: 0 }],
    ['page 2 skips 100 rows', { page: 2 }, { includeExcluded: true, offset: 100 }],
    [
      'today runs from midnight to midnight over the shortened day',
      { period: '1' },
      { includeExcluded: true, offset: 0, from: seconds('2026-03-29T00:00:00+01:00'), to: seconds('2026-03-30T00:00:00+02:00') },
    ],
    [
      'seven days start six midnights back',
      { period: '7' },
      { includeExcluded: true, offset: 0, from: seconds('2026-03-23T00:00:00+01:00'), to: seconds('2026-03-30T00:00:00+02:00') },
    ],
    [
      'custom dates include the end day',
      { period: 'custom', fromDay: '2026-10-24', toDay: '2026-10-25' },
      { includeExcluded: true, offset: 0, from: seconds('2026-10-24T00:00:00+02:00'), to: seconds('2026-10-26T00:00:00+01:00') },
    ],
    [
      'one custom date sends only its bound',
      { period: 'custom', toDay: '2026-10-25' },
      { includeExcluded: true, offset: 0, to: seconds('2026-10-26T00:00:00+01:00') },
    ],
    [
      'dates are ignored unless the period is custom',
      { period: '0', fromDay: '2026-10-24' },
      { includeExcluded: true, offset: 0 },
    ],
    [
      'chosen values only',
      { appId: 'blender', categoryId: '3d', projectId: 'p1', timing: 'idle' },
      { includeExcluded: true, offset: 0, appId: 'blender', categoryId: '3d', projectId: 'p1', timing: 'idle' },
    ],
  ])('%s', (_name, change, expected) => {
    const sent = filter(change);
    expect(sent).toStrictEqual(expected);
    expect(Object.values(sent)).not.toContain(null);
  });
});

describe('trim limits', () => {
  it.each([
    [0, 0, { minutes: 0, seconds: 0 }],
    [1, 0, { minutes: 0, seconds: 0 }],
    [60, 59, { minutes: 0, seconds: 1 }],
    [61, 60, { minutes: 1, seconds: 0 }],
  ])('a session of %i s may lose %i s and starts at %j', (length, limit, defaults) => {
    const row = sessionRow({ endedAt: 1_798_700_400 + length });
    expect(maxCut(row)).toBe(limit);
    expect(trimDefaults(limit)).toStrictEqual(defaults);
  });

  it('counts a trimmed session from its current end', () => {
    expect(maxCut(sessionRow({ endedAt: 1_798_700_400 + 120, originalEndedAt: 1_798_704_000, editId: 3 }))).toBe(119);
  });

  it.each([
    [0, 59, false],
    [1, 59, true],
    [59, 59, true],
    [60, 59, false],
    [1.5, 59, false],
    [Number.NaN, 59, false],
  ])('cut %d within %i is %s', (cut, limit, valid) => {
    expect(cutValid(cut, limit)).toBe(valid);
  });
});

describe('transfer dialog values', () => {
  it.each([
    ['00:00:00', '01:00:00', 3600, { start: 0, end: 3600 }],
    ['00:10:00', '1:00:00', 3600, { start: 600, end: 3600 }],
    ['00:00:00', '01:00:01', 3600, null],
    ['00:30:00', '00:30:00', 3600, null],
    ['00:60:00', '01:00:00', 3600, null],
  ])('%s to %s in %i s', (start, end, length, expected) => {
    expect(transferRange(start, end, length)).toStrictEqual(expected);
  });

  const open = (id: string) => ({ id, name: id, archivedAt: null }) as Project;
  const archived = (id: string) => ({ id, name: id, archivedAt: 1 }) as Project;
  it.each<[string, Project[], string | null, string | null, string]>([
    ['the active project among the others', [open('a'), open('b')], 'a', 'b', 'b'],
    ['the first other when the active one is the session own', [open('a'), open('b')], 'a', 'a', 'b'],
    ['never an archived one', [archived('a'), open('b')], null, 'a', 'b'],
    ['none when only archived ones are left', [archived('a')], null, null, ''],
  ])('initial target: %s', (_name, projects, own, active, expected) => {
    expect(initialTarget(projects, sessionRow({ projectId: own }), active)).toBe(expected);
  });
});
