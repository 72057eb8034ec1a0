/**
 * The history page's pure parts: clock texts, the filter turned into the back end's
 * `SessionFilter`, the labels of sources and close reasons, the trim limits and the
 * defaults of the transfer dialog. Called by the history page, its two dialogs and the
 * client report; no state, no bridge.
 */
import { addDays, parseDateKey } from '../components/formats';
import type { Project, SessionRow } from './records';

export const kHistoryPageSize = 50;

export type Period = '0' | '1' | '7' | '30' | 'custom';

export interface HistoryFilter {
  period: Period;
  fromDay: string;
  toDay: string;
  appId: string;
  categoryId: string;
  timing: '' | 'active' | 'idle';
  projectId: string;
  page: number;
}

export const kDefaultHistoryFilter: HistoryFilter = {
  period: '0',
  fromDay: '',
  toDay: '',
  appId: '',
  categoryId: '',
  timing: '',
  projectId: '',
  page: 0,
};

export interface SessionFilter {
  includeExcluded: true;
  offset: number;
  from?: number;
  to?: number;
  appId?: string;
  categoryId?: string;
  projectId?: string;
  timing?: 'active' | 'idle';
}

const kClock = /^(\d+):([0-5]\d):([0-5]\d)$/;

/** The seconds of an H+:MM:SS text, not-a-number for any other text. */
export function parseClock(text: string): number {
  const match = kClock.exec(text.trim());
  if (match === null) return Number.NaN;
  return Number(match[1]) * 3600 + Number(match[2]) * 60 + Number(match[3]);
}

/** Local midnight of a YYYY-MM-DD day plus whole days, in Unix seconds; null for a bad day. */
export function dayStart(day: string, plusDays = 0): number | null {
  const date = parseDateKey(day);
  return date === null ? null : Math.floor(addDays(date, plusDays).getTime() / 1000);
}

function midnight(today: Date, plusDays: number): number {
  return Math.floor(addDays(today, plusDays).getTime() / 1000);
}

/** The period's bounds; calendar arithmetic keeps a daylight-saving day whole. */
export function periodBounds(filter: HistoryFilter, today: Date): { from?: number; to?: number } {
  if (filter.period === '0') return {};
  if (filter.period === 'custom') {
    const from = filter.fromDay === '' ? null : dayStart(filter.fromDay);
    const to = filter.toDay === '' ? null : dayStart(filter.toDay, 1);
    return { ...(from !== null ? { from } : {}), ...(to !== null ? { to } : {}) };
  }
  const days = Number(filter.period);
  return { from: midnight(today, -(days - 1)), to: midnight(today, 1) };
}

/** Whether both custom bounds are set and the end does not come after the start. */
export function periodInvalid(filter: HistoryFilter, today: Date): boolean {
  const { from, to } = periodBounds(filter, today);
  return from !== undefined && to !== undefined && to <= from;
}

export function sessionFilter(filter: HistoryFilter, today: Date): SessionFilter {
  return {
    includeExcluded: true,
    offset: filter.page * kHistoryPageSize,
    ...periodBounds(filter, today),
    ...(filter.appId !== '' ? { appId: filter.appId } : {}),
    ...(filter.categoryId !== '' ? { categoryId: filter.categoryId } : {}),
    ...(filter.projectId !== '' ? { projectId: filter.projectId } : {}),
    ...(filter.timing !== '' ? { timing: filter.timing } : {}),
  };
}

const kSourceLabels: Record<string, string> = {
  external: 'Внешний запуск',
  launcher: 'Библиотека',
  resumed: 'После перерыва',
};

const kReasonLabels: Record<string, string> = {
  recovered: 'Восстановлено',
  gap: 'Перерыв',
  paused: 'Пауза',
  exit: 'Выход',
  closed: 'Закрыто',
  settings: 'Настройки',
  removed: 'Удалено',
  project: 'Смена проекта',
  assign: 'Привязка времени',
  update: 'Обновление',
};

export function launchSourceLabel(source: string): string {
  return kSourceLabels[source] ?? source;
}

export function closeReasonLabel(reason: string | null): string {
  const key = reason ?? 'closed';
  return kReasonLabels[key] ?? key;
}

export function isFinished(row: SessionRow): boolean {
  return row.originalEndedAt !== null;
}

/** The reported end, or the start while none is known. */
export function reportedEnd(row: SessionRow): number {
  return row.endedAt ?? row.startedAt;
}

export function reportedLength(row: SessionRow): number {
  return Math.max(0, reportedEnd(row) - row.startedAt);
}

/** The most a trim may cut: the new end must stay after the start. */
export function maxCut(row: SessionRow): number {
  return Math.max(0, reportedEnd(row) - row.startedAt - 1);
}

export function trimDefaults(limit: number): { minutes: number; seconds: number } {
  if (limit >= 60) return { minutes: 1, seconds: 0 };
  if (limit > 0) return { minutes: 0, seconds: 1 };
  return { minutes: 0, seconds: 0 };
}

export function cutValid(cut: number, limit: number): boolean {
  return Number.isInteger(cut) && cut > 0 && cut <= limit;
}

/** The transfer range as offsets from the session start, or null while it is not usable. */
export function transferRange(startText: string, endText: string, length: number): { start: number; end: number } | null {
  const start = parseClock(startText);
  const end = parseClock(endText);
  if (!Number.isSafeInteger(start) || !Number.isSafeInteger(end)) return null;
  if (start < 0 || end > length || start >= end) return null;
  return { start, end };
}

/** The first target offered: an open project other than the session's, the active one first. */
export function initialTarget(projects: readonly Project[], row: SessionRow, activeProject: string | null): string {
  const candidates = projects.filter((project) => project.archivedAt === null && project.id !== row.projectId);
  if (activeProject !== null && candidates.some((project) => project.id === activeProject)) return activeProject;
  return candidates[0]?.id ?? '';
}
