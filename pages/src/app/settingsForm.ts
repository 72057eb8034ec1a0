/**
 * The settings page's pure parts: the number rules of the form, the offered shortcut
 * combinations and how they read, and the labels of backup entries. Called by the
 * settings page; no state, no bridge.
 */
import { kShortMonthsOf, timeOfDayFormat } from '../components/formats';
import type { Settings } from './records';

export type NumberField = 'activeIdleMinutes' | 'sessionIdleMinutes' | 'weeklyGoalHours';

/** The bounds of each number field; the idle threshold starts at the form's pause. */
export function numberBounds(field: NumberField, form: Settings): { min: number; max: number } {
  if (field === 'activeIdleMinutes') return { min: 1, max: 480 };
  if (field === 'sessionIdleMinutes') return { min: form.activeIdleMinutes, max: 480 };
  return { min: 0, max: 168 };
}

/** The refusal of a number field's value, or '' when it holds. */
export function numberProblem(field: NumberField, form: Settings): string {
  const { min, max } = numberBounds(field, form);
  const value = form[field];
  return Number.isInteger(value) && value >= min && value <= max ? '' : `Введите целое число от ${min} до ${max}.`;
}

/** A number field's text as the form's value: an emptied field counts as 0. */
export function numberValue(text: string): number {
  return text.trim() === '' ? 0 : Number(text);
}

export function formProblems(form: Settings, signedOut: boolean): string[] {
  const problems = (['activeIdleMinutes', 'sessionIdleMinutes', 'weeklyGoalHours'] as const)
    .map((field) => numberProblem(field, form))
    .filter((text) => text !== '');
  if (signedOut) problems.push(nameProblem(form.profileName));
  return problems.filter((text) => text !== '');
}

/** The refusal of the name shown while signed out, or '' when it holds; spaces alone are no name. */
export function nameProblem(name: string): string {
  return name.trim() === '' || name.length > 40 ? 'Укажите имя длиной до 40 символов.' : '';
}

export interface ShortcutRow {
  row: 'launcher' | 'projects';
  title: string;
  offered: readonly string[];
  field: 'launcherShortcut' | 'globalShortcut';
  registered: 'launcherShortcutRegistered' | 'globalShortcutRegistered';
  open: 'open_launcher' | 'open_switcher';
}

export const kShortcutRows: readonly ShortcutRow[] = [
  {
    row: 'launcher',
    title: 'Поиск программ, проектов и наборов',
    offered: ['Ctrl+K', 'Ctrl+Shift+K', 'Ctrl+Alt+L'],
    field: 'launcherShortcut',
    registered: 'launcherShortcutRegistered',
    open: 'open_launcher',
  },
  {
    row: 'projects',
    title: 'Проекты и рабочие наборы',
    offered: ['Ctrl+Alt+K', 'Ctrl+Alt+Space', 'Ctrl+Alt+F9'],
    field: 'globalShortcut',
    registered: 'globalShortcutRegistered',
    open: 'open_switcher',
  },
];

/** "Ctrl+Alt+Space" reads "Ctrl + Alt + пробел"; the empty text is "Выключена". */
export function shortcutLabel(combination: string): string {
  if (combination === '') return 'Выключена';
  return combination.replace(/Space/g, 'пробел').split('+').join(' + ');
}

/** "26 дек. 2026 г., 14:07 · Автокопия" */
export function backupLabel(entry: { kind: string; createdAt: number }): string {
  const date = new Date(entry.createdAt * 1000);
  const day = `${date.getDate()} ${kShortMonthsOf[date.getMonth()]} ${date.getFullYear()} г.`;
  return `${day}, ${timeOfDayFormat(date)} · ${entry.kind === 'automatic' ? 'Автокопия' : 'Перед восстановлением'}`;
}

