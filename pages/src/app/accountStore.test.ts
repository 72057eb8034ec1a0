// The account store over the mock bridge, and the poller's spacing and backoff as tables.
import { afterEach, describe, expect, it } from 'vitest';
import { installMockBridge, type MockBridge } from '../bridge/mock';
import { AccountStore, mayRefresh, nextRetryDelay } from './accountStore';
import { held, settle } from './testing';

let bridge: MockBridge | undefined;
afterEach(() => bridge?.uninstall());

const kProfile = { username: 'montage', pro: true, badges: [] };

describe('AccountStore', () => {
  it('reads a pending pairing, then the linked profile', async () => {
    let confirmed = false;
    bridge = installMockBridge({
      account_connection: () => ({ status: 'pending', code: { code: 'ABCD-1234', expiresIn: 600 } }),
      account_status: () => (confirmed ? { status: 'linked', profile: kProfile } : { status: 'pending' }),
    });
    const account = new AccountStore();
    await account.refresh();
    expect(account.getState()).toMatchObject({ connection: 'signedOut', code: { code: 'ABCD-1234' }, refreshing: false });
    confirmed = true;
    await account.refresh();
    expect(account.getState()).toMatchObject({ connection: 'linked', username: 'montage', code: null, error: '' });
  });

  it.each([
    ['an expired code', true, 'Код больше недействителен. Получите новый код.'],
    ['a link the site dropped', false, 'Подключение завершилось. Войдите снова.'],
  ])('says when the site signs out %s', async (_name, pending, text) => {
    bridge = installMockBridge({
      account_connection: () =>
        pending ? { status: 'pending', code: { code: 'X', expiresIn: 60 } } : { status: 'linked', username: 'montage' },
      account_status: () => ({ status: 'signedOut' }),
    });
    const account = new AccountStore();
    await account.refresh();
    expect(account.getState()).toMatchObject({ connection: 'signedOut', username: null, code: null, error: text });
  });

  it('turns a failed first check into unavailable, and drops a refresh that a sign-out overtook', async () => {
    const status = held<unknown>();
    let fail = true;
    bridge = installMockBridge({
      account_connection: () => {
        if (fail) throw 'Диспетчер учётных данных недоступен.';
        return { status: 'linked', username: 'montage' };
      },
      account_status: () => status.promise,
      account_sign_out: () => null,
    });
    const account = new AccountStore();
    await account.refresh();
    expect(account.getState()).toMatchObject({ connection: 'unavailable', error: 'Диспетчер учётных данных недоступен.' });
    fail = false;
    const refreshing = account.refresh();
    await settle();
    await account.signOut();
    status.resolve({ status: 'linked', profile: kProfile });
    await refreshing;
    expect(account.getState()).toMatchObject({ connection: 'signedOut', username: null, profile: null, refreshing: false });
  });
});

describe('AccountStore failures', () => {
  it.each([
    // how the store stood before, what the failed refresh leaves
    ['linked', { status: 'linked', username: 'montage' }, 'linked'],
    ['signedOut with a code', { status: 'pending', code: { code: 'ABCD-1234', expiresIn: 600 } }, 'signedOut'],
  ] as const)('keeps a %s connection when the status check fails', async (_name, first, kept) => {
    let fail = false;
    bridge = installMockBridge({
      account_connection: () => first,
      account_status: () => {
        if (fail) throw 'Сайт не отвечает.';
        return first.status === 'linked' ? { status: 'linked', profile: kProfile } : { status: 'pending' };
      },
    });
    const account = new AccountStore();
    await account.refresh();
    fail = true;
    await account.refresh();
    expect(account.getState()).toMatchObject({ connection: kept, error: 'Сайт не отвечает.', refreshing: false });
  });
});

describe('AccountPoller schedule', () => {
  it.each([
    [29_999, false, false],
    [30_000, false, true],
    [2_999, true, false],
    [3_000, true, true],
  ])('%i ms after the last refresh (error %s) may refresh: %s', (elapsed, hasError, allowed) => {
    expect(mayRefresh(1_000_000 + elapsed, 1_000_000, hasError)).toBe(allowed);
  });

  it('backs off 3, 6, 12, 24, 48, 60, 60 s', () => {
    const delays: number[] = [];
    let delay: number | null = null;
    for (let i = 0; i < 7; i += 1) delays.push((delay = nextRetryDelay(delay)));
    expect(delays).toStrictEqual([3000, 6000, 12000, 24000, 48000, 60000, 60000]);
  });
});
