/**
 * The figures of the statistics page, all from the report part of the overview: the
 * period's rows, the activity streak, the two rankings and the year heatmap. Pure; the
 * category ranking is shared with the home page. Day keys compare as texts.
 */
import { addDays, dateKey, parseDateKey } from '../components/formats';
import { categoryRanking, type CategoryEntry } from './categoryRanking';
import type { AppTotals, Category, DailyUsage } from './records';

export type Period = 7 | 30 | 365;
export type AppMetric = 'activeSeconds' | 'totalSeconds';

/** 7 and 30: today and the days before; 365: twelve calendar months with this one. */
export function periodStart(period: Period, today: Date = new Date()): Date {
  if (period === 365) return new Date(today.getFullYear(), today.getMonth() - 11, 1);
  return addDays(today, -(period - 1));
}

export function periodRows(daily: readonly DailyUsage[], period: Period, today: Date = new Date()): DailyUsage[] {
  const start = dateKey(periodStart(period, today));
  return daily.filter((row) => row.date >= start);
}

/** Active seconds per day over all applications, for every day ever recorded. */
export function dailyActiveMap(daily: readonly DailyUsage[]): Map<string, number> {
  const map = new Map<string, number>();
  for (const row of daily) map.set(row.date, (map.get(row.date) ?? 0) + row.activeSeconds);
  return map;
}

/** Days in a row with active time, ending today, or yesterday while today has none yet. */
export function activityStreak(active: ReadonlyMap<string, number>, today: Date = new Date()): number {
  const counts = (date: Date) => (active.get(dateKey(date)) ?? 0) > 0;
  let day = counts(today) ? today : addDays(today, -1);
  let streak = 0;
  while (counts(day)) {
    streak += 1;
    day = addDays(day, -1);
  }
  return streak;
}

export interface AppEntry {
  appId: string;
  name: string;
  categoryId: string;
  seconds: number;
}

export function appRanking(totals: readonly AppTotals[], rows: readonly DailyUsage[], metric: AppMetric): AppEntry[] {
  const sums = new Map<string, number>();
  for (const row of rows) sums.set(row.appId, (sums.get(row.appId) ?? 0) + row[metric]);
  return totals
    .map((row) => ({ appId: row.appId, name: row.name, categoryId: row.categoryId, seconds: sums.get(row.appId) ?? 0 }))
    .filter((entry) => entry.seconds > 0)
    .sort((a, b) => b.seconds - a.seconds);
}

/** Period rows by category; an application without a totals row counts as "other". */
export function periodCategoryRanking(
  totals: readonly AppTotals[],
  rows: readonly DailyUsage[],
  categories: readonly Category[],
): CategoryEntry[] {
  const categoryOf = new Map(totals.map((row) => [row.appId, row.categoryId]));
  return categoryRanking(
    rows.map((row) => ({ categoryId: categoryOf.get(row.appId) ?? 'other', activeSeconds: row.activeSeconds })),
    categories,
  );
}

export interface HeatCell {
  key: string;
  seconds: number;
  level: 0 | 1 | 2 | 3 | 4;
  future: boolean;
}

export const kHeatWeeks = 53;

/** 53 weeks of days, Monday first, column by column, ending with this week's Sunday. */
export function heatmapCells(active: ReadonlyMap<string, number>, today: Date = new Date()): HeatCell[] {
  const end = addDays(today, 6 - ((today.getDay() + 6) % 7));
  const start = addDays(end, 1 - 7 * kHeatWeeks);
  const scale = Math.max(3600, ...active.values());
  const todayKey = dateKey(today);
  const cells: HeatCell[] = [];
  for (let i = 0; i < 7 * kHeatWeeks; i += 1) {
    const key = dateKey(addDays(start, i));
    const seconds = active.get(key) ?? 0;
    const level = seconds <= 0 ? 0 : (Math.min(4, Math.ceil((4 * seconds) / scale)) as HeatCell['level']);
    cells.push({ key, seconds, level, future: key > todayKey });
  }
  return cells;
}

const kLongDate = new Intl.DateTimeFormat('ru-RU', { day: 'numeric', month: 'long', year: 'numeric' });

/** A cell's day in Russian long form ("5 марта 2026 г."). */
export function longDate(key: string): string {
  const date = parseDateKey(key);
  return date === null ? key : kLongDate.format(date);
}
