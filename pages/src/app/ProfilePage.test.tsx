// The profile page over the mock bridge: a new user, a pairing, and hostile site texts.
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { MockBridge } from '../bridge/mock';
import { renderShell } from './renderShell';
import type { AppStore } from './store';
import { overviewWith } from './testing';

let bridge: MockBridge | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

async function openProfile(store: AppStore) {
  await screen.findByRole('heading', { name: 'Рабочий стол' });
  act(() => store.navigate('profile'));
  await screen.findByRole('heading', { name: 'Мой профиль' });
}

describe('profile page', { timeout: 20000 }, () => {
  it('starts a new user at level 1 and shows the pairing code after "Войти через сайт"', async () => {
    let store: AppStore;
    ({ bridge, store } = renderShell(
      { account_begin: () => ({ code: 'QZ7K-M2PD', expiresIn: 599 }), account_open_browser: () => null },
      { overview: overviewWith() },
    ));
    await openProfile(store);
    expect(screen.getByText('100 XP до уровня 2')).toBeTruthy();
    expect(screen.getByText('Уровень 1')).toBeTruthy();
    fireEvent.click(await screen.findByRole('button', { name: 'Войти через сайт' }));
    expect(await screen.findByText('QZ7K-M2PD')).toBeTruthy();
    expect(screen.getByText('Код действует 10 мин. После подтверждения профиль появится автоматически.')).toBeTruthy();
    expect(bridge.calls.find((call) => call.cmd === 'account_open_browser')!.args).toStrictEqual({ profile: false });
  });

  it('draws site texts as text and refuses a foreign avatar and colour words', async () => {
    const profile = {
      username: '<img src=x onerror=alert(1)>',
      avatar: 'https://evil.example/a.png',
      bio: '<b>жирный</b>\n'.repeat(3) + 'я'.repeat(10_000),
      prefix: '<i>pre</i>',
      squadTag: null,
      pro: true,
      verifiedSeller: false,
      nameColor: 'red',
      badges: Array.from({ length: 100 }, (_, i) => ({ key: `b${i}`, title: `<u>${i}</u>`, tier: 'x" onclick="', icon: 'bomb' })),
    };
    let store: AppStore;
    ({ bridge, store } = renderShell(
      {
        account_connection: () => ({ status: 'linked', username: 'x' }),
        account_status: () => ({ status: 'linked', profile }),
      },
      { overview: overviewWith() },
    ));
    await openProfile(store);
    const heading = await screen.findByRole('heading', { name: '@<img src=x onerror=alert(1)>' });
    expect(heading.style.color).toBe('rgb(243, 239, 241)');
    expect(document.querySelector('.account-card img, .account-card b, .account-card i, .account-card u')).toBeNull();
    expect(screen.getByText('<u>99</u>').closest('.badge')!.className).toBe('badge tier-plain');
  });
});
