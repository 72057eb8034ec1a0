// The update pill, dialog and panel in the frame over the mock bridge.
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { MockBridge } from '../bridge/mock';
import { renderShell } from './renderShell';
import type { AppStore } from './store';

let bridge: MockBridge | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

describe('update controls', { timeout: 20000 }, () => {
  it('shows the pill from the getter, and an event without a release closes the dialog and the pill', async () => {
    ({ bridge } = renderShell({
      desktop_update_status: () => ({ release: { version: '0.9.0', notes: '<b>Новое</b>' }, checked: true, startupFailed: false }),
    }));
    fireEvent.click(await screen.findByRole('button', { name: 'Версия 0.9.0' }));
    const dialog = within(await screen.findByRole('dialog'));
    expect(dialog.getByText('<b>Новое</b>')).toBeTruthy();
    expect(dialog.getByText('Cutloom перезапустится после установки.')).toBeTruthy();
    act(() => bridge!.emit('desktop-update-status', { release: null, checked: true, startupFailed: false }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.queryByRole('button', { name: /^Версия/ })).toBeNull();
  });

  it('keeps the dialog through an install whose status lost its release, and never reopens it alone', async () => {
    const offer = { release: { version: '0.9.0', notes: null }, checked: true, startupFailed: false };
    ({ bridge } = renderShell({ desktop_update_status: () => offer }));
    const install = bridge.hold('install_desktop_update');
    fireEvent.click(await screen.findByRole('button', { name: 'Версия 0.9.0' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Установить и перезапустить' }));
    await waitFor(() => expect(install.calls).toBe(1));
    act(() => bridge!.emit('desktop-update-status', { release: null, checked: true, startupFailed: false }));
    const dialog = within(screen.getByRole('dialog'));
    expect(dialog.getByText('Загружаем обновление…')).toBeTruthy();
    act(() => install.fail('network down'));
    expect(await dialog.findByText('Не удалось установить обновление. network down')).toBeTruthy();
    fireEvent.click(dialog.getByRole('button', { name: 'Позже' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    act(() => bridge!.emit('desktop-update-status', offer));
    await screen.findByRole('button', { name: 'Версия 0.9.0' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('reads the installed version and a completed check in the settings panel', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell({
      desktop_update_status: () => ({ release: null, checked: false, startupFailed: false }),
      check_desktop_update: () => ({ release: null, checked: true, startupFailed: false }),
      'plugin:app|version': () => '0.8.5',
      backup_status: () => ({ entries: [], automaticError: null }),
    }));
    await screen.findByRole('heading', { name: 'Рабочий стол' });
    act(() => store.navigate('settings'));
    expect(await screen.findByText('Установлена версия 0.8.5')).toBeTruthy();
    expect(screen.getByText('Проверка обновлений при запуске включена')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Проверить' }));
    expect(await screen.findByText('У вас актуальная версия')).toBeTruthy();
  });
});
