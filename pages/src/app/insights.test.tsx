// The statistics and achievements pages over the mock bridge.
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import type { MockBridge } from '../bridge/mock';
import { placeholderOverview } from './records';
import { renderShell } from './renderShell';
import type { AppStore } from './store';
import { totals } from './testing';

let bridge: MockBridge | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

function emptyOverview() {
  const overview = placeholderOverview();
  overview.live.libraryRevision = 0;
  return overview;
}

it('shows an empty report as zeros, empty rankings and a streak of 0', { timeout: 20000 }, async () => {
  let store: AppStore;
  ({ bridge, store } = renderShell({}, { overview: emptyOverview() }));
  await screen.findByRole('heading', { name: 'Рабочий стол' });
  act(() => store.navigate('statistics'));
  expect(screen.getAllByText('0 мин')).toHaveLength(3);
  expect(screen.getByText('0 дн.')).toBeTruthy();
  expect(screen.getByText('Нет данных о программах за этот период')).toBeTruthy();
  expect(screen.getByText('Нет активного времени за этот период')).toBeTruthy();
  expect(screen.getByRole('img', { name: 'Календарь активного времени за год' }).children).toHaveLength(371);
  fireEvent.change(screen.getByRole('combobox', { name: 'Период статистики' }), { target: { value: '365' } });
  expect(screen.getByText('Сессий пока нет')).toBeTruthy();
});

it('counts earned achievements, including ids the catalog lacks, and keeps the others closed', { timeout: 20000 }, async () => {
  const overview = emptyOverview();
  overview.report.totals = [totals('blender', { activeSeconds: 2700 })];
  overview.report.achievements = [
    { id: 'master_editor', unlockedAt: new Date(2026, 2, 5).getTime() / 1000 },
    { id: 'retired_badge', unlockedAt: 1 },
  ];
  let store: AppStore;
  ({ bridge, store } = renderShell({}, { overview }));
  await screen.findByRole('heading', { name: 'Рабочий стол' });
  act(() => store.navigate('achievements'));
  expect(screen.getByText('Открыто 2 из 7')).toBeTruthy();
  expect(screen.getAllByRole('heading', { level: 2 }).filter((h) => h.closest('.achievement'))).toHaveLength(7);
  expect(screen.getAllByText('Закрыто')).toHaveLength(6);
  expect(screen.getByText('5 мар.')).toBeTruthy();
  const bars = [...document.querySelectorAll('.achievement')].map((card) => card.querySelector('.progress-fill') as HTMLElement | null);
  expect(bars[2]).toBeNull(); // night_owl has no target
  expect(bars[0]!.style.width).toBe('75%');
  expect(bars[3]!.style.width).toBe('100%');
});
