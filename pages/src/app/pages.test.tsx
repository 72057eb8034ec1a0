// The library, application, home and worksets pages over the mock bridge.
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { MockBridge } from '../bridge/mock';
import { placeholderOverview } from './records';
import { renderShell, shellFixtures } from './renderShell';
import type { AppStore } from './store';
import { app } from './testing';

let bridge: MockBridge | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

const kBlender = app('blender', {
  name: 'Blender',
  categoryId: '3d',
  executablePath: '\\\\?\\C:\\Program Files\\Blender Foundation\\Blender 4.2\\blender.exe',
});

async function openRoute(store: AppStore, page: 'library' | 'app' | 'worksets', id: string | null = null) {
  await screen.findByRole('heading', { name: 'Рабочий стол' });
  act(() => store.navigate(page, id));
}

describe('library page', { timeout: 20000 }, () => {
  it('offers the replacement dialog when a start fails because the EXE vanished', async () => {
    const { overview } = shellFixtures();
    overview.live.running = [];
    let store: AppStore;
    ({ bridge, store } = renderShell(
      {
        activate_application: () => {
          overview.installedApps = [];
          throw 'Укажите существующий EXE-файл.';
        },
        find_replacement: () => ({ paths: [], limited: false }),
      },
      { overview, library: [kBlender] },
    ));
    await openRoute(store, 'library');
    fireEvent.click(await screen.findByRole('button', { name: /Запустить/ }));
    expect(await screen.findByText('Новый EXE · Blender')).toBeTruthy();
    expect(screen.queryByText('Укажите существующий EXE-файл.')).toBeNull();
  });

  it('shows the toast when bringing a running application forward fails', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell(
      { activate_application: () => { throw 'Windows не перевела окно редактора в фокус.'; } },
      { library: [kBlender] },
    ));
    await openRoute(store, 'library');
    fireEvent.click(await screen.findByRole('button', { name: /Развернуть/ }));
    expect((await screen.findByRole('alert')).textContent).toContain('Windows не перевела окно редактора в фокус.');
    expect(document.querySelector('dialog')).toBeNull();
  });

  it('says when the filter leaves nothing, and when the library is empty', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell({}, { library: [kBlender] }));
    await openRoute(store, 'library');
    fireEvent.change(await screen.findByRole('combobox', { name: 'Категория' }), { target: { value: 'audio' } });
    expect(screen.getByText('Совпадений нет')).toBeTruthy();
    cleanup();
    bridge.uninstall();
    ({ bridge, store } = renderShell({}, { library: [] }));
    await openRoute(store, 'library');
    expect(await screen.findByText('Библиотека пока пуста')).toBeTruthy();
  });
});

describe('application page', { timeout: 20000 }, () => {
  it('renames an entry whose EXE vanished by sending the stored path as received', async () => {
    const { overview } = shellFixtures();
    overview.installedApps = [];
    Object.assign(overview.live, { running: [], foreground: null, foregroundName: null });
    let store: AppStore;
    ({ bridge, store } = renderShell({ save_application: () => 'blender' }, { overview, library: [kBlender] }));
    await openRoute(store, 'app', 'blender');
    expect(await screen.findByText('EXE не найден', { selector: 'strong' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Редактировать/ }));
    const dialog = within(document.querySelector('dialog')!);
    const path = dialog.getByPlaceholderText('C:\\Program Files\\…\\Editor.exe') as HTMLInputElement;
    expect(path.value).toBe('C:\\Program Files\\Blender Foundation\\Blender 4.2\\blender.exe');
    fireEvent.change(dialog.getByDisplayValue('Blender'), { target: { value: 'Blender LTS' } });
    fireEvent.click(dialog.getByRole('button', { name: 'Сохранить', hidden: true }));
    await waitFor(() => expect(document.querySelector('dialog')).toBeNull());
    const input = bridge.calls.find((call) => call.cmd === 'save_application')!.args.input as Record<string, unknown>;
    expect(input).toMatchObject({ id: 'blender', name: 'Blender LTS', executablePath: kBlender.executablePath });
    expect(await screen.findByText('Запись сохранена')).toBeTruthy();
  });

  it('turns into "Запись недоступна" once the entry leaves the library', async () => {
    let store: AppStore;
    let library = [kBlender];
    const { overview } = shellFixtures();
    ({ bridge, store } = renderShell({ library: () => library, overview: () => overview }));
    await openRoute(store, 'app', 'blender');
    await screen.findByRole('heading', { level: 1, name: 'Blender' });
    library = [];
    overview.live.libraryRevision += 1;
    await act(() => store.refresh());
    expect(screen.getByText('Запись недоступна')).toBeTruthy();
  });

  it('asks for the history again when a recent session grows', async () => {
    let store: AppStore;
    const { overview } = shellFixtures();
    ({ bridge, store } = renderShell({ overview: () => structuredClone(overview) }, { library: [kBlender] }));
    await openRoute(store, 'app', 'blender');
    const asked = () => bridge!.calls.filter((call) => call.cmd === 'session_history').length;
    await waitFor(() => expect(asked()).toBe(1));
    expect(bridge.calls.find((call) => call.cmd === 'session_history')!.args).toEqual({ filter: { appId: 'blender', offset: 0 } });
    await act(() => store.refresh());
    expect(asked()).toBe(1);
    overview.report.recent[1].totalSeconds += 2;
    await act(() => store.refresh());
    await waitFor(() => expect(asked()).toBe(2));
  });
});

