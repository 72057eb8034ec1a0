/**
 * `StateStore`: the state-plus-listeners core of the page's small stores (updates,
 * account), in the shape `useSyncExternalStore` reads. Single-threaded page code.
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

  protected set(change: Partial<T>): void {
    this.#state = { ...this.#state, ...change };
    for (const listener of [...this.#listeners]) listener();
  }
}
