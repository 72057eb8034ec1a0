/**
 * Runs the table of format cases (tests/fixtures/pages/formats.json) against the shared
 * formats. The same code runs in Vitest, in Chromium and in a WebKitGTK web view, so
 * each engine is held to the same texts.
 */
import * as formats from '../../src/components/formats';
import { buildTimeChart, type ChartRow } from '../../src/components/chartData';
import table from '../../../tests/fixtures/pages/formats.json';

export type FormatCase = [string, unknown[], unknown];

export interface CaseOutcome {
  name: string;
  actual: unknown;
  expected: unknown;
  ok: boolean;
}

const kLocal = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/;

function localDate(text: string): Date {
  const match = kLocal.exec(text);
  if (match === null) return new Date(Number.NaN);
  const date = new Date(2000, 0, 1);
  date.setFullYear(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  date.setHours(Number(match[4]), Number(match[5]), 0, 0);
  return date;
}

function decode(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(decode);
  if (value !== null && typeof value === 'object') {
    const record = value as Record<string, unknown>;
    if (typeof record.$local === 'string') return localDate(record.$local);
    if (typeof record.$number === 'string') return Number(record.$number);
    return Object.fromEntries(Object.entries(record).map(([k, v]) => [k, decode(v)]));
  }
  return value;
}

const two = (n: number) => String(n).padStart(2, '0');

/** Results in the table's own terms: dates as local text, the chart as its labels. */
function encode(value: unknown): unknown {
  if (value instanceof Date) {
    const year = String(value.getFullYear()).padStart(4, '0');
    return {
      $local: `${year}-${two(value.getMonth() + 1)}-${two(value.getDate())}T${two(value.getHours())}:${two(value.getMinutes())}`,
    };
  }
  return value;
}

const functions: Record<string, (...args: never[]) => unknown> = {
  ...(formats as unknown as Record<string, (...args: never[]) => unknown>),
  timeChart: (rows: ChartRow[], days: number, monthly: boolean, today: Date) => {
    const chart = buildTimeChart(rows, days, monthly, today);
    return { labels: chart.buckets.map((b) => b.label), top: chart.top, ticks: chart.ticks.map((t) => t.label) };
  },
};

export const formatCases = table.cases as FormatCase[];
export const formatTimeZone = table.timeZone;

export function runFormatCase([name, args, expected]: FormatCase): CaseOutcome {
  let actual: unknown;
  try {
    actual = encode(functions[name](...(decode(args) as never[])));
  } catch (error) {
    actual = { thrown: String(error) };
  }
  return { name: `${name}(${JSON.stringify(args)})`, actual, expected, ok: JSON.stringify(actual) === JSON.stringify(expected) };
}

export function runFormatCases(): CaseOutcome[] {
  return formatCases.map(runFormatCase);
}
