/**
 * The shared formats: every page writes durations, money and dates only through these.
 *
 * The texts follow the ru-RU rules of Unicode CLDR, but they are built here from digits
 * and name tables instead of through Intl: the engines the pages meet (Node, Chromium,
 * WebKitGTK) ship different ICU versions, and some of them group four-digit numbers or
 * abbreviate months differently. Building the text ourselves gives the same bytes in
 * each. Dates are read in the local time zone; no function throws, and input out of
 * range gives a defined text rather than "NaN".
 */
import { nullable, number, oneOf, record, tagged } from '../bridge/decode';

/** The no-break space of ru-RU digit groups and of the gap before a currency sign. */
export const NBSP = '\u00a0';

/** What a date format shows for an instant that is not a valid time. */
export const kNoDate = '—';

/** Whole digits of a non-negative integer grouped by three with no-break spaces. */
export function groupDigits(digits: string): string {
  if (digits.length < 4) return digits;
  const head = digits.length % 3;
  const groups = head > 0 ? [digits.slice(0, head)] : [];
  for (let at = head; at < digits.length; at += 3) groups.push(digits.slice(at, at + 3));
  return groups.join(NBSP);
}

function wholeDigits(value: number): string {
  // Numbers above 2^53 print in exponent form through String; BigInt keeps the digits.
  return BigInt(Math.trunc(value)).toString();
}

/** Seconds as "1 250 ч 0 мин", "30 мин", "59 с" or "0 мин". */
export function formatDuration(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor(s / 60) % 60;
  if (hours > 0) return `${groupDigits(wholeDigits(hours))} ч ${minutes} мин`;
  if (s >= 60) return `${minutes} мин`;
  if (s > 0) return `${s} с`;
  return '0 мин';
}

export type Currency = 'EUR' | 'RUB' | 'USD';
export type MoneyDisplay = 'symbol' | 'code';

const kCurrencySymbols: Record<string, string> = { EUR: '€', RUB: '₽', USD: '$' };

/**
 * Minor units as ru-RU currency: "1 500,00 ₽", "123,45 €", or with the display code
 * "1 500,00 RUB". A currency without a known symbol is written by its code.
 */
export function formatMoney(minor: number, currency: string, display: MoneyDisplay = 'symbol'): string {
  const cents = Number.isFinite(minor) ? Math.round(minor) : 0;
  const negative = cents < 0;
  const digits = wholeDigits(Math.abs(cents)).padStart(3, '0');
  const whole = groupDigits(digits.slice(0, -2));
  const unit = display === 'symbol' ? (kCurrencySymbols[currency] ?? currency) : currency;
  return `${negative ? '-' : ''}${whole},${digits.slice(-2)}${NBSP}${unit}`;
}

const kDateKey = /^(\d{4})-(\d{2})-(\d{2})$/;

function isValidDate(date: Date): boolean {
  return date instanceof Date && Number.isFinite(date.getTime());
}

/** The local calendar day of a date as YYYY-MM-DD ("" for an invalid date). */
export function dateKey(date: Date): string {
  if (!isValidDate(date)) return '';
  const year = String(date.getFullYear()).padStart(4, '0');
  const month = String(date.getMonth() + 1).padStart(2, '0');
  const day = String(date.getDate()).padStart(2, '0');
  return `${year}-${month}-${day}`;
}

function localMidnight(year: number, monthIndex: number, day: number): Date {
  const date = new Date(2000, 0, 1);
  // setFullYear keeps years 0..99 as they are (the constructor would add 1900).
  date.setFullYear(year, monthIndex, day);
  date.setHours(0, 0, 0, 0);
  return date;
}

