/**
 * The projects page's pure parts: amounts typed by the user turned into minor units
 * (money) or minutes (hour limits) and back, the report period of two day texts, and the
 * project the page shows. Called by the projects page and its project dialog; no state.
 */
import { dayStart } from './history';
import type { Project } from './records';

export type Amount = { ok: true; value: number | null } | { ok: false; error: string };

const kAmount = /^\d+(\.\d{1,2})?$/;

/**
 * A decimal text times a factor (100 for money, 60 for hours), rounded; an empty text is
 * "not set". Anything but a positive amount with at most two decimals is refused.
 */
export function parseMinorAmount(text: string, factor: number, label: string): Amount {
  const normal = text.trim().replace(',', '.');
  if (normal === '') return { ok: true, value: null };
  const value = Math.round(Number(normal) * factor);
  if (!kAmount.test(normal) || !Number.isSafeInteger(value) || value < 1) {
    return { ok: false, error: `Укажите положительное значение в поле «${label}».` };
  }
  return { ok: true, value };
}

/** Minor units as a plain decimal: 150000 is "1500", 150050 is "1500.5". */
export function minorText(minor: number | null): string {
  if (minor === null) return '';
  const whole = Math.trunc(minor / 100);
  const cents = Math.abs(minor % 100);
  if (cents === 0) return String(whole);
  return `${whole}.${String(cents).padStart(2, '0').replace(/0$/, '')}`;
}

/** Minutes as hours with at most two decimals: 90 is "1.5", 100 is "1.67". */
export function hoursText(minutes: number | null): string {
  if (minutes === null) return '';
  return String(Math.round((minutes / 60) * 100) / 100);
}

export interface ReportPeriod {
  from: number;
  to: number;
  valid: boolean;
}

/** [midnight of the first day, midnight after the last day). */
export function reportPeriod(fromDay: string, toDay: string): ReportPeriod {
  const from = dayStart(fromDay) ?? 0;
  const to = dayStart(toDay, 1) ?? 0;
  return { from, to, valid: from !== 0 && to > from };
}

/** The chosen project when it is listed, else the active one, else the first listed. */
export function shownProject(listed: readonly Project[], chosenId: string, activeProject: string | null): Project | null {
  return (
    listed.find((project) => project.id === chosenId) ??
    listed.find((project) => project.id === activeProject) ??
    listed[0] ??
    null
  );
}

