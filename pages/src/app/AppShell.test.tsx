import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { MockBridge } from '../bridge/mock';
import { renderShell, shellFixtures } from './renderShell';
import { app } from './testing';
import { setVisibility } from '../components/visibilityTesting';

let bridge: MockBridge | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

function loadedOverview() {
  const { overview } = shellFixtures();
  return overview;
}

describe('frame', { timeout: 20000 }, () => {
  it('offers a retry when the first answer fails, then shows the page', async () => {
    let fail = true;
    ({ bridge } = renderShell({
      overview: () => {
        if (fail) throw 'Command overview not found';
        return loadedOverview();
      },
    }));
    expect(await screen.findByText('Не удалось подключиться к локальному трекеру.')).toBeTruthy();
    expect(screen.getByText('Command overview not found')).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Повторить' }));
    expect(await screen.findByRole('heading', { name: 'Рабочий стол' })).toBeTruthy();
  });

  it('keeps the page and shows the error above it when a later refresh fails', async () => {
    let fail = false;
    let store;
    ({ bridge, store } = renderShell({
      overview: () => {
        if (fail) throw 'Хранилище трекера временно недоступно.';
        return loadedOverview();
      },
    }));
    await screen.findByRole('heading', { name: 'Рабочий стол' });
    fail = true;
    await act(() => store.refresh());
    expect(screen.getByRole('alert').textContent).toContain('Хранилище трекера временно недоступно.');
    expect(screen.getByRole('heading', { name: 'Рабочий стол' })).toBeTruthy();
  });

  it('shows the figures of the moment when the window is shown again after new work while hidden', async () => {
    const before = loadedOverview();
    let answer = before;
    ({ bridge } = renderShell({ overview: () => answer }));
    await screen.findByRole('heading', { name: 'Рабочий стол' });
    const allTimeActive = () => screen.getByText('Активно за всё время').closest('.stat-card')?.textContent ?? '';
    expect(allTimeActive()).toContain('20 ч 30 мин');
    try {
      setVisibility('hidden');
      const [blender, ...others] = before.report.totals;
      const later = structuredClone(before);
      later.report.totals = [{ ...blender, activeSeconds: blender.activeSeconds + 3600 }, ...others];
      later.report.recent = [{ ...before.report.recent[0], appName: 'Новая сессия' }, ...before.report.recent.slice(1)];
      answer = later;
      setVisibility('visible');
      // Sooner than the next 2200 ms poll: the page asks the moment it is shown.
      await waitFor(() => expect(allTimeActive()).toContain('21 ч 30 мин'), { timeout: 1000 });
      expect(screen.getByText('Новая сессия')).toBeTruthy();
    } finally {
      setVisibility('visible');
    }
  });

  it('follows navigate for its four routes only', async () => {
    ({ bridge } = renderShell({}));
    await screen.findByRole('heading', { name: 'Рабочий стол' });
    await waitFor(() => expect(bridge!.activeSubscriptions('navigate')).toBe(1));
    act(() => bridge!.emit('navigate', 'projects'));
    expect(screen.getByRole('heading', { level: 2, name: 'Главная' })).toBeTruthy();
    act(() => bridge!.emit('navigate', { route: 'library' }));
    expect(screen.getByRole('heading', { level: 2, name: 'Главная' })).toBeTruthy();
    act(() => bridge!.emit('navigate', 'library'));
    expect(await screen.findByRole('heading', { level: 1, name: 'Библиотека' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Библиотека' }).getAttribute('aria-current')).toBe('page');
  });

  it('opens the replacement dialog for a launcher-repair record and ignores other payloads', async () => {
    ({ bridge } = renderShell({ find_replacement: () => ({ paths: [], limited: false }) }));
    await screen.findByRole('heading', { name: 'Рабочий стол' });
    await waitFor(() => expect(bridge!.activeSubscriptions('launcher-repair')).toBe(1));
    act(() => bridge!.emit('launcher-repair', { id: 'blender', name: 'Blender' }));
    expect(document.querySelector('dialog')).toBeNull();
    act(() => bridge!.emit('launcher-repair', app('blender', { name: 'Blender', installed: false }) as never));
    expect(await screen.findByText('Новый EXE · Blender')).toBeTruthy();
    expect(await screen.findByText('Совпадений нет. Укажите папку установки или выберите EXE вручную.')).toBeTruthy();
  });

  it('starts a new search for a second repair request and binds its own path', async () => {
    ({ bridge } = renderShell({
      find_replacement: (args) => ({ paths: [`D:\\Found\\${String(args.id)}.exe`], limited: false }),
      repair_application: () => null,
    }));
    await screen.findByRole('heading', { name: 'Рабочий стол' });
    await waitFor(() => expect(bridge!.activeSubscriptions('launcher-repair')).toBe(1));
    act(() => bridge!.emit('launcher-repair', app('alpha') as never));
    await screen.findByText('D:\\Found\\alpha.exe');
    act(() => bridge!.emit('launcher-repair', app('beta') as never));
    await screen.findByText('D:\\Found\\beta.exe');
    expect(screen.getByText('Новый EXE · beta')).toBeTruthy();
    expect(screen.queryByText('D:\\Found\\alpha.exe')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Обновить путь' }));
    await waitFor(() =>
      expect(bridge!.calls.find((call) => call.cmd === 'repair_application')?.args).toEqual({ id: 'beta', path: 'D:\\Found\\beta.exe' }),
    );
  });

  it('draws the toast inside the open dialog, where it is not inert, and back in the frame after', async () => {
    let store;
    ({ bridge, store } = renderShell({ find_replacement: () => ({ paths: [], limited: false }) }));
    await screen.findByRole('heading', { name: 'Рабочий стол' });
    await waitFor(() => expect(bridge!.activeSubscriptions('launcher-repair')).toBe(1));
    act(() => bridge!.emit('launcher-repair', app('alpha') as never));
    await screen.findByText('Новый EXE · alpha');
    act(() => store.notify('Не удалось удалить.', true));
    const dialog = document.querySelector('dialog')!;
    expect(dialog.contains(screen.getByRole('alert'))).toBe(true);
    const close = screen.getByRole('button', { name: 'Закрыть уведомление' });
    close.focus();
    fireEvent.click(close);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(dialog.contains(document.activeElement)).toBe(true);
    act(() => store.notify('Не удалось удалить.', true));
    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));
    await waitFor(() => expect(document.querySelector('dialog')).toBeNull());
    expect(screen.getByRole('alert').textContent).toContain('Не удалось удалить.');
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть уведомление' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('opens the launcher on Ctrl+K by physical key, never under a dialog', async () => {
    const overview = loadedOverview();
    overview.launcherShortcutRegistered = false;
    ({ bridge } = renderShell({ open_launcher: () => null, find_replacement: () => ({ paths: [], limited: false }) }, { overview }));
    await screen.findByRole('heading', { name: 'Рабочий стол' });
    const launches = () => bridge!.calls.filter((call) => call.cmd === 'open_launcher').length;
    fireEvent.keyDown(window, { key: 'л', code: 'KeyK', ctrlKey: true });
    await waitFor(() => expect(launches()).toBe(1));
    await waitFor(() => expect(bridge!.activeSubscriptions('launcher-repair')).toBe(1));
    act(() => bridge!.emit('launcher-repair', app('blender') as never));
    await screen.findByText('Новый EXE · blender');
    const press = new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, cancelable: true });
    window.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(launches()).toBe(1);
  });

  it('shows the tracker pill and hides the picker without open projects', async () => {
    const overview = loadedOverview();
    overview.projects = overview.projects.filter((project) => project.archivedAt !== null);
    overview.settings.paused = true;
    ({ bridge } = renderShell({}, { overview }));
    expect(await screen.findByText('Трекер на паузе')).toBeTruthy();
    expect(screen.queryByRole('combobox', { name: 'Активный проект' })).toBeNull();
  });

  it('selects the active project through the picker', async () => {
    ({ bridge } = renderShell({ select_project: () => null }));
    const picker = (await screen.findByRole('combobox', { name: 'Активный проект' })) as HTMLSelectElement;
    expect([...picker.options].map((option) => option.text)).toEqual(['Без проекта', 'Одиссея · Студия Север', 'Промо весна']);
    fireEvent.change(picker, { target: { value: '' } });
    await waitFor(() => expect(bridge!.calls.find((call) => call.cmd === 'select_project')?.args).toEqual({ id: null }));
  });
});
