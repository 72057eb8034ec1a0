// The settings page over the mock bridge: the form copy, the shortcut rows and the backups.
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MockBridge } from '../bridge/mock';
import type { Overview, Settings } from './records';
import { renderShell, shellFixtures } from './renderShell';
import type { AppStore } from './store';
import { settle } from './testing';

let bridge: MockBridge | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
  vi.useRealTimers();
});

function calls(command: string) {
  return (bridge?.calls ?? []).filter((call) => call.cmd === command).map((call) => call.args);
}

async function openSettings(store: AppStore) {
  await screen.findByRole('heading', { name: 'Рабочий стол' });
  act(() => store.navigate('settings'));
  await screen.findByRole('heading', { name: 'Настройки', level: 1 });
}

function quiet(): Overview {
  const { overview } = shellFixtures();
  return { ...overview, unassignedSession: null };
}

const kEntries = [
  { id: 'cutloom-2026-12-26.sqlite3', kind: 'automatic', createdAt: 1_798_700_000 },
  { id: 'before-restore-1.sqlite3', kind: 'beforeRestore', createdAt: 1_798_600_000 },
];

describe('settings form', { timeout: 20000 }, () => {
  it('keeps an edit while the store changes, sends the stored pause, and takes the answer as the copy', async () => {
    const overview = quiet();
    let store: AppStore;
    ({ bridge, store } = renderShell(
      { save_settings: (args) => ({ ...(args.settings as Settings), profileName: 'Сохранено' }), backup_status: () => ({ entries: [], automaticError: null }) },
      { overview },
    ));
    await openSettings(store);
    const goal = screen.getByRole('spinbutton', { name: 'Часов активной работы в неделю' }) as HTMLInputElement;
    fireEvent.change(goal, { target: { value: '' } });
    overview.settings = { ...overview.settings, paused: true, activeIdleMinutes: 7 };
    overview.live = { ...overview.live, settingsRevision: overview.live.settingsRevision + 1 };
    await act(() => store.refresh());
    expect((screen.getByRole('spinbutton', { name: 'Пауза активного времени' }) as HTMLInputElement).value).not.toBe('7');
    expect(goal.value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить настройки' }));
    expect(await screen.findByText('Настройки сохранены')).toBeTruthy();
    const sent = calls('save_settings')[0]!.settings as Settings;
    expect(sent.weeklyGoalHours).toBe(0);
    expect(sent.paused).toBe(true);
    expect(sent.activeIdleMinutes).toBe(shellFixtures().overview.settings.activeIdleMinutes);
    // The notice comes with the refresh; the page takes the answer as its copy right after.
    await waitFor(() => expect((screen.getByRole('textbox', { name: 'Имя без входа' }) as HTMLInputElement).value).toBe('Сохранено'));
    expect((screen.getByRole('button', { name: 'Сохранить настройки' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('refuses an idle threshold below the pause before anything is sent, and shows a refusal at the bottom', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell(
      { save_settings: () => { throw 'Порог простоя должен быть от паузы активного времени до 480 минут.'; }, backup_status: () => ({ entries: [], automaticError: null }) },
      { overview: quiet() },
    ));
    await openSettings(store);
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Пауза активного времени' }), { target: { value: '20' } });
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Порог простоя' }), { target: { value: '19' } });
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить настройки' }));
    await act(settle);
    expect(calls('save_settings')).toHaveLength(0);
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Порог простоя' }), { target: { value: '20' } });
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить настройки' }));
    const refusal = await screen.findByText('Порог простоя должен быть от паузы активного времени до 480 минут.');
    // At the bottom: the page's last element, after the backups panel.
    const page = refusal.closest('section.page')!;
    expect(page.lastElementChild).toBe(refusal);
    expect(refusal.compareDocumentPosition(screen.getByRole('heading', { name: 'Резервные копии' })) & Node.DOCUMENT_POSITION_PRECEDING).toBeTruthy();
  });
});

describe('settings form names', { timeout: 20000 }, () => {
  it.each([['   '], [''], ['x'.repeat(41)]])('refuses the name %j with the form\'s text, sending nothing', async (name) => {
    let store: AppStore;
    ({ bridge, store } = renderShell({ save_settings: () => null, backup_status: () => ({ entries: [], automaticError: null }) }, { overview: quiet() }));
    await openSettings(store);
    const input = screen.getByRole('textbox', { name: 'Имя без входа' }) as HTMLInputElement;
    // The field's own length limit stops typing, not a value set from outside.
    fireEvent.change(input, { target: { value: name } });
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить настройки' }));
    await act(settle);
    expect(calls('save_settings')).toHaveLength(0);
    expect(input.validationMessage).toBe('Укажите имя длиной до 40 символов.');
    fireEvent.change(input, { target: { value: ' Аня ' } });
    expect(input.validationMessage).toBe('');
  });
});

describe('shortcut rows', { timeout: 20000 }, () => {
  it('switches the launcher key off, shows a refusal under its row, and offers to register an unavailable key again', async () => {
    const overview = { ...quiet(), globalShortcutRegistered: false, launcherShortcutRegistered: true };
    let refuse = false;
    let store: AppStore;
    ({ bridge, store } = renderShell(
      {
        set_global_shortcut: () => {
          if (refuse) throw 'Сочетание занято другой программой.';
          return null;
        },
        backup_status: () => ({ entries: [], automaticError: null }),
      },
      { overview: { ...overview, settings: { ...overview.settings, globalShortcut: 'Ctrl+Alt+Space' } } },
    ));
    await openSettings(store);
    fireEvent.change(screen.getByRole('combobox', { name: 'Поиск программ, проектов и наборов' }), { target: { value: '' } });
    await waitFor(() => expect(calls('set_global_shortcut')[0]).toStrictEqual({ shortcut: '', launcher: true }));
    expect(screen.getByText(/Ctrl \+ Alt \+ пробел недоступно\. Выберите другое сочетание или/)).toBeTruthy();
    refuse = true;
    fireEvent.click(screen.getByRole('button', { name: 'повторите регистрацию' }));
    expect(await screen.findByText('Сочетание занято другой программой.')).toBeTruthy();
    expect(calls('set_global_shortcut')[1]).toStrictEqual({ shortcut: 'Ctrl+Alt+Space', launcher: false });
  });
});

describe('backups', { timeout: 20000 }, () => {
  it('polls every 15 s, preselects the newest copy and restores it after the confirmation', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let refuse = true;
    let store: AppStore;
    ({ bridge, store } = renderShell(
      {
        backup_status: () => ({ entries: kEntries, automaticError: null }),
        restore_backup: () => {
          if (refuse) throw 'Файл не похож на базу Cutloom.';
          return null;
        },
      },
      { overview: quiet() },
    ));
    await openSettings(store);
    const select = (await screen.findByRole('combobox', { name: 'Сохранённая копия' })) as HTMLSelectElement;
    expect(select.value).toBe(kEntries[0]!.id);
    fireEvent.change(select, { target: { value: kEntries[1]!.id } });
    const before = calls('backup_status').length;
    await act(async () => {
      vi.advanceTimersByTime(15000);
      await settle();
    });
    expect(calls('backup_status').length).toBe(before + 1);
    fireEvent.click(screen.getByRole('button', { name: 'Восстановить' }));
    const dialog = within(await screen.findByRole('dialog'));
    expect(dialog.getByText(/Перед восстановлением/)).toBeTruthy();
    fireEvent.click(dialog.getByRole('button', { name: 'Подтвердить восстановление' }));
    expect(await dialog.findByText('Файл не похож на базу Cutloom.')).toBeTruthy();
    refuse = false;
    fireEvent.click(dialog.getByRole('button', { name: 'Подтвердить восстановление' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls('restore_backup').at(-1)).toStrictEqual({ id: kEntries[1]!.id });
    expect((screen.getByRole('combobox', { name: 'Сохранённая копия' }) as HTMLSelectElement).value).toBe(kEntries[0]!.id);
  });

  it('keeps the newest status when an older answer arrives after it', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let store: AppStore;
    ({ bridge, store } = renderShell({ backup_status: () => ({ entries: kEntries, automaticError: null }) }, { overview: quiet() }));
    const first = bridge.hold('backup_status');
    await openSettings(store);
    await waitFor(() => expect(first.calls).toBe(1));
    await act(async () => {
      vi.advanceTimersByTime(15000);
      await settle();
    });
    expect(await screen.findByRole('combobox', { name: 'Сохранённая копия' })).toBeTruthy();
    await act(async () => {
      first.release({ entries: [], automaticError: 'Диск заполнен.' });
      await settle();
    });
    expect(screen.getByRole('combobox', { name: 'Сохранённая копия' })).toBeTruthy();
    expect(screen.queryByText(/Автокопия не создана/)).toBeNull();
  });

  it('sends nothing for a cancelled save dialog, and hides an automatic-copy error while copies are off', async () => {
    const overview = quiet();
    overview.settings = { ...overview.settings, automaticBackups: false };
    let store: AppStore;
    ({ bridge, store } = renderShell(
      { backup_status: () => ({ entries: [], automaticError: 'Диск заполнен.' }) },
      { overview },
    ));
    await openSettings(store);
    expect(await screen.findByText('Сохранённых автокопий пока нет.')).toBeTruthy();
    expect(screen.queryByText(/Автокопия не создана/)).toBeNull();
    bridge.queueDialog(null);
    fireEvent.click(screen.getByRole('button', { name: 'Сохранить копию' }));
    await act(settle);
    expect(calls('plugin:dialog|save')[0]).toMatchObject({ options: { filters: [{ name: 'База Cutloom', extensions: ['sqlite3'] }] } });
    expect(calls('backup_database')).toHaveLength(0);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
