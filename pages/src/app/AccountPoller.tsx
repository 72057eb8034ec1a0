/**
 * `AccountPoller`: draws nothing; the frame mounts it once so the account stays current
 * while any section is shown. Refreshes at start, every 300 s, on visibility, focus and
 * "online" (spaced 30 s, or 3 s after an error), retries 3 s doubling to 60 s while the
 * account cannot be read, and asks every 3 s while a pairing code waits. Also the context
 * through which pages read the page's one `AccountStore`.
 */
import { createContext, useContext, useEffect, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { listen } from '../bridge/bridge';
import { pollWhileVisible } from '../components/visiblePoll';
import {
  kPendingEveryMs,
  kPollEveryMs,
  mayRefresh,
  needsRetry,
  nextRetryDelay,
  type AccountState,
  type AccountStore,
} from './accountStore';
import { useAppStore } from './storeContext';

const AccountContext = createContext<AccountStore | null>(null);

export function AccountProvider({ store, children }: { store: AccountStore; children: ReactNode }) {
  return <AccountContext.Provider value={store}>{children}</AccountContext.Provider>;
}

export function useAccount(): [AccountStore, AccountState] {
  const store = useContext(AccountContext);
  if (store === null) throw new Error('account outside the main window');
  return [store, useSyncExternalStore(store.subscribe, store.getState)];
}

export const kRevokeFailed = 'Вход завершён на этом ПК. Приложение повторит отключение на сайте автоматически.';

export function AccountPoller() {
  const app = useAppStore();
  const [account, state] = useAccount();
  const last = useRef(0);

  useEffect(() => {
    last.current = Date.now();
    void account.refresh();
    const wake = () => {
      if (document.visibilityState === 'hidden') return;
      if (!mayRefresh(Date.now(), last.current, account.getState().error !== '')) return;
      last.current = Date.now();
      void account.refresh();
    };
    const online = () => void account.refresh();
    const stopPolling = pollWhileVisible(wake, kPollEveryMs);
    window.addEventListener('focus', wake);
    window.addEventListener('online', online);
    let mounted = true;
    const stop = listen('account-revoke-failed', () => {
      if (mounted) app.notify(kRevokeFailed, true);
    }).catch(() => null);
    return () => {
      mounted = false;
      stopPolling();
      window.removeEventListener('focus', wake);
      window.removeEventListener('online', online);
      void stop.then((unlisten) => unlisten?.().catch(() => {}));
    };
  }, [account, app]);

  const retrying = needsRetry(state);
  useEffect(() => {
    if (!retrying) return;
    let delay = nextRetryDelay(null);
    let timer: ReturnType<typeof setTimeout>;
    const schedule = () => {
      timer = setTimeout(() => {
        if (!account.getState().refreshing) void account.refresh();
        delay = nextRetryDelay(delay);
        schedule();
      }, delay);
    };
    schedule();
    return () => clearTimeout(timer);
  }, [retrying, account]);

  const pending = state.code !== null;
  useEffect(() => {
    if (!pending) return;
    const timer = setInterval(() => void account.refresh(), kPendingEveryMs);
    return () => clearInterval(timer);
  }, [pending, account]);

  return null;
}