/** Local midnight of a YYYY-MM-DD day; null when the text is no calendar day. */
export function parseDateKey(key: string): Date | null {
  const match = typeof key === 'string' ? kDateKey.exec(key) : null;
  if (match === null) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = localMidnight(year, month - 1, day);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

/** Local midnight of the calendar day n days after the date's day (by day, not 24 h). */
export function addDays(date: Date, days: number): Date {
  if (!isValidDate(date)) return new Date(Number.NaN);
  const n = Number.isFinite(days) ? Math.trunc(days) : 0;
  return localMidnight(date.getFullYear(), date.getMonth(), date.getDate() + n);
}

/** Local midnight of the Monday of the date's week (weeks run Monday to Sunday). */
export function weekStart(date: Date = new Date()): Date {
  if (!isValidDate(date)) return new Date(Number.NaN);
  const sinceMonday = (date.getDay() + 6) % 7;
  return addDays(date, -sinceMonday);
}

export interface TimeTotals {
  totalSeconds: number;
  activeSeconds: number;
  idleSeconds: number;
}

/** The three sums of a list of rows; a value that is not a number counts as 0. */
export function sumTimes(rows: readonly TimeTotals[]): TimeTotals {
  const sum: TimeTotals = { totalSeconds: 0, activeSeconds: 0, idleSeconds: 0 };
  const add = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
  for (const row of rows) {
    sum.totalSeconds += add(row.totalSeconds);
    sum.activeSeconds += add(row.activeSeconds);
    sum.idleSeconds += add(row.idleSeconds);
  }
  return sum;
}

// ru-RU names as CLDR gives them. Months in the genitive for "5 марта" / "5 мар.";
// the stand-alone abbreviations are the month without a day (chart labels).
const kWeekdays = ['воскресенье', 'понедельник', 'вторник', 'среда', 'четверг', 'пятница', 'суббота'];
export const kShortWeekdays = ['вс', 'пн', 'вт', 'ср', 'чт', 'пт', 'сб'];
const kMonthsOf = [
  'января', 'февраля', 'марта', 'апреля', 'мая', 'июня',
  'июля', 'августа', 'сентября', 'октября', 'ноября', 'декабря',
];
export const kShortMonthsOf = [
  'янв.', 'февр.', 'мар.', 'апр.', 'мая', 'июн.', 'июл.', 'авг.', 'сент.', 'окт.', 'нояб.', 'дек.',
];
export const kShortMonths = [
  'янв.', 'февр.', 'март', 'апр.', 'май', 'июнь', 'июль', 'авг.', 'сент.', 'окт.', 'нояб.', 'дек.',
];

/** An instant as a date: a Date or Unix milliseconds. */
export type Instant = Date | number;

function toDate(instant: Instant): Date | null {
  const date = instant instanceof Date ? instant : new Date(typeof instant === 'number' ? instant : Number.NaN);
  return isValidDate(date) ? date : null;
}

const two = (value: number) => String(value).padStart(2, '0');

/** "четверг, 5 марта" */
export function weekdayDateFormat(instant: Instant): string {
  const date = toDate(instant);
  if (date === null) return kNoDate;
  return `${kWeekdays[date.getDay()]}, ${date.getDate()} ${kMonthsOf[date.getMonth()]}`;
}

/** "5 мар." */
export function shortDateFormat(instant: Instant): string {
  const date = toDate(instant);
  if (date === null) return kNoDate;
  return `${date.getDate()} ${kShortMonthsOf[date.getMonth()]}`;
}

/** "14:07" */
export function timeOfDayFormat(instant: Instant): string {
  const date = toDate(instant);
  if (date === null) return kNoDate;
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** "5 мар., 14:07" */
export function shortDateTimeFormat(instant: Instant): string {
  const date = toDate(instant);
  if (date === null) return kNoDate;
  return `${shortDateFormat(date)}, ${timeOfDayFormat(date)}`;
}

export type DownloadProgress =
  | { phase: 'downloading'; downloaded: number; total: number | null }
  | { phase: 'installing' };

/** A progress message of a download channel. */
export const readDownloadProgress = tagged<DownloadProgress>('phase', {
  downloading: record({ phase: oneOf('downloading'), downloaded: number, total: nullable(number) }),
  installing: record({ phase: oneOf('installing') }),
});

/** The download's whole percentage 0..100, or null while it is unknown or not downloading. */
export function downloadPercent(progress: DownloadProgress | null | undefined): number | null {
  if (progress === null || typeof progress !== 'object' || progress.phase !== 'downloading') return null;
  const { downloaded, total } = progress;
  if (typeof total !== 'number' || !Number.isFinite(total) || total <= 0) return null;
  const done = typeof downloaded === 'number' && Number.isFinite(downloaded) ? Math.max(0, downloaded) : 0;
  return Math.min(100, Math.round((done / total) * 100));
}

/** Seconds as HH:MM:SS; the hours grow past two digits when they must. */
export function formatClock(seconds: number): string {
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor(seconds / 60) % 60;
  return [hours, minutes, seconds % 60].map((part) => String(part).padStart(2, '0')).join(':');
}

/** A YYYY-MM-DD text as DD.MM.YYYY. */
export function ruDate(day: string): string {
  const date = parseDateKey(day);
  if (date === null) return day;
  return `${String(date.getDate()).padStart(2, '0')}.${String(date.getMonth() + 1).padStart(2, '0')}.${date.getFullYear()}`;
}
