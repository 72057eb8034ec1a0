/**
 * The texts of a deadline card on the home page: the due-date label against today's
 * local date, and the budget line. Pure.
 */
import { addDays, dateKey, formatDuration, parseDateKey, shortDateFormat } from '../components/formats';
import type { Deadline } from './records';

export interface DeadlineLabel {
  text: string;
  overdue: boolean;
}

export function deadlineLabel(dueDate: string, today: Date = new Date()): DeadlineLabel {
  const todayKey = dateKey(today);
  const parsed = parseDateKey(dueDate);
  const date = parsed === null ? dueDate : shortDateFormat(parsed);
  // Day keys compare as texts: four-digit years, two-digit months and days.
  if (dueDate < todayKey) return { text: `Просрочено · ${date}`, overdue: true };
  if (dueDate === todayKey) return { text: 'Сегодня', overdue: false };
  if (dueDate === dateKey(addDays(today, 1))) return { text: 'Завтра', overdue: false };
  return { text: date, overdue: false };
}

export function budgetLine(deadline: Deadline): string {
  if (deadline.overBudget) return 'Лимит превышен';
  if (deadline.remainingSeconds === null) return 'Лимит не задан';
  return `Осталось ${formatDuration(deadline.remainingSeconds)}`;
}
