/**
 * `StateStore`: the state-plus-listeners core of the page's stores (the main window's
 * store, updates, account), in the shape `useSyncExternalStore` reads. Single-threaded page code.
 */
type Listener = () => void;

export class StateStore<T extends object> {
  #state: T;
  #listeners = new Set<Listener>();

  constructor(initial: T) {
    this.#state = initial;
  }

  subscribe = (listener: Listener): (() => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };

  getState = (): T => this.#state;

  /** For a store that is done with: no listener hears of later changes. */
  protected dropListeners(): void {
    this.#listeners.clear();
  }

  /**
   * Merges `change` into the state and tells the listeners; a change whose every value
   * is the one held already tells nobody, so a poll that brought nothing new redraws
   * nothing.
   */
  protected set(change: Partial<T>): void {
    const held = this.#state as Record<string, unknown>;
    const same = Object.entries(change).every(([key, value]) => Object.hasOwn(held, key) && Object.is(held[key], value));
    if (same) return;
    this.#state = { ...this.#state, ...change };
    for (const listener of [...this.#listeners]) listener();
  }
}
