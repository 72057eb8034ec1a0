/**
 * The data of `TimeChart`: buckets of open and active time per day or month, their
 * labels and the vertical scale. Pure: the drawing (TimeChart.tsx) only lays it out, and
 * "today" is an argument so the table of cases can fix it.
 */
import { addDays, dateKey, groupDigits, kShortMonths, kShortMonthsOf, kShortWeekdays } from './formats';

export interface ChartRow {
  date: string;
  totalSeconds: number;
  activeSeconds: number;
}

export interface ChartBucket {
  key: string;
  label: string;
  totalSeconds: number;
  activeSeconds: number;
}

export interface ChartTick {
  seconds: number;
  label: string;
}

export interface ChartData {
  buckets: ChartBucket[];
  top: number;
  ticks: ChartTick[];
  empty: boolean;
}

const dropFirstDot = (label: string) => label.replace('.', '');

/** "0", "1 ч", "0,5 ч": half hours appear as the middle tick of an odd top. */
export function hoursLabel(seconds: number): string {
  if (seconds === 0) return '0';
  const halves = Math.round(seconds / 1800);
  const whole = groupDigits(String(Math.floor(halves / 2)));
  return `${halves % 2 === 0 ? whole : `${whole},5`} ч`;
}

function number(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

export function buildTimeChart(
  rows: readonly ChartRow[],
  days = 7,
  monthly = false,
  today: Date = new Date(),
): ChartData {
  const count = monthly ? 12 : Math.max(1, Math.trunc(days) || 1);
  const buckets: ChartBucket[] = [];
  if (monthly) {
    const first = new Date(today.getFullYear(), today.getMonth() - 11, 1);
    for (let i = 0; i < count; i += 1) {
      const month = new Date(first.getFullYear(), first.getMonth() + i, 1);
      const key = dateKey(month).slice(0, 7);
      buckets.push({ key, label: dropFirstDot(kShortMonths[month.getMonth()]), totalSeconds: 0, activeSeconds: 0 });
    }
  } else {
    const start = addDays(today, -(count - 1));
    for (let i = 0; i < count; i += 1) {
      const day = addDays(start, i);
      const label =
        count === 7 ? kShortWeekdays[day.getDay()] : dropFirstDot(`${day.getDate()} ${kShortMonthsOf[day.getMonth()]}`);
      buckets.push({ key: dateKey(day), label, totalSeconds: 0, activeSeconds: 0 });
    }
  }
  const byKey = new Map(buckets.map((bucket) => [bucket.key, bucket]));
  for (const row of rows) {
    if (typeof row?.date !== 'string') continue;
    const bucket = byKey.get(monthly ? row.date.slice(0, 7) : row.date);
    if (bucket === undefined) continue;
    bucket.totalSeconds += number(row.totalSeconds);
    bucket.activeSeconds += number(row.activeSeconds);
  }
  const largest = Math.max(0, ...buckets.map((bucket) => bucket.totalSeconds));
  const top = Math.max(3600, Math.ceil(largest / 3600) * 3600);
  const ticks = [0, top / 2, top].map((seconds) => ({ seconds, label: hoursLabel(seconds) }));
  return { buckets, top, ticks, empty: largest === 0 };
}
