// The update store over the mock bridge: listen-then-get, sync, check and install.
import { afterEach, describe, expect, it } from 'vitest';
import { installMockBridge, type MockBridge } from '../bridge/mock';
import { held, settle } from './testing';
import { installLine, kStartupInstallFailed, panelLine, UpdateStore, type UpdateStatus } from './updateStore';

let bridge: MockBridge | undefined;
afterEach(() => bridge?.uninstall());

const kOffer: UpdateStatus = { release: { version: '0.9.0', notes: 'Исправления' }, checked: true, startupFailed: false };
const kNone: UpdateStatus = { release: null, checked: true, startupFailed: false };

function store(): { updates: UpdateStore; toasts: string[] } {
  const toasts: string[] = [];
  return { updates: new UpdateStore((text) => toasts.push(text)), toasts };
}

describe('UpdateStore', () => {
  it('keeps an event that came before the getter answered', async () => {
    const answer = held<UpdateStatus>();
    bridge = installMockBridge({ desktop_update_status: () => answer.promise });
    const { updates } = store();
    const connected = updates.connect();
    await settle();
    bridge.emit('desktop-update-status', { release: { version: '0.9.0', notes: null }, checked: true, startupFailed: false });
    answer.resolve(kNone);
    await connected;
    expect(updates.getState().release?.version).toBe('0.9.0');
  });

  it('closes the dialog for a status without a release, except while installing', async () => {
    const install = held<null>();
    bridge = installMockBridge({ install_desktop_update: () => install.promise });
    const { updates, toasts } = store();
    updates.sync(kOffer);
    updates.show(true);
    const installing = updates.install('0.9.0');
    await settle();
    updates.sync({ ...kNone, startupFailed: true });
    expect(updates.getState().shown?.version).toBe('0.9.0');
    expect(toasts).toStrictEqual([kStartupInstallFailed]);
    updates.sync({ ...kNone, startupFailed: true });
    expect(toasts).toHaveLength(1);
    install.reject('network down');
    await installing;
    expect(updates.getState().error).toBe('Не удалось установить обновление. network down');
    updates.sync(kNone);
    expect(updates.getState().shown).toBeNull();
  });

  it('sends one check for two quick presses and prefixes a failure', async () => {
    const answer = held<UpdateStatus>();
    bridge = installMockBridge({ check_desktop_update: () => answer.promise });
    const { updates } = store();
    const first = updates.check();
    const second = updates.check();
    expect(panelLine(updates.getState())).toBe('Проверяем обновления…');
    answer.reject('HTTP 503');
    await Promise.all([first, second]);
    expect(bridge.calls.filter((call) => call.cmd === 'check_desktop_update')).toHaveLength(1);
    expect(updates.getState().error).toBe('Не удалось проверить обновления. HTTP 503');
  });

  it('passes the progress channel and shows each message', async () => {
    let sent: (() => void) | undefined;
    const install = held<null>();
    bridge = installMockBridge({
      install_desktop_update: (_args, context) => {
        const channel = context.channel('progress');
        sent = () => channel.send({ phase: 'downloading', downloaded: 512, total: 1024 });
        return install.promise;
      },
    });
    const { updates } = store();
    void updates.install('0.9.0');
    await settle();
    sent?.();
    await settle();
    expect(updates.getState().progress).toStrictEqual({ phase: 'downloading', downloaded: 512, total: 1024 });
    expect(bridge.calls[0]?.args.version).toBe('0.9.0');
  });
});

describe('update texts', () => {
  const base = { release: null, busy: null, progress: null, error: '', checked: false, startupFailed: false, shown: null } as const;
  it.each([
    [{ ...base, busy: 'installing' as const, progress: { phase: 'downloading' as const, downloaded: 512, total: 1024 } }, 50, 'Загружаем обновление · 50%'],
    [{ ...base, busy: 'installing' as const, progress: { phase: 'downloading' as const, downloaded: 512, total: null } }, null, 'Загружаем обновление…'],
    [{ ...base, busy: 'installing' as const, progress: { phase: 'installing' as const } }, null, 'Устанавливаем обновление…'],
    [base, null, 'Cutloom перезапустится после установки.'],
  ])('install line %#', (state, percent, text) => {
    expect(installLine(state, percent)).toBe(text);
  });

  it.each([
    [{ ...base, checked: true }, 'У вас актуальная версия'],
    [{ ...base, release: { version: '1.0', notes: null } }, 'Доступна версия 1.0'],
    [base, 'Проверка обновлений при запуске включена'],
  ])('panel line %#', (state, text) => {
    expect(panelLine(state)).toBe(text);
  });
});
