// The software page over the mock bridge: its texts, the download button and the
// screenshots that open enlarged, all reached by keyboard.
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { MockBridge } from '../bridge/mock';
import { renderShell } from './renderShell';
import type { AppStore } from './store';

let bridge: MockBridge | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

async function openSoftware(answers: Parameters<typeof renderShell>[0] = {}) {
  let store: AppStore;
  ({ bridge, store } = renderShell(answers));
  await screen.findByRole('heading', { name: 'Рабочий стол' });
  act(() => store.navigate('software', null));
  await screen.findByRole('heading', { name: 'Программы и скрипты', level: 1 });
}

/** Focuses the control and presses Enter on it, as a keyboard user would. */
function pressEnter(element: HTMLElement) {
  element.focus();
  expect(document.activeElement).toBe(element);
  fireEvent.keyDown(element, { key: 'Enter' });
  fireEvent.click(element);
}

describe('software page', { timeout: 20000 }, () => {
  it('presents the tool with its texts and the three screenshots in order', async () => {
    await openSoftware();
    const title = document.getElementById('slopeforge-title');
    expect(title?.textContent).toBe('Cutloom Slopeforge 2.0');
    expect(screen.getByRole('region', { name: 'Cutloom Slopeforge 2.0' })).toBeTruthy();
    expect(screen.getByText('Adobe After Effects')).toBeTruthy();
    expect(
      screen.getByText('Настраивайте кривые анимации, сохраняйте пресеты и меняйте компоновку панели под себя.'),
    ).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Скачать в браузере' })).toBeTruthy();
    const list = screen.getByRole('list', { name: 'Скриншоты Cutloom Slopeforge' });
    const items = within(list).getAllByRole('listitem');
    expect(items.map((item) => within(item).getByRole('button').getAttribute('aria-label'))).toEqual([
      'Открыть скриншот «Редактор кривых»',
      'Открыть скриншот «Оформление»',
      'Открыть скриншот «Компоновка»',
    ]);
    expect(
      items.map((item) => {
        const image = item.querySelector('img');
        return [image?.getAttribute('alt'), image?.getAttribute('width'), image?.getAttribute('height')];
      }),
    ).toEqual([
      ['', '430', '942'],
      ['', '433', '940'],
      ['', '427', '938'],
    ]);
  });

  it('starts one call per press and shows each failure as a new notice', async () => {
    let calls = 0;
    await openSoftware({
      open_slopeforge_download: () => {
        calls += 1;
        if (calls < 3) throw 'Windows не удалось открыть браузер.';
        return null;
      },
    });
    const button = screen.getByRole('button', { name: 'Скачать в браузере' });
    pressEnter(button);
    expect((await screen.findByRole('alert')).textContent).toContain('Windows не удалось открыть браузер.');
    expect(button.hasAttribute('disabled')).toBe(false);
    pressEnter(button);
    pressEnter(button);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(calls).toBe(3);
    expect(screen.getAllByRole('alert')).toHaveLength(1);
  });

  it('enlarges a screenshot and clears the selection on Escape or the close button', async () => {
    await openSoftware();
    for (const [title, close] of [
      ['Оформление', 'escape'],
      ['Компоновка', 'button'],
      ['Оформление', 'escape'],
    ] as const) {
      pressEnter(screen.getByRole('button', { name: `Открыть скриншот «${title}»` }));
      const dialog = document.querySelector('dialog');
      expect(dialog).not.toBeNull();
      expect(within(dialog!).getByRole('heading', { name: title })).toBeTruthy();
      expect(within(dialog!).getByRole('img', { name: title })).toBeTruthy();
      if (close === 'escape') fireEvent.keyDown(dialog!, { key: 'Escape' });
      else fireEvent.click(within(dialog!).getByRole('button', { name: /Закрыть/ }));
      expect(document.querySelector('dialog')).toBeNull();
    }
  });
});
