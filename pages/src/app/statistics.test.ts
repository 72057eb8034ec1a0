import { expect, it } from 'vitest';
import { dateKey } from '../components/formats';
import type { DailyUsage } from './records';
import {
  activityStreak,
  appRanking,
  dailyActiveMap,
  heatmapCells,
  periodCategoryRanking,
  periodRows,
  periodStart,
} from './statistics';
import { totals } from './testing';

const row = (date: string, appId: string, activeSeconds: number, totalSeconds = activeSeconds): DailyUsage => ({
  date, appId, totalSeconds, activeSeconds, idleSeconds: 0,
});

it('starts the period at the right day', () => {
  const today = new Date(2026, 2, 15, 10);
  expect(dateKey(periodStart(7, today))).toBe('2026-03-09');
  expect(dateKey(periodStart(30, today))).toBe('2026-02-14');
  // Twelve calendar months, not 365 days.
  expect(dateKey(periodStart(365, today))).toBe('2025-04-01');
  expect(periodRows([row('2025-03-31', 'a', 1), row('2025-04-01', 'a', 1)], 365, today)).toHaveLength(1);
});

it('counts the streak from today, or from yesterday while today has nothing', () => {
  const today = new Date(2026, 2, 15, 10);
  const cases: [DailyUsage[], number][] = [
    [[], 0],
    [[row('2026-03-15', 'a', 60), row('2026-03-14', 'a', 60), row('2026-03-13', 'b', 1)], 3],
    [[row('2026-03-14', 'a', 60), row('2026-03-13', 'a', 60)], 2],
    // A day with open time but no active second ends the streak.
    [[row('2026-03-15', 'a', 60), row('2026-03-14', 'a', 0, 900), row('2026-03-13', 'a', 60)], 1],
    [[row('2026-03-13', 'a', 60)], 0],
  ];
  for (const [daily, streak] of cases) expect(activityStreak(dailyActiveMap(daily), today)).toBe(streak);
});

it('ranks applications by the chosen metric and categories by active time', () => {
  const rows = [row('2026-03-15', 'a', 100, 150), row('2026-03-15', 'b', 50, 400), row('2026-03-15', 'gone', 70)];
  const apps = [totals('a', { categoryId: 'motion' }), totals('b', { categoryId: 'audio' })];
  expect(appRanking(apps, rows, 'activeSeconds').map((e) => e.appId)).toEqual(['a', 'b']);
  expect(appRanking(apps, rows, 'totalSeconds').map((e) => [e.appId, e.seconds])).toEqual([['b', 400], ['a', 150]]);
  const categories = [
    { id: 'motion', name: 'Монтаж и моушн', color: '#ff6269' },
    { id: 'audio', name: 'Звук', color: '#f2cd72' },
    { id: 'other', name: 'Другое', color: '#9ba6bc' },
  ];
  // An application without a totals row counts for "other".
  expect(periodCategoryRanking(apps, rows, categories).map((e) => [e.id, e.seconds])).toEqual([
    ['motion', 100],
    ['other', 70],
    ['audio', 50],
  ]);
});

it('lays out 53 weeks ending on Sunday with levels against the all-time maximum', () => {
  const monday = new Date(2026, 2, 16, 9); // a Monday
  const cells = heatmapCells(dailyActiveMap([]), monday);
  expect(cells).toHaveLength(371);
  expect(cells.at(-1)!.key).toBe('2026-03-22');
  expect(new Date(2026, 2, 22).getDay()).toBe(0);
  expect(cells.filter((c) => c.future)).toHaveLength(6);
  const sunday = new Date(2026, 2, 22, 9);
  expect(heatmapCells(new Map(), sunday).filter((c) => c.future)).toHaveLength(0);

  const levels = (map: Map<string, number>) => Object.fromEntries(heatmapCells(map, sunday).filter((c) => c.seconds > 0).map((c) => [c.key, c.level]));
  // No day above an hour: the scale stays 3600 s.
  expect(levels(new Map([['2026-03-20', 3600], ['2026-03-21', 900], ['2026-03-19', 901]]))).toEqual({
    '2026-03-19': 2, '2026-03-20': 4, '2026-03-21': 1,
  });
  // One very long day, even outside the grid, lowers every other day.
  expect(levels(new Map([['2020-01-01', 72000], ['2026-03-20', 3600]]))).toEqual({ '2026-03-20': 1 });
});
