// The history page, its two dialogs and the unassigned-time banner over the mock bridge.
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { MockBridge } from '../bridge/mock';
import type { Overview, Project, SessionRow } from './records';
import { renderShell, shellFixtures } from './renderShell';
import type { AppStore } from './store';
import { held, sessionRow, settle } from './testing';

let bridge: MockBridge | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

function rows(count: number, from = 1): SessionRow[] {
  return Array.from({ length: count }, (_, index) =>
    sessionRow({ id: from + index, appName: `Программа ${from + index}`, appId: `app-${from + index}` }),
  );
}

function historyFilters(): Record<string, unknown>[] {
  return (bridge?.calls ?? []).filter((call) => call.cmd === 'session_history').map((call) => call.args.filter as Record<string, unknown>);
}

async function openHistory(store: AppStore) {
  await screen.findByRole('heading', { name: 'Рабочий стол' });
  act(() => store.navigate('activity'));
  await screen.findByRole('heading', { name: 'История сессий' });
}

function quietOverview(change: Partial<Overview> = {}): Overview {
  const { overview } = shellFixtures();
  return { ...overview, unassignedSession: null, ...change };
}

describe('history list', { timeout: 20000 }, () => {
  it('shows 50 of 51 rows, pages with offset 50 and goes back to offset 0 on a filter change', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell(
      { session_history: (args) => ((args.filter as { offset: number }).offset === 0 ? rows(51) : rows(3, 51)) },
      { overview: quietOverview() },
    ));
    await openHistory(store);
    await screen.findByText('Программа 50');
    expect(screen.queryByText('Программа 51')).toBeNull();
    const next = screen.getByRole('button', { name: 'Далее' });
    expect((next as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(next);
    await screen.findByText('Программа 53');
    expect(screen.getByText('Страница 2')).toBeTruthy();
    expect(historyFilters().at(-1)).toMatchObject({ offset: 50 });
    expect((screen.getByRole('button', { name: 'Далее' }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(screen.getByRole('combobox', { name: 'Тип времени' }), { target: { value: 'active' } });
    await screen.findByText('Программа 1');
    expect(historyFilters().at(-1)).toStrictEqual({ includeExcluded: true, offset: 0, timing: 'active' });
    expect(screen.getByText('Страница 1')).toBeTruthy();
  });

  it('shows no pager for exactly 50 rows', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell({ session_history: () => rows(50) }, { overview: quietOverview() }));
    await openHistory(store);
    await screen.findByText('Программа 50');
    expect(screen.queryByRole('button', { name: 'Далее' })).toBeNull();
  });

  it('refuses a custom period that ends before it starts, and sends a lone bound alone', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell({}, { overview: quietOverview() }));
    await openHistory(store);
    fireEvent.change(screen.getByRole('combobox', { name: 'Период' }), { target: { value: 'custom' } });
    fireEvent.change(screen.getByLabelText('С'), { target: { value: '2026-12-10' } });
    await waitFor(() => expect(Object.keys(historyFilters().at(-1) ?? {})).toStrictEqual(['includeExcluded', 'offset', 'from']));
    const asked = historyFilters().length;
    fireEvent.change(screen.getByLabelText('По'), { target: { value: '2026-12-08' } });
    expect(await screen.findByText('Конец периода должен быть позже его начала.')).toBeTruthy();
    expect(screen.queryByText('Сессии не найдены')).toBeNull();
    // The invalid period is never asked for.
    await act(settle);
    expect(historyFilters()).toHaveLength(asked);
  });

  it('drops an answer that comes after a newer request, and shows a failure in the panel', async () => {
    const first = held<SessionRow[]>();
    let calls = 0;
    let store: AppStore;
    ({ bridge, store } = renderShell(
      {
        session_history: () => {
          calls += 1;
          if (calls === 1) return first.promise;
          throw 'База данных занята.';
        },
      },
      { overview: quietOverview() },
    ));
    await openHistory(store);
    expect(screen.getByText('Загрузка сессий…')).toBeTruthy();
    fireEvent.change(screen.getByRole('combobox', { name: 'Период' }), { target: { value: '7' } });
    expect(await screen.findByText('База данных занята.')).toBeTruthy();
    first.resolve(rows(2));
    await act(settle);
    expect(screen.queryByText('Программа 1')).toBeNull();
    expect(screen.getByText('База данных занята.')).toBeTruthy();
  });

  it('draws status, source, project and the actions each row allows', async () => {
    const open = sessionRow({ id: 5, appName: 'Открытая', endedAt: null, originalEndedAt: null });
    const excluded = sessionRow({ id: 4, appName: 'Скрытая', excluded: true, editId: 9 });
    const trimmed = sessionRow({ id: 3, appName: 'Короче', editId: 7, endedAt: 1_798_703_000, launchSource: 'external' });
    const split = sessionRow({ id: 2, appName: 'Делёная', splitProject: true, projectName: 'Одиссея', closeReason: 'update' });
    const empty = sessionRow({ id: 1, appName: 'Пустая', totalSeconds: 0, closeReason: null });
    let store: AppStore;
    ({ bridge, store } = renderShell(
      { session_history: () => [open, excluded, trimmed, split, empty] },
      { overview: quietOverview() },
    ));
    await openHistory(store);
    const row = async (name: string) => within((await screen.findByText(name)).closest('tr')!);
    expect((await row('Открытая')).getByText('Открыта')).toBeTruthy();
    expect((await row('Открытая')).queryAllByRole('button')).toHaveLength(0);
    expect((await row('Скрытая')).getByText('Исключена')).toBeTruthy();
    expect((await row('Скрытая')).queryByRole('button', { name: /Перенести время/ })).toBeNull();
    expect((await row('Короче')).getByText('Обрезана')).toBeTruthy();
    expect((await row('Короче')).getByText('Внешний запуск')).toBeTruthy();
    expect((await row('Делёная')).getByText('Несколько проектов')).toBeTruthy();
    expect((await row('Делёная')).getByText('Обновление')).toBeTruthy();
    expect((await row('Пустая')).getByText('Закрыто')).toBeTruthy();
    expect((await row('Пустая')).queryByRole('button', { name: /Перенести время/ })).toBeNull();
    expect((await row('Пустая')).getByRole('button', { name: 'Правка сессии Пустая' })).toBeTruthy();
  });
});

