import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installMockBridge, type MockBridge } from '../bridge/mock';
import type { LauncherState } from '../components/records';
import { longLauncherState } from '../../tests/browser/scenarios';
import { fixture } from '../../tests/mock/fixtures';
import { displayList } from './launcherItems';
import { QuickLauncher } from './QuickLauncher';

let bridge: MockBridge;
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const search = () => screen.getByRole('combobox', { name: 'Поиск программ, проектов и наборов' });
const currentId = () => document.querySelector('.quick-row.current')?.id;
const commands = () => bridge.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:'));

beforeEach(() => {
  bridge = installMockBridge(
    {
      launcher_state: () => fixture<LauncherState>('launcher_state'),
      close_launcher: () => null,
      activate_application: () => fixture('activate_application'),
      run_workset: () => fixture('run_workset'),
      select_project: () => null,
      continue_project: () => null,
      repair_from_launcher: () => null,
      pin_application: () => null,
    },
    { window: 'launcher' },
  );
});
afterEach(() => {
  cleanup();
  bridge.uninstall();
});

async function open() {
  render(<QuickLauncher />);
  await flush();
}

describe('the launcher palette', () => {
  it('moves with wrap-around, runs the current row on Enter and hides itself', async () => {
    await open();
    expect(document.activeElement).toBe(search());
    expect(screen.getByText('Недавние')).toBeTruthy();
    expect(screen.getByText('Остальное')).toBeTruthy();
    const first = currentId();
    fireEvent.keyDown(search(), { key: 'ArrowUp' });
    const last = document.querySelectorAll('.quick-row');
    expect(currentId()).toBe(last[last.length - 1].id);
    fireEvent.keyDown(search(), { key: 'ArrowDown' });
    expect(currentId()).toBe(first);
    fireEvent.keyDown(search(), { key: 'ArrowDown' });
    expect(currentId()).toBe('quick-app-adobe_after_effects');
    // The field names the current row, an option of the named list, for screen readers.
    const option = screen.getByRole('option', { selected: true });
    expect(search().getAttribute('aria-activedescendant')).toBe(option.id);
    expect(option.id).toBe('quick-app-adobe_after_effects');
    expect(screen.getByRole('listbox', { name: 'Быстрый запуск' }).contains(option)).toBe(true);
    fireEvent.keyDown(search(), { key: 'Enter' });
    await flush();
    expect(bridge.calls.find((c) => c.cmd === 'activate_application')?.args).toEqual({ id: 'adobe_after_effects' });
    expect(commands().at(-1)).toBe('close_launcher');
  });

  it('drops the rows a query leaves out and shows them again, with one id each', async () => {
    await open();
    const shownIds = () => [...document.querySelectorAll('.quick-row[id]')].map((row) => row.id);
    const all = shownIds();
    expect(new Set(all).size).toBe(all.length);
    fireEvent.change(search(), { target: { value: 'resolve' } });
    expect(shownIds()).toContain('quick-app-davinci_resolve');
    expect(shownIds()).not.toContain('quick-app-blender');
    expect(screen.queryByRole('button', { name: /^Blender/ })).toBeNull();
    expect(currentId()).toBe(shownIds()[0]);
    act(() => bridge.emit('launcher-opened'));
    await flush();
    expect(shownIds()).toEqual(all);
  });

  it('mounts a long list only around the view, keeping the current and the focused row', async () => {
    bridge.respond('launcher_state', () => longLauncherState());
    await open();
    const results = document.querySelector('.palette-results') as HTMLElement;
    const ids = () => [...document.querySelectorAll('.quick-row')].map((row) => row.id);
    // jsdom lays nothing out: the view is the window's height, and as much again below it.
    expect(ids().length).toBeLessThan(40);
    expect(ids()[0]).toBe('quick-app-app0');
    const spacers = () => [...results.querySelectorAll<HTMLElement>('.palette-spacer')].map((s) => s.style.height);
    // 505 rows of 45 px with 3 px between them, and the two headings of the recent group
    // (24 px each) over the mounted rows.
    const list = displayList(longLauncherState(), '');
    expect([list.rows.length, list.recentCount > 0]).toEqual([505, true]);
    const total = 505 * 48 - 3 + 2 * 24;
    expect(spacers()).toEqual([`${total - 2 * 24 - ids().length * 48}px`]);

    // Up from the first row wraps to the last one and scrolls it into view at the bottom.
    fireEvent.keyDown(search(), { key: 'ArrowUp' });
    const last = document.querySelector('.quick-row.current')?.id;
    expect(last).toBe(`quick-${list.rows.at(-1)?.key}`);
    expect(ids().at(-1)).toBe(last);
    expect(results.scrollTop).toBe(total - window.innerHeight);
    expect(ids()).not.toContain('quick-app-app0');
    fireEvent.keyDown(search(), { key: 'ArrowDown' });
    expect(ids()).toContain('quick-app-app0');

    // A row holding the focus stays mounted when the list scrolls away from it.
    const pin = screen.getByRole('button', { name: /^Закрепить Программа 2$/ });
    act(() => pin.focus());
    results.scrollTop = 20000;
    fireEvent.scroll(results);
    expect(ids()).toContain('quick-app-app1');
    expect(document.activeElement).toBe(pin);
    expect(ids()).toContain(`quick-${list.rows[420].key}`);
  });

  it('leaves Enter to an input-method composition and closes on Esc anywhere', async () => {
    await open();
    fireEvent.keyDown(search(), { key: 'Enter', isComposing: true });
    fireEvent.keyDown(search(), { key: 'Enter', keyCode: 229 });
    await flush();
    expect(commands()).toEqual(['launcher_state']);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await flush();
    expect(commands()).toEqual(['launcher_state', 'close_launcher']);
  });

  it('filters by several terms, resets the selection and shows the empty texts', async () => {
    await open();
    fireEvent.keyDown(search(), { key: 'ArrowDown' });
    fireEvent.change(search(), { target: { value: 'design blackmagic' } });
    expect(screen.queryByText('Недавние')).toBeNull();
    fireEvent.change(search(), { target: { value: 'resolve  BLACKMAGIC' } });
    expect(currentId()).toBe('quick-app-davinci_resolve');
    expect(screen.getByText('Запущено · Развернуть')).toBeTruthy();
    fireEvent.change(search(), { target: { value: 'нет такого' } });
    expect(screen.getByText('Совпадений нет')).toBeTruthy();
    bridge.respond('launcher_state', () => ({ apps: [], running: [], projects: [], worksets: [], recents: [] }));
    act(() => bridge.emit('launcher-opened'));
    await flush();
    expect(screen.getByText('Добавьте программу, проект или набор')).toBeTruthy();
  });

  it('keeps the palette open with one line per failed application and reloads its data', async () => {
    await open();
    fireEvent.change(search(), { target: { value: 'монтаж' } });
    fireEvent.keyDown(search(), { key: 'Enter' });
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Photoshop · Укажите существующий EXE-файл.');
    expect(commands()).toEqual(['launcher_state', 'run_workset', 'launcher_state']);
  });

  it('ignores a second run while one is under way, with the rows disabled', async () => {
    await open();
    const held = bridge.hold('activate_application');
    fireEvent.change(search(), { target: { value: 'resolve blackmagic' } });
    fireEvent.keyDown(search(), { key: 'Enter' });
    fireEvent.keyDown(search(), { key: 'Enter' });
    await flush();
    expect(held.calls).toBe(1);
    expect(screen.getByRole('button', { name: /^DaVinci Resolve/ }).hasAttribute('disabled')).toBe(true);
    held.fail('Запуск программы уже выполняется.');
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Запуск программы уже выполняется.');
    expect(screen.getByRole('button', { name: /^DaVinci Resolve/ }).hasAttribute('disabled')).toBe(false);
  });

  it('drops the answer of an older load and the close of a run begun before a reload', async () => {
    const old = bridge.hold('launcher_state');
    await open();
    bridge.respond('launcher_state', () => ({ ...fixture<LauncherState>('launcher_state'), apps: [] }));
    act(() => bridge.emit('launcher-opened'));
    await flush();
    old.release(fixture<LauncherState>('launcher_state'));
    await flush();
    expect(document.querySelector('#quick-app-blender')).toBeNull();

    const run = bridge.hold('select_project');
    fireEvent.change(search(), { target: { value: 'кофе' } });
    fireEvent.click(screen.getByRole('button', { name: 'Только выбрать проект Реклама кофе' }));
    act(() => bridge.emit('launcher-opened'));
    run.release(null);
    await flush();
    expect(commands()).not.toContain('close_launcher');
  });

  it('shows a refused load unchanged and tries again on the next opening', async () => {
    bridge.respond('launcher_state', () => {
      throw 'Хранилище трекера временно недоступно.';
    });
    await open();
    expect(screen.getByRole('alert').textContent).toBe('Хранилище трекера временно недоступно.');
    expect(screen.queryByText('Загрузка…')).toBeNull();
    bridge.respond('launcher_state', () => fixture<LauncherState>('launcher_state'));
    act(() => bridge.emit('launcher-opened', { unexpected: true }));
    await flush();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.querySelector('#quick-app-blender')).not.toBeNull();
  });

  it('toggles a pin and keeps the query', async () => {
    await open();
    fireEvent.change(search(), { target: { value: 'blender' } });
    fireEvent.click(screen.getByRole('button', { name: 'Открепить Blender' }));
    await flush();
    expect(bridge.calls.find((c) => c.cmd === 'pin_application')?.args).toEqual({ id: 'blender', pinned: false });
    expect((search() as HTMLInputElement).value).toBe('blender');
  });
});
