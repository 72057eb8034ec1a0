/**
 * The main window's store for React components: the frame provides its one `AppStore`,
 * pages read its state with `useAppState` (redrawn after every change) or a part of it
 * with `useAppSelector` (redrawn when that part changed) and call its operations through
 * `useAppStore`. Single-threaded page code; no locks.
 */
import { createContext, useContext, useSyncExternalStore, type ReactNode } from 'react';
import type { AppState, AppStore } from './store';

const StoreContext = createContext<AppStore | null>(null);

export function StoreProvider({ store, children }: { store: AppStore; children: ReactNode }) {
  return <StoreContext.Provider value={store}>{children}</StoreContext.Provider>;
}

export function useAppStore(): AppStore {
  const store = useContext(StoreContext);
  if (store === null) throw new Error('useAppStore outside the main window');
  return store;
}

export function useAppState(): AppState {
  const store = useAppStore();
  return useSyncExternalStore(store.subscribe, store.getState);
}

/**
 * One part of the state: the component is drawn again only when `select` gives another
 * value (by `Object.is`), not at every poll. `select` returns a part of the state or a
 * plain value, never an object it makes.
 */
export function useAppSelector<T>(select: (state: AppState) => T): T {
  const store = useAppStore();
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}
