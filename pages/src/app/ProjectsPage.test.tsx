// The projects page and its dialogs over the mock bridge.
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { MockBridge } from '../bridge/mock';
import type { ProjectReport } from './records';
import { renderShell, shellFixtures } from './renderShell';
import type { AppStore } from './store';
import { held } from './testing';

let bridge: MockBridge | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

const kReport: ProjectReport = {
  days: [
    { date: '2026-12-21', appId: 'blender', appName: 'Blender', totalSeconds: 7200, activeSeconds: 5400, idleSeconds: 600 },
    { date: '2026-12-22', appId: 'ae', appName: 'After Effects', totalSeconds: 3600, activeSeconds: 3000, idleSeconds: 0 },
  ],
  periodAmountMinor: 583333,
  remainingSeconds: 171600,
  remainingBudgetMinor: null,
  overBudget: false,
};

function calls(command: string) {
  return (bridge?.calls ?? []).filter((call) => call.cmd === command).map((call) => call.args);
}

async function openProjects(store: AppStore, id: string | null = null) {
  await screen.findByRole('heading', { name: 'Рабочий стол' });
  act(() => store.navigate('projects', id));
  await screen.findByRole('heading', { name: 'Проекты', level: 1 });
}

describe('projects page', { timeout: 20000 }, () => {
  it('passes over a route project of the other view and reports the active project', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell({ project_report: () => kReport }));
    await openProjects(store, 'p-archive');
    const select = (await screen.findByRole('combobox', { name: 'Проект для отчёта' })) as HTMLSelectElement;
    expect(select.value).toBe('p-odyssey');
    expect(await screen.findByText('After Effects')).toBeTruthy();
    expect(calls('project_report')[0]).toMatchObject({ id: 'p-odyssey' });
    expect(screen.getByRole('button', { name: 'Завершить работу над проектом' })).toBeTruthy();
    expect(screen.getByText('Сдача 28.12.2026')).toBeTruthy();
    expect(screen.getByText('Ставка за час').nextSibling?.textContent).toMatch(/2\s500/);
  });

  it('keeps the CSV export off for a period without time, and says so for a reversed period', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell({ project_report: () => ({ ...kReport, days: [] }) }));
    await openProjects(store);
    expect(await screen.findByText('За этот период ещё нет сессий')).toBeTruthy();
    const csv = screen.getByRole('button', { name: 'Экспорт CSV' }) as HTMLButtonElement;
    expect(csv.disabled).toBe(true);
    const from = screen.getByLabelText('Начало периода') as HTMLInputElement;
    fireEvent.change(screen.getByLabelText('Конец периода'), { target: { value: '2020-01-01' } });
    expect(await screen.findByText('Укажите корректные даты периода.')).toBeTruthy();
    expect((screen.getByLabelText('Конец периода') as HTMLInputElement).min).toBe(from.value);
  });

  it('saves the CSV under the proposed name to the chosen path', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell({ project_report: () => kReport, export_project: () => null }));
    await openProjects(store);
    await screen.findByText('After Effects');
    bridge.queueDialog('C:\\Отчёты\\одиссея.csv');
    fireEvent.click(screen.getByRole('button', { name: 'Экспорт CSV' }));
    expect(await screen.findByText('Отчёт сохранён')).toBeTruthy();
    const from = (screen.getByLabelText('Начало периода') as HTMLInputElement).value;
    const to = (screen.getByLabelText('Конец периода') as HTMLInputElement).value;
    expect(calls('plugin:dialog|save')[0]).toStrictEqual({
      options: { defaultPath: `cutloom-${from}-${to}.csv`, filters: [{ name: 'CSV', extensions: ['csv'] }] },
    });
    expect(calls('export_project')[0]).toMatchObject({ id: 'p-odyssey', path: 'C:\\Отчёты\\одиссея.csv' });
  });

  it('archives the active project after saying its session ends, and keeps a refusal in the confirmation', async () => {
    const { overview } = shellFixtures();
    let refuse = true;
    let store: AppStore;
    ({ bridge, store } = renderShell(
      {
        project_report: () => kReport,
        set_project_archived: () => {
          if (refuse) throw 'Проект не найден.';
          overview.projects = overview.projects.map((p) => (p.id === 'p-odyssey' ? { ...p, archivedAt: 1_798_000_000 } : p));
          overview.activeProject = null;
          return null;
        },
      },
      { overview },
    ));
    await openProjects(store);
    fireEvent.click(await screen.findByRole('button', { name: 'В архив' }));
    const dialog = within(await screen.findByRole('dialog'));
    expect(dialog.getByText(/Текущая сессия проекта завершится/)).toBeTruthy();
    fireEvent.click(dialog.getByRole('button', { name: 'Перенести в архив' }));
    expect(await dialog.findByText('Проект не найден.')).toBeTruthy();
    refuse = false;
    fireEvent.click(dialog.getByRole('button', { name: 'Перенести в архив' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getByRole('button', { name: 'Архив' }).getAttribute('aria-pressed')).toBe('true');
    expect((screen.getByRole('combobox', { name: 'Проект для отчёта' }) as HTMLSelectElement).value).toBe('p-odyssey');
    expect(screen.getByRole('button', { name: 'Вернуть из архива' })).toBeTruthy();
  });
});

