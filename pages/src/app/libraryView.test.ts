import { expect, it } from 'vitest';
import { appStatus, totalsById, visibleApps, type LibraryFilter } from './libraryView';
import { app, totals } from './testing';

const kApps = [
  app('ae', { name: 'After Effects', developer: 'Adobe', categoryId: 'motion' }),
  app('blender', { name: 'Blender', developer: 'Blender Foundation', categoryId: '3d' }),
  app('davinci', { name: 'DaVinci Resolve', developer: 'Blackmagic', categoryId: 'motion' }),
  app('pr', { name: 'Premiere Pro', developer: 'Adobe', categoryId: 'motion' }),
];
const kTotals = totalsById([
  totals('davinci', { totalSeconds: 50, lastLaunch: 100 }),
  totals('blender', { totalSeconds: 900, lastLaunch: 300 }),
  totals('pr', { totalSeconds: 0, lastLaunch: null }),
]);

it('filters by query and category and sorts by the chosen order', () => {
  const cases: [Partial<LibraryFilter>, string[]][] = [
    [{}, ['ae', 'blender', 'davinci', 'pr']],
    [{ query: '  ADOBE ' }, ['ae', 'pr']],
    [{ query: 'blender found' }, ['blender']],
    [{ query: 'resolve blackmagic' }, ['davinci']], // across the blank between name and developer
    [{ categoryId: 'motion' }, ['ae', 'davinci', 'pr']],
    [{ categoryId: 'audio' }, []],
    [{ query: 'adobe', categoryId: '3d' }, []],
    // Without totals, ties keep the name order after the others.
    [{ sort: 'hours' }, ['blender', 'davinci', 'ae', 'pr']],
    [{ sort: 'recent' }, ['blender', 'davinci', 'ae', 'pr']],
  ];
  for (const [change, ids] of cases) {
    const filter = { query: '', categoryId: '', sort: 'name' as const, ...change };
    expect(visibleApps(kApps, kTotals, filter).map((a) => a.id), JSON.stringify(change)).toEqual(ids);
  }
});

it('sorts names by the locale, not by code points', () => {
  const apps = [app('a', { name: 'Zbrush' }), app('b', { name: 'ableton' })];
  const ids = visibleApps(apps, new Map(), { query: '', categoryId: '', sort: 'name' }).map((a) => a.id);
  expect(ids).toEqual(['b', 'a']);
});

it('takes running before installed', () => {
  expect(appStatus(app('a', { installed: false }), ['a'])).toBe('running');
  expect(appStatus(app('a'), [])).toBe('installed');
  expect(appStatus(app('a', { installed: false }), ['b'])).toBe('missing');
});