describe('session edit dialog', { timeout: 20000 }, () => {
  it('trims with the row it opened on, keeps a refusal inside the dialog, then closes on success', async () => {
    const row = sessionRow({ id: 7, editId: 3, endedAt: 1_798_700_400 + 600 });
    let refuse = true;
    let store: AppStore;
    ({ bridge, store } = renderShell(
      {
        session_history: () => [row],
        edit_session: () => {
          if (refuse) throw 'Сессия уже изменилась. Откройте её заново.';
          return null;
        },
      },
      { overview: quietOverview() },
    ));
    await openHistory(store);
    fireEvent.click(await screen.findByRole('button', { name: 'Правка сессии Blender' }));
    const dialog = within(await screen.findByRole('dialog'));
    expect(dialog.getByText(/Новый конец · /)).toBeTruthy();
    fireEvent.change(dialog.getByLabelText('Минут'), { target: { value: '' } });
    expect(dialog.getByText('Выберите время в пределах сессии.')).toBeTruthy();
    expect((dialog.getByRole('button', { name: 'Обрезать' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(dialog.getByLabelText('Минут'), { target: { value: '2' } });
    fireEvent.change(dialog.getByLabelText('Секунд'), { target: { value: '30' } });
    fireEvent.click(dialog.getByRole('button', { name: 'Обрезать' }));
    expect(await dialog.findByText('Сессия уже изменилась. Откройте её заново.')).toBeTruthy();
    const sent = bridge.calls.filter((call) => call.cmd === 'edit_session').at(-1)!.args;
    expect(sent).toStrictEqual({ id: 7, expectedEditId: 3, edit: { kind: 'trim', endAt: 1_798_700_400 + 600 - 150 } });
    refuse = false;
    fireEvent.click(dialog.getByRole('button', { name: 'Отменить правку' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.calls.filter((call) => call.cmd === 'edit_session').at(-1)!.args.edit).toStrictEqual({ kind: 'undo' });
  });

  it.each([
    ['an excluded session offers only the undo', sessionRow({ excluded: true, editId: 2 }), ['Отменить правку'], true],
    ['a one-second session offers no trim', sessionRow({ endedAt: 1_798_700_401 }), ['Исключить из отчётов'], false],
  ])('%s', async (_name, row, buttons, excludedText) => {
    let store: AppStore;
    ({ bridge, store } = renderShell({ session_history: () => [row] }, { overview: quietOverview() }));
    await openHistory(store);
    fireEvent.click(await screen.findByRole('button', { name: 'Правка сессии Blender' }));
    const dialog = within(await screen.findByRole('dialog'));
    const shown = dialog.getAllByRole('button').map((button) => button.textContent);
    expect(shown.filter((text) => text !== '' && text !== 'Отмена')).toStrictEqual(buttons);
    expect(dialog.queryByLabelText('Минут')).toBeNull();
    expect(dialog.queryByText(/Сессия исключена из статистики/) !== null).toBe(excludedText);
  });
});

const kProjects: Project[] = (() => {
  const { overview } = shellFixtures();
  return overview.projects;
})();

describe('time transfer dialog', { timeout: 20000 }, () => {
  it('fills the range from a span, refuses an end past the session, and sends the snapshot', async () => {
    const row = sessionRow({ id: 8, editId: 4, projectRevision: 2 });
    const open = kProjects.filter((project) => project.archivedAt === null);
    let store: AppStore;
    ({ bridge, store } = renderShell(
      {
        session_history: () => [row],
        session_project_spans: () => [
          { from: row.startedAt, to: row.startedAt + 1200, projectId: null },
          { from: row.startedAt + 1200, to: row.startedAt + 3600, projectId: open[0]!.id },
        ],
        transfer_session_time: () => null,
      },
      { overview: quietOverview({ activeProject: null }) },
    ));
    await openHistory(store);
    fireEvent.click(await screen.findByRole('button', { name: 'Перенести время · Blender' }));
    const dialog = within(await screen.findByRole('dialog'));
    const spans = within(await dialog.findByRole('group', { name: 'Текущая привязка времени' }));
    fireEvent.click(spans.getByRole('button', { name: `${open[0]!.name} · 00:20:00–01:00:00` }));
    expect((dialog.getByLabelText('Начало') as HTMLInputElement).value).toBe('00:20:00');
    expect((dialog.getByRole('slider', { name: 'Начало на шкале' }) as HTMLInputElement).value).toBe('1200');
    const submit = dialog.getByRole('button', { name: 'Перенести время' }) as HTMLButtonElement;
    fireEvent.change(dialog.getByLabelText('Конец'), { target: { value: '01:00:01' } });
    expect(submit.disabled).toBe(true);
    fireEvent.change(dialog.getByLabelText('Конец'), { target: { value: '1:00:00' } });
    expect(submit.disabled).toBe(false);
    fireEvent.change(dialog.getByRole('combobox', { name: 'Куда перенести' }), { target: { value: '' } });
    fireEvent.click(submit);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.calls.find((call) => call.cmd === 'transfer_session_time')!.args).toStrictEqual({
      id: 8,
      transfer: { expectedEditId: 4, expectedRevision: 2, from: row.startedAt + 1200, to: row.startedAt + 3600, projectId: null },
    });
    expect(await screen.findByText('Время перенесено')).toBeTruthy();
  });
});

describe('unassigned time banner', { timeout: 20000 }, () => {
  it('offers only the projects section when no project is open', async () => {
    const candidate = sessionRow({ id: 11, appName: 'After Effects', activeSeconds: 1500 });
    const projects = kProjects.map((project) => ({ ...project, archivedAt: 1 }));
    let store: AppStore;
    ({ bridge, store } = renderShell({}, { overview: quietOverview({ unassignedSession: candidate, projects }) }));
    const banner = within(await screen.findByRole('region', { name: 'Время без проекта' }));
    expect(banner.getByText('After Effects · 25 мин активной работы')).toBeTruthy();
    const before = bridge.calls.length;
    fireEvent.click(banner.getByRole('button', { name: 'Создать проект' }));
    expect(store.state.page).toBe('projects');
    expect(bridge.calls.slice(before).filter((call) => !['overview', 'library', 'categories'].includes(call.cmd))).toStrictEqual([]);
  });

  it('opens the transfer in reminder mode and makes the chosen project the active one', async () => {
    const candidate = sessionRow({ id: 12, appName: 'After Effects' });
    const overview = quietOverview({ unassignedSession: candidate, activeProject: null });
    const target = kProjects.find((project) => project.archivedAt === null)!;
    ({ bridge } = renderShell(
      {
        prepare_unassigned_session: () => candidate,
        session_project_spans: () => [{ from: candidate.startedAt, to: candidate.startedAt + 3600, projectId: null }],
        transfer_session_time: () => {
          overview.unassignedSession = null;
          return null;
        },
        select_project: () => {
          throw 'Проект не найден.';
        },
      },
      { overview },
    ));
    const banner = within(await screen.findByRole('region', { name: 'Время без проекта' }));
    fireEvent.click(banner.getByRole('button', { name: 'Привязать время' }));
    const dialog = within(await screen.findByRole('dialog'));
    // The banner's own session is prepared, and the dashboard is read after it.
    const prepared = bridge.calls.findIndex((call) => call.cmd === 'prepare_unassigned_session');
    expect(bridge.calls[prepared]!.args).toStrictEqual({ id: 12 });
    expect(bridge.calls.slice(prepared).some((call) => call.cmd === 'overview')).toBe(true);
    const select = dialog.getByRole('combobox', { name: 'Куда перенести' }) as HTMLSelectElement;
    expect(select.value).toBe(target.id);
    fireEvent.change(select, { target: { value: '' } });
    expect((dialog.getByRole('button', { name: 'Перенести время' }) as HTMLButtonElement).disabled).toBe(true);
    expect(dialog.queryByRole('checkbox')).toBeNull();
    fireEvent.change(select, { target: { value: target.id } });
    expect((dialog.getByRole('checkbox', { name: 'Выбрать этот проект для дальнейшей работы' }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(dialog.getByRole('button', { name: 'Перенести время' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bridge.calls.find((call) => call.cmd === 'select_project')!.args).toStrictEqual({ id: target.id });
    expect(await screen.findByText('Проект не найден.')).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Время без проекта' })).toBeNull();
  });
});