describe('application page rules', { timeout: 20000 }, () => {
  it.each([
    // total seconds, sessions, average shown: the total over the count rounded down, a count of 0 as 1
    [7199, 2, '59 мин'],
    [600, 0, '10 мин'],
    [7200, 3, '40 мин'],
  ])('shows "Средняя сессия" for %i s over %i sessions as %s', async (totalSeconds, sessionsCount, shown) => {
    const { overview } = shellFixtures();
    overview.report.totals = overview.report.totals.map((row) => (row.appId === 'blender' ? { ...row, totalSeconds, sessionsCount } : row));
    let store: AppStore;
    ({ bridge, store } = renderShell({ session_history: () => [] }, { overview, library: [kBlender] }));
    await openRoute(store, 'app', 'blender');
    const label = await screen.findByText('Средняя сессия');
    expect(label.closest('.stat-card')!.textContent).toContain(shown);
  });

  it.each([
    // the entry's stored icon, what the user did, whether "Убрать иконку" shows
    ['C:\\icons\\b.png', 'nothing', true],
    [null, 'nothing', false],
    [null, 'chose a file', true],
    ['C:\\icons\\b.png', 'removed it', false],
  ] as const)('with a stored icon %j after the user %s, the remove button shows: %s', async (icon, action, shows) => {
    let store: AppStore;
    ({ bridge, store } = renderShell({ session_history: () => [] }, { library: [{ ...kBlender, icon }] }));
    await openRoute(store, 'app', 'blender');
    fireEvent.click(await screen.findByRole('button', { name: /Редактировать/ }));
    const dialog = within(document.querySelector('dialog')!);
    if (action === 'chose a file') {
      bridge.queueDialog('D:\\new.png');
      const field = within(dialog.getByText('Иконка').closest('.field') as HTMLElement);
      fireEvent.click(field.getByRole('button', { name: 'Выбрать', hidden: true }));
      await dialog.findByText('new.png');
    }
    if (action === 'removed it') fireEvent.click(dialog.getByRole('button', { name: 'Убрать иконку', hidden: true }));
    expect(dialog.queryByRole('button', { name: 'Убрать иконку', hidden: true }) !== null).toBe(shows);
  });
});

describe('malformed answers', { timeout: 20000 }, () => {
  it.each([
    // what the page asks, its malformed answer, where the page shows its failure
    ['find_replacement', { paths: 'C:\\x.exe', limited: false }, 'replacement'],
    ['session_history', { rows: [] }, 'application'],
  ])('%s answering %j shows the failure text in Russian', async (command, answer, where) => {
    const { overview } = shellFixtures();
    let store: AppStore;
    ({ bridge, store } = renderShell({ [command]: () => answer }, { overview, library: [kBlender] }));
    await openRoute(store, 'app', 'blender');
    await screen.findByRole('heading', { level: 1, name: 'Blender' });
    if (where === 'replacement') act(() => bridge!.emit('launcher-repair', kBlender as never));
    expect(await screen.findByText('Трекер прислал неполные данные.')).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/TypeError|is not a function|undefined/);
  });
});