describe('project files', { timeout: 20000 }, () => {
  function withWorkspace() {
    const { overview } = shellFixtures();
    overview.projects = overview.projects.map((p) =>
      p.id === 'p-odyssey'
        ? { ...p, workspace: { projectFile: '\\\\?\\C:\\Work\\odyssey.blend', sourceFolder: '\\\\?\\UNC\\nas\\src', exportFolder: null } }
        : p,
    );
    return overview;
  }

  it('shows the paths as the dialog does and sends the project and folder of each button', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell(
      { project_report: () => kReport, continue_project: () => null, open_project_folder: () => null },
      { overview: withWorkspace() },
    ));
    await openProjects(store);
    const panel = within((await screen.findByRole('heading', { name: 'Файлы проекта' })).closest('section')!);
    expect(panel.getByText('C:\\Work\\odyssey.blend')).toBeTruthy();
    expect(panel.getByText('\\\\nas\\src')).toBeTruthy();
    expect(panel.queryByRole('button', { name: 'Экспорт' })).toBeNull();
    fireEvent.click(panel.getByRole('button', { name: 'Продолжить работу' }));
    await waitFor(() => expect(calls('continue_project')).toStrictEqual([{ id: 'p-odyssey' }]));
    // The panel's buttons wait while a command and its refresh run.
    const sources = panel.getByRole('button', { name: 'Исходники' }) as HTMLButtonElement;
    await waitFor(() => expect(sources.disabled).toBe(false));
    fireEvent.click(sources);
    await waitFor(() => expect(calls('open_project_folder')).toStrictEqual([{ id: 'p-odyssey', folder: 'source' }]));
  });

  it('saves all three fields, a removed one as null and the rest as received', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell({ project_report: () => kReport, save_project_workspace: () => null }, { overview: withWorkspace() }));
    await openProjects(store);
    const panel = within((await screen.findByRole('heading', { name: 'Файлы проекта' })).closest('section')!);
    fireEvent.click(panel.getByRole('button', { name: 'Настроить' }));
    const dialog = within(await screen.findByRole('dialog'));
    fireEvent.click(dialog.getByRole('button', { name: 'Убрать · Файл проекта' }));
    bridge.queueDialog('D:\\Export');
    fireEvent.click(dialog.getAllByRole('button', { name: 'Выбрать' })[2]!);
    await dialog.findByText('D:\\Export');
    fireEvent.click(dialog.getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls('save_project_workspace')).toStrictEqual([
      { id: 'p-odyssey', workspace: { projectFile: null, sourceFolder: '\\\\?\\UNC\\nas\\src', exportFolder: 'D:\\Export' } },
    ]);
  });
});

