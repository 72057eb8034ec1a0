import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { MockBridge } from '../bridge/mock';
import { fixture } from '../../tests/mock/fixtures';
import type { ScanResult } from './records';
import { renderShell, shellFixtures } from './renderShell';
import { app } from './testing';

let bridge: MockBridge | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

const kScan = fixture<ScanResult>('scan_applications');

function firstRunOverview() {
  const { overview } = shellFixtures();
  overview.needsOnboarding = true;
  return overview;
}

function button(name: string | RegExp): HTMLButtonElement {
  return screen.getByRole('button', { name, hidden: true }) as HTMLButtonElement;
}

function installation(name: string): HTMLSelectElement {
  return screen.getByRole('combobox', { name: `Установка ${name}`, hidden: true }) as HTMLSelectElement;
}

describe('first-run scan', { timeout: 20000 }, () => {
  it('lets the user leave during the first scan; the late scan changes nothing', async () => {
    const overview = firstRunOverview();
    ({ bridge } = renderShell({ complete_onboarding: () => null }, { overview }));
    const scan = bridge.hold('scan_applications');
    const completion = bridge.hold('complete_onboarding');
    await screen.findByText('Настроить быстрый запуск');
    await waitFor(() => expect(scan.calls).toBe(1));
    expect(button('Сканировать Windows').disabled).toBe(true);
    expect(button('Позже').disabled).toBe(false);

    fireEvent.click(button('Позже'));
    await waitFor(() => expect(completion.calls).toBe(1));
    scan.release(kScan as never);
    await new Promise((resolve) => setTimeout(resolve, 20));
    // The scan's end neither fills the list nor frees the buttons while completing runs.
    expect(screen.queryByRole('combobox', { name: 'Установка Blender', hidden: true })).toBeNull();
    expect(button('Позже').disabled).toBe(true);
    expect(button(/^Добавить/).disabled).toBe(true);

    completion.fail('Хранилище трекера временно недоступно.');
    expect(await screen.findByText('Хранилище трекера временно недоступно.')).toBeTruthy();
    expect(button('Позже').disabled).toBe(false);
  });

  it('completes onboarding on "Позже" and goes away for good', async () => {
    const overview = firstRunOverview();
    ({ bridge } = renderShell(
      {
        scan_applications: () => ({ candidates: [], limited: false }),
        complete_onboarding: () => {
          overview.needsOnboarding = false;
          return null;
        },
      },
      { overview },
    ));
    expect(await screen.findByText('Поддерживаемые программы не найдены')).toBeTruthy();
    expect(button('Добавить').disabled).toBe(true);
    fireEvent.click(button('Позже'));
    await waitFor(() => expect(document.querySelector('dialog')).toBeNull());
  });

  it('preselects by the back end path key, so an EXE already in the library stays skipped', async () => {
    const library = [
      // The same file as a candidate, without the prefix and in another letter case.
      app('custom_reaper', { executablePath: 'c:\\program files\\reaper (x64)\\REAPER.EXE' }),
      app('adobe_after_effects', { installed: false, executablePath: null }),
    ];
    const overview = firstRunOverview();
    overview.installedApps = ['custom_reaper'];
    ({ bridge } = renderShell({ scan_applications: () => kScan }, { overview, library }));
    await waitFor(() => installation('REAPER'));
    expect(installation('REAPER').value).toBe('');
    expect(installation('Blender').value).toBe(kScan.candidates[2].path);
    // Two installations of one editor: the first is chosen, shown without the prefix.
    const ae = installation('Adobe After Effects');
    expect(ae.value).toBe(kScan.candidates[0].path);
    expect(within(ae).getAllByRole('option', { hidden: true }).map((o) => o.textContent)).toEqual([
      'Пропустить',
      'C:\\Program Files\\Adobe\\Adobe After Effects 2024\\Support Files\\AfterFX.exe',
      'D:\\Adobe\\Adobe After Effects 2025\\Support Files\\AfterFX.exe',
    ]);
    expect(button('Добавить (2)')).toBeTruthy();
  });

  it('adds the chosen candidates pinned, then completes; a failure stays in the dialog', async () => {
    const overview = firstRunOverview();
    let addFails = true;
    ({ bridge } = renderShell(
      {
        scan_applications: () => kScan,
        add_detected: () => {
          if (addFails) throw 'Один из EXE уже добавлен вручную.';
          return null;
        },
        complete_onboarding: () => {
          overview.needsOnboarding = false;
          return null;
        },
      },
      { overview },
    ));
    await waitFor(() => installation('REAPER'));
    fireEvent.change(installation('REAPER'), { target: { value: '' } });
    fireEvent.click(button('Добавить (2)'));
    expect(await screen.findByText('Один из EXE уже добавлен вручную.')).toBeTruthy();
    expect(button('Добавить (2)').disabled).toBe(false);

    addFails = false;
    fireEvent.click(button('Добавить (2)'));
    await waitFor(() => expect(document.querySelector('dialog')).toBeNull());
    const add = bridge.calls.filter((call) => call.cmd === 'add_detected').at(-1)!;
    expect(add.args).toEqual({ candidates: [kScan.candidates[0], kScan.candidates[2]], pin: true });
    expect(bridge.calls.some((call) => call.cmd === 'complete_onboarding')).toBe(true);
    expect(await screen.findByText('Добавлено программ: 2')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1, name: 'Библиотека' })).toBeTruthy();
  });
});

describe('plain scan', { timeout: 20000 }, () => {
  it('scans a chosen folder and never pins', async () => {
    ({ bridge } = renderShell({ scan_applications: () => ({ ...kScan, limited: true }), add_detected: () => null }));
    fireEvent.click(await screen.findByRole('button', { name: /Найти программы/ }));
    bridge.queueDialog(null);
    await screen.findByText('Поиск установленных программ');
    fireEvent.click(button('Выбрать папку'));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(bridge.calls.some((call) => call.cmd === 'scan_applications')).toBe(false);
    bridge.queueDialog('D:\\Portable');
    fireEvent.click(button('Выбрать папку'));
    await waitFor(() => installation('Blender'));
    expect(bridge.calls.find((call) => call.cmd === 'scan_applications')?.args).toEqual({ directory: 'D:\\Portable' });
    expect(screen.getByText(/Достигнут предел обхода/)).toBeTruthy();
    expect(screen.queryByText('Закрепить выбранные редакторы')).toBeNull();
    fireEvent.click(button(/^Добавить/));
    await waitFor(() => expect(bridge!.calls.find((call) => call.cmd === 'add_detected')?.args.pin).toBe(false));
  });
});