describe('home page', { timeout: 20000 }, () => {
  it('reads an empty store as zeros and empty states', async () => {
    const overview = placeholderOverview();
    overview.live.libraryRevision = 0;
    overview.settings.weeklyGoalHours = 0;
    ({ bridge } = renderShell({}, { overview }));
    await screen.findByRole('heading', { name: 'Рабочий стол' });
    expect(screen.getAllByText('0 мин').length).toBeGreaterThanOrEqual(4);
    expect(screen.getByText('Активное время ещё появится в отчёте')).toBeTruthy();
    expect(screen.getByText('Сессий пока нет')).toBeTruthy();
    expect(screen.getByText('Цель выключена')).toBeTruthy();
    expect(screen.queryByText('Ближайшие дедлайны')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Добавьте рабочие инструменты' })).toBeTruthy();
  });

  it('names two running editors when none is in front, and disables pause while tracking is off', async () => {
    const overview = placeholderOverview();
    Object.assign(overview.live, { libraryRevision: 0, running: ['a', 'b'], available: true });
    overview.settings.tracking = false;
    ({ bridge } = renderShell({}, { overview, library: [app('a'), app('b')] }));
    expect(await screen.findByRole('heading', { name: 'Творческие приложения' })).toBeTruthy();
    expect(screen.getAllByText('Открыто программ: 2').length).toBeGreaterThan(0);
    expect((screen.getByRole('button', { name: /Пауза трекинга/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Пауза на время' })).toBeNull();
  });

  it('pauses for a chosen time from the menu, which then closes', async () => {
    ({ bridge } = renderShell({ pause_for: () => shellFixtures().overview.settings }));
    await screen.findByRole('heading', { name: 'Рабочий стол' });
    fireEvent.click(screen.getByRole('button', { name: 'Пауза на время' }));
    fireEvent.click(screen.getByRole('button', { name: 'На 30 мин' }));
    await waitFor(() => expect(bridge!.calls.find((call) => call.cmd === 'pause_for')?.args).toEqual({ minutes: 30 }));
    expect(screen.queryByRole('button', { name: 'На 30 мин' })).toBeNull();
  });
});

describe('worksets page', { timeout: 20000 }, () => {
  it('cannot run a set bound to an archived project and marks members that left the library', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell({}, { library: [app('adobe_after_effects'), app('davinci_resolve')] }));
    await openRoute(store, 'worksets');
    const runs = (await screen.findAllByRole('button', { name: /Запустить набор/ })) as HTMLButtonElement[];
    expect(runs.map((b) => b.disabled)).toEqual([false, true]);
    expect(runs[1].title).toBe('Верните проект из архива или измените набор');
    expect(screen.getByText('Архивный ролик · в архиве')).toBeTruthy();
    expect(screen.getAllByRole('img', { name: 'Запись удалена из библиотеки' })).toHaveLength(2);
  });

  it('shows every failure of a run under its set, and runs one set at a time', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell({}, { library: [app('adobe_after_effects'), app('davinci_resolve')] }));
    await openRoute(store, 'worksets');
    const run = bridge.hold('run_workset');
    const [first] = (await screen.findAllByRole('button', { name: /Запустить набор/ })) as HTMLButtonElement[];
    fireEvent.click(first);
    expect(await screen.findByText('Запускается…')).toBeTruthy();
    expect((screen.getByRole('button', { name: /Создать набор/ }) as HTMLButtonElement).disabled).toBe(true);
    run.release({
      results: [
        { appId: 'adobe_after_effects', name: 'After Effects', status: 'failed', error: 'Укажите существующий EXE-файл.' },
        { appId: 'davinci_resolve', name: 'DaVinci Resolve', status: 'failed', error: 'Запуск программы уже выполняется.' },
      ],
    });
    expect(await screen.findByText('Результат запуска')).toBeTruthy();
    expect(screen.getByText('After Effects · Укажите существующий EXE-файл.')).toBeTruthy();
    expect(screen.getByText('DaVinci Resolve · Запуск программы уже выполняется.')).toBeTruthy();
  });

  it('drops members that left the library when a set is saved', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell({ save_workset: () => null }, { library: [app('adobe_after_effects'), app('davinci_resolve')] }));
    await openRoute(store, 'worksets');
    fireEvent.click(await screen.findByRole('button', { name: 'Редактировать Старый монтаж' }));
    const dialog = within(document.querySelector('dialog')!);
    const project = dialog.getByRole('combobox', { hidden: true }) as HTMLSelectElement;
    expect([...project.options].map((o) => o.text)).toEqual([
      'Оставить текущий проект',
      'Одиссея',
      'Промо весна',
      'Архивный ролик · в архиве',
    ]);
    expect((dialog.getByRole('button', { name: 'Сохранить набор', hidden: true }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(dialog.getByRole('checkbox', { name: /davinci_resolve/, hidden: true }));
    fireEvent.click(dialog.getByRole('button', { name: 'Сохранить набор', hidden: true }));
    await waitFor(() => expect(document.querySelector('dialog')).toBeNull());
    expect(bridge.calls.find((call) => call.cmd === 'save_workset')!.args).toEqual({
      input: { id: 'w-old', name: 'Старый монтаж', projectId: 'p-archive', applicationIds: ['davinci_resolve'] },
    });
  });
});

describe('replacement dialog', { timeout: 20000 }, () => {
  it('preselects a single found path and sends it back as received', async () => {
    const found = '\\\\?\\D:\\Blender 4.3\\blender.exe';
    let store: AppStore;
    ({ bridge, store } = renderShell(
      { find_replacement: () => ({ paths: [found], limited: true }), repair_application: () => null },
      { library: [kBlender] },
    ));
    await openRoute(store, 'app', 'blender');
    await waitFor(() => expect(bridge!.activeSubscriptions('launcher-repair')).toBe(1));
    act(() => bridge!.emit('launcher-repair', kBlender as never));
    const radio = (await screen.findByRole('radio', { name: 'D:\\Blender 4.3\\blender.exe', hidden: true })) as HTMLInputElement;
    expect(radio.checked).toBe(true);
    expect(screen.getByText('Поиск ограничен. Для уточнения выберите папку программы.')).toBeTruthy();
    expect(screen.getByText('C:\\Program Files\\Blender Foundation\\Blender 4.2\\blender.exe', { selector: 'dialog span' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Обновить путь', hidden: true }));
    await waitFor(() => expect(document.querySelector('dialog')).toBeNull());
    expect(bridge.calls.find((call) => call.cmd === 'repair_application')!.args).toEqual({ id: 'blender', path: found });
    expect(await screen.findByText('Путь обновлён. История сохранена.')).toBeTruthy();
  });

  it('preselects nothing among two paths and keeps a failed repair in the dialog', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell(
      {
        find_replacement: () => ({ paths: ['C:\\A\\blender.exe', 'C:\\B\\blender.exe'], limited: false }),
        repair_application: () => {
          throw 'Этот EXE уже добавлен в библиотеку.';
        },
      },
      { library: [kBlender] },
    ));
    await openRoute(store, 'app', 'blender');
    await waitFor(() => expect(bridge!.activeSubscriptions('launcher-repair')).toBe(1));
    act(() => bridge!.emit('launcher-repair', kBlender as never));
    await screen.findAllByRole('radio', { hidden: true });
    const update = screen.getByRole('button', { name: 'Обновить путь', hidden: true }) as HTMLButtonElement;
    expect(update.disabled).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: 'C:\\B\\blender.exe', hidden: true }));
    fireEvent.click(update);
    expect(await screen.findByText('Этот EXE уже добавлен в библиотеку.')).toBeTruthy();
    expect(document.querySelector('dialog')).not.toBeNull();
  });
});