describe('money panel', { timeout: 20000 }, () => {
  const kEmpty = 'Укажите цену часа, денежный бюджет или лимит времени.';
  it.each([
    // rate, money budget, time limit (minutes): the panel's lines, or its empty text
    [null, null, null, [kEmpty]],
    [250000, null, null, ['Ставка за час', 'Сумма за выбранный период']],
    [null, null, 600, ['Осталось по проекту']],
    [250000, 1000000, null, ['Ставка за час', 'Сумма за выбранный период', 'Осталось по проекту', 'Остаток бюджета']],
  ])('rate %j, budget %j, limit %j', async (hourlyRateMinor, moneyBudgetMinor, timeBudgetMinutes, shown) => {
    const { overview } = shellFixtures();
    overview.projects = overview.projects.map((p) =>
      p.id === 'p-odyssey' ? { ...p, pricing: { ...p.pricing, hourlyRateMinor, moneyBudgetMinor, timeBudgetMinutes } } : p,
    );
    let store: AppStore;
    ({ bridge, store } = renderShell({ project_report: () => kReport }, { overview }));
    await openProjects(store);
    const panel = (await screen.findByRole('heading', { name: 'Ставка и бюджет' })).closest('section')!;
    await screen.findByText('After Effects');
    const lines = [...panel.querySelectorAll('dt, p.muted')].map((line) => line.textContent);
    expect(lines).toStrictEqual(shown);
  });
});

describe('project dialog', { timeout: 20000 }, () => {
  it('refuses a bad rate without sending, sends minor units and minutes, and reloads the report for new terms', async () => {
    const { overview } = shellFixtures();
    let store: AppStore;
    const second = held<ProjectReport>();
    let reports = 0;
    ({ bridge, store } = renderShell(
      {
        project_report: () => (++reports === 1 ? kReport : second.promise),
        save_project: (args) => {
          overview.projects = overview.projects.map((p) =>
            p.id === 'p-odyssey' ? { ...p, pricing: args.pricing as typeof p.pricing } : p,
          );
          return 'p-odyssey';
        },
      },
      { overview },
    ));
    await openProjects(store);
    await screen.findByText('After Effects');
    fireEvent.click(screen.getByRole('button', { name: 'Редактировать проект' }));
    const dialog = within(await screen.findByRole('dialog'));
    const rate = dialog.getByLabelText('Ставка за час') as HTMLInputElement;
    expect(rate.value).toBe('2500');
    expect((dialog.getByLabelText('Лимит часов') as HTMLInputElement).value).toBe('50');
    fireEvent.change(rate, { target: { value: '12.345' } });
    fireEvent.click(dialog.getByRole('button', { name: 'Сохранить' }));
    expect(dialog.getByText('Укажите положительное значение в поле «Ставка за час».')).toBeTruthy();
    expect(calls('save_project')).toHaveLength(0);
    fireEvent.change(rate, { target: { value: '12,5' } });
    fireEvent.change(dialog.getByLabelText('Лимит часов'), { target: { value: '1,5' } });
    fireEvent.change(dialog.getByLabelText('Денежный бюджет'), { target: { value: '' } });
    fireEvent.click(dialog.getByRole('button', { name: 'Сохранить' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls('save_project')[0]).toStrictEqual({
      id: 'p-odyssey',
      name: 'Одиссея',
      client: 'Студия Север',
      dueDate: '2026-12-28',
      pricing: { currency: 'RUB', hourlyRateMinor: 1250, moneyBudgetMinor: null, timeBudgetMinutes: 90 },
    });
    expect(await screen.findByText('Загрузка отчёта…')).toBeTruthy();
    second.resolve(kReport);
    expect(await screen.findByText('After Effects')).toBeTruthy();
  });
});
