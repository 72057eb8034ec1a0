import { expect, it } from 'vitest';
import { kDefaultSettings, placeholderOverview, type LiveStatus, type Settings } from './records';
import { trackerPill } from './trackerPill';

it('reads the first matching state, in the fixed order', () => {
  const live = { ...placeholderOverview().live, available: true };
  const pauseUntil = new Date(2026, 2, 5, 14, 7).getTime() / 1000;
  const cases: [Partial<Settings>, Partial<LiveStatus>, string, boolean][] = [
    [{ tracking: false, paused: true }, { available: false }, 'Трекер выключен', false],
    [{ paused: true, pauseUntil }, {}, 'Пауза до 14:07', false],
    [{ paused: true }, { available: false }, 'Трекер на паузе', false],
    [{}, { available: false, idle: true }, 'Трекер недоступен', false],
    [{}, { idle: true }, 'Простой', false],
    [{}, {}, 'Трекер активен', true],
  ];
  for (const [settings, status, text, on] of cases) {
    expect(trackerPill({ ...kDefaultSettings, ...settings }, { ...live, ...status })).toEqual({ text, on });
  }
});
