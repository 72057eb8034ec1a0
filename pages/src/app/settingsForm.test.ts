// The settings form's rules and labels as tables.
import { describe, expect, it } from 'vitest';
import { kDefaultSettings } from './records';
import { backupLabel, formProblems, numberValue, shortcutLabel } from './settingsForm';

describe('settings form rules', () => {
  it.each<[string, Partial<typeof kDefaultSettings>, number]>([
    ['the defaults', {}, 0],
    ['a goal of 0 turns it off', { weeklyGoalHours: 0 }, 0],
    ['a goal over a week', { weeklyGoalHours: 169 }, 1],
    ['a fractional pause', { activeIdleMinutes: 2.5 }, 1],
    ['a pause of 0', { activeIdleMinutes: 0 }, 1],
    ['an idle threshold below the pause', { activeIdleMinutes: 10, sessionIdleMinutes: 9 }, 1],
    ['an idle threshold equal to the pause', { activeIdleMinutes: 10, sessionIdleMinutes: 10 }, 0],
    ['an empty offline name', { profileName: '  ' }, 1],
    ['a 41-character offline name', { profileName: 'я'.repeat(41) }, 1],
  ])('%s', (_name, change, count) => {
    expect(formProblems({ ...kDefaultSettings, ...change }, true)).toHaveLength(count);
  });

  it.each([
    ['', 0],
    ['  ', 0],
    ['12', 12],
    ['1.5', 1.5],
  ])('the number text %j counts as %d', (text, value) => {
    expect(numberValue(text)).toBe(value);
  });
});

describe('labels', () => {
  it.each([
    ['Ctrl+Alt+Space', 'Ctrl + Alt + пробел'],
    ['Ctrl+K', 'Ctrl + K'],
    ['', 'Выключена'],
  ])('shortcut %j reads %j', (combination, label) => {
    expect(shortcutLabel(combination)).toBe(label);
  });

  it.each([
    [{ kind: 'automatic', createdAt: new Date(2026, 11, 26, 9, 5).getTime() / 1000 }, '26 дек. 2026 г., 09:05 · Автокопия'],
    [{ kind: 'beforeRestore', createdAt: new Date(2026, 4, 1, 23, 59).getTime() / 1000 }, '1 мая 2026 г., 23:59 · Перед восстановлением'],
  ])('backup %j', (entry, label) => {
    expect(backupLabel(entry)).toBe(label);
  });
});
