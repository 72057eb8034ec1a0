// The profile page over the mock bridge: a new user, a pairing, and hostile site texts.
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { MockBridge } from '../bridge/mock';
import { renderShell } from './renderShell';
import type { AppStore } from './store';
import { dateKey, weekStart } from '../components/formats';
import { kRevokeFailed } from './AccountPoller';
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

  it.each([
    // active seconds this week, weekly goal in hours, bar value: week / (goal × 36) percent
    [18_000, 10, 50],
    [9_000, 4, 62.5],
    [90_000, 20, 100],
  ])('fills the goal bar for %i s against %i h to %i', async (activeSeconds, weeklyGoalHours, value) => {
    const monday = dateKey(weekStart(new Date()));
    const lastWeek = dateKey(new Date(weekStart(new Date()).getTime() - 86_400_000));
    const day = (date: string, seconds: number) => ({ date, appId: 'blender', totalSeconds: seconds, activeSeconds: seconds, idleSeconds: 0 });
    let store: AppStore;
    ({ bridge, store } = renderShell(
      {},
      { overview: overviewWith({ settings: { weeklyGoalHours }, report: { daily: [day(lastWeek, 36_000), day(monday, activeSeconds)] } }) },
    ));
    await openProfile(store);
    expect(screen.getByRole('progressbar', { name: 'Цель этой недели' }).getAttribute('aria-valuenow')).toBe(String(value));
  });

  it('shows a red toast when the site could not be told of a sign-out', async () => {
    ({ bridge } = renderShell({}, { overview: overviewWith() }));
    await screen.findByRole('heading', { name: 'Рабочий стол' });
    await waitFor(() => expect(bridge!.activeSubscriptions('account-revoke-failed')).toBe(1));
    act(() => bridge!.emit('account-revoke-failed', null));
    const toast = screen.getByRole('alert');
    expect(toast.textContent).toContain(kRevokeFailed);
    expect(toast.classList.contains('error')).toBe(true);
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
