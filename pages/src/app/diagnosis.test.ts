import { expect, it } from 'vitest';
import { diagnoseTracker, type Diagnosis } from './diagnosis';
import { kDefaultSettings, placeholderOverview, type LibraryApplication, type LiveStatus, type Settings } from './records';
import { app } from './testing';

const kLive: LiveStatus = { ...placeholderOverview().live, available: true, idleSeconds: 10 };

it('names the first matching reason with its flags and remedy', () => {
  const pauseUntil = new Date(2026, 2, 5, 9, 5).getTime() / 1000;
  const running = { running: ['blender'] };
  const front = { running: ['blender'], foreground: 'blender' };
  const cases: [Partial<Settings>, Partial<LibraryApplication>, Partial<LiveStatus>, Partial<Diagnosis>][] = [
    [{ tracking: false, paused: true }, { tracking: false }, front, { title: 'Трекинг выключен', next: 'settings' }],
    [{ paused: true, pauseUntil }, {}, front, { title: 'Трекинг на паузе', detail: 'Учёт возобновится в 09:05.', next: 'resume' }],
    [{ paused: true }, {}, {}, { detail: 'Возобновите учёт, чтобы начать новую сессию.', next: 'resume' }],
    [{}, { tracking: false }, front, { title: 'Учёт для программы выключен', next: 'edit' }],
    [{}, {}, { ...front, available: false, observationFailed: true }, { title: 'Трекер недоступен', opened: false }],
    [{}, {}, { ...front, available: false }, { title: 'Ожидаем замер', next: null }],
    [{}, {}, { ...running, minimized: ['blender'], withoutWindow: ['blender'] }, { title: 'Окно свёрнуто', opened: true, active: false }],
    [{}, {}, { ...running, withoutWindow: ['blender'] }, { title: 'Процесс работает без видимого окна', opened: true }],
    [{}, {}, running, { title: 'Редактор в фоне', opened: true, active: false }],
    [{}, {}, { ...front, idleSeconds: null }, { title: 'Ожидаем данные о вводе', opened: true, active: false }],
    [{}, {}, { ...front, idleSeconds: 400 }, { title: 'Превышен порог бездействия', detail: 'Без ввода 6 мин. Действие в окне редактора возобновит активный учёт.', opened: true, active: false }],
    [{}, {}, { ...front, idleSeconds: 299 }, { title: 'Редактор в фокусе', opened: true, active: true }],
    [{}, {}, { ...front, idleSeconds: 300 }, { title: 'Превышен порог бездействия' }],
    [{}, {}, { rejectedProcesses: ['blender'] }, { title: 'Процесс не распознан', opened: false }],
    [{}, {}, {}, { title: 'Процесс не обнаружен' }],
    [{}, { installed: false }, {}, { title: 'EXE не найден', next: null }],
  ];
  for (const [settings, record, live, expected] of cases) {
    const result = diagnoseTracker(app('blender', record), { ...kDefaultSettings, ...settings }, { ...kLive, ...live });
    expect(result, expected.title ?? expected.detail).toMatchObject(expected);
  }
});
