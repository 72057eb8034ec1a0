import { expect, it } from 'vitest';
import { budgetLine, deadlineLabel } from './deadlines';

it('labels the due date against today', () => {
  const today = new Date(2026, 2, 5, 23, 30);
  const cases: [string, string, boolean][] = [
    ['2026-03-04', 'Просрочено · 4 мар.', true],
    ['2025-12-31', 'Просрочено · 31 дек.', true],
    ['2026-03-05', 'Сегодня', false],
    ['2026-03-06', 'Завтра', false],
    ['2026-03-07', '7 мар.', false],
  ];
  for (const [dueDate, text, overdue] of cases) expect(deadlineLabel(dueDate, today)).toEqual({ text, overdue });
});

it('says over budget before any remaining time', () => {
  const base = { projectId: 'p', name: 'P', dueDate: '2026-03-05' };
  expect(budgetLine({ ...base, remainingSeconds: 3600, overBudget: true })).toBe('Лимит превышен');
  expect(budgetLine({ ...base, remainingSeconds: null, overBudget: false })).toBe('Лимит не задан');
  expect(budgetLine({ ...base, remainingSeconds: 5400, overBudget: false })).toBe('Осталось 1 ч 30 мин');
  expect(budgetLine({ ...base, remainingSeconds: 0, overBudget: false })).toBe('Осталось 0 мин');
});
