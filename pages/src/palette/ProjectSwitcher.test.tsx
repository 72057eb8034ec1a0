import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installMockBridge, type MockBridge } from '../bridge/mock';
import type { SwitcherState } from '../components/records';
import { fixture } from '../../tests/mock/fixtures';
import { ProjectSwitcher } from './ProjectSwitcher';

let bridge: MockBridge;
const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const search = () => screen.getByRole('combobox', { name: 'Поиск проекта или набора' });
const commands = () => bridge.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:'));

beforeEach(() => {
  bridge = installMockBridge(
    {
      switcher_state: () => fixture<SwitcherState>('switcher_state'),
      select_project: () => null,
      run_workset: () => fixture('run_workset'),
      close_switcher: () => null,
    },
    { window: 'switcher' },
  );
});
afterEach(() => {
  cleanup();
  bridge.uninstall();
});

describe('the switcher palette', () => {
  it('selects "Без проекта" by keyboard and closes', async () => {
    render(<ProjectSwitcher />);
    await flush();
    expect(document.activeElement).toBe(search());
    expect(screen.getByRole('img', { name: 'Выбран' })).toBeTruthy();
    fireEvent.keyDown(search(), { key: 'ArrowDown' });
    const option = screen.getByRole('option', { selected: true });
    expect(search().getAttribute('aria-activedescendant')).toBe(option.id);
    expect(screen.getAllByRole('option').indexOf(option)).toBe(1);
    fireEvent.change(search(), { target: { value: 'без' } });
    fireEvent.keyDown(search(), { key: 'Enter' });
    await flush();
    expect(bridge.calls.find((c) => c.cmd === 'select_project')?.args).toEqual({ id: null });
    expect(commands().at(-1)).toBe('close_switcher');
  });

  it('keeps a failed workset\u2019s lines across a reopening until the next choice', async () => {
    render(<ProjectSwitcher />);
    await flush();
    fireEvent.change(search(), { target: { value: 'монтаж' } });
    fireEvent.keyDown(search(), { key: 'Enter' });
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Photoshop · Укажите существующий EXE-файл.');
    act(() => bridge.emit('switcher-opened'));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Photoshop · Укажите существующий EXE-файл.');
    expect((search() as HTMLInputElement).value).toBe('');
    bridge.respond('select_project', () => {
      throw 'Проект в архиве. Восстановите его, чтобы начать учёт времени.';
    });
    fireEvent.keyDown(search(), { key: 'ArrowDown' });
    fireEvent.keyDown(search(), { key: 'Enter' });
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Проект в архиве. Восстановите его, чтобы начать учёт времени.');
    expect(commands().filter((c) => c === 'close_switcher')).toEqual([]);
  });

  it('shows a failed load in place of the list and tries again when opened', async () => {
    bridge.respond('switcher_state', () => {
      throw 'Command switcher_state not found';
    });
    render(<ProjectSwitcher />);
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Command switcher_state not found');
    expect(document.querySelector('.switcher-choice')).toBeNull();
    bridge.respond('switcher_state', () => fixture<SwitcherState>('switcher_state'));
    act(() => bridge.emit('switcher-opened'));
    await flush();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.querySelectorAll('.switcher-choice').length).toBe(5);
    fireEvent.change(search(), { target: { value: 'нет такого' } });
    expect(screen.getByText('Совпадений нет')).toBeTruthy();
  });

  it('stops listening and drops late answers once it goes away', async () => {
    const held = bridge.hold('switcher_state');
    const view = render(<ProjectSwitcher />);
    await flush();
    expect(bridge.activeSubscriptions('switcher-opened')).toBe(1);
    view.unmount();
    await flush();
    held.release(fixture<SwitcherState>('switcher_state'));
    await flush();
    expect(bridge.activeSubscriptions('switcher-opened')).toBe(0);
  });
});
