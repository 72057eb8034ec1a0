/**
 * `AppStore`: the main window's one shared state, a mirror of the back end.
 *
 * It holds the dashboard record (`overview`), the library and the catalog categories and
 * keeps them fresh by polling; every page of the main window reads it and changes the back
 * end through `invokeAndRefresh`, so data shown after a change was read after the change.
 * The frame creates one store per page and starts polling when it mounts. The page is
 * single-threaded: no locks; answers of the bridge may arrive in any order, and the store
 * keeps whatever the last completed refresh wrote.
 */
import { errorText, invoke, type Json } from '../bridge/bridge';
import { ask, decodeAnswer, list, type Decoder } from '../bridge/decode';
import { readCategory, readLibraryApplication } from '../components/records';
import { pollWhileVisible } from '../components/visiblePoll';
import type { Category, LibraryApplication, Overview } from './records';
import { placeholderOverview, readOverview } from './records';
import { shareEqual } from './share';
import { StateStore } from './stateStore';

export type Route =
  | 'home'
  | 'library'
  | 'app'
  | 'activity'
  | 'projects'
  | 'worksets'
  | 'statistics'
  | 'achievements'
  | 'software'
  | 'profile'
  | 'settings';

export interface Notice {
  text: string;
  error: boolean;
  /** Time of creation in milliseconds; also tells two equal texts apart. */
  id: number;
}

export interface AppState {
  page: Route;
  routeId: string | null;
  overview: Overview;
  apps: LibraryApplication[];
  categories: Category[];
  connectionError: string;
  notice: Notice | null;
}

export const kPollIntervalMs = 2200;
export const kNoticeMs = 5000;

/** The routes the back end may ask for with the `navigate` event. */
const kEventRoutes: readonly Route[] = ['home', 'library', 'settings', 'activity'];

/** The route of a `navigate` payload, or null for anything else. */
export function navigateRoute(payload: unknown): Route | null {
  return typeof payload === 'string' && (kEventRoutes as readonly string[]).includes(payload)
    ? (payload as Route)
    : null;
}

/** Whether the page has had its first answer (the placeholder's revision is -1). */
export function isLoaded(state: AppState): boolean {
  return state.overview.live.libraryRevision >= 0;
}

const readLibrary = list(readLibraryApplication);
const readCategories = list(readCategory);

export class AppStore extends StateStore<AppState> {
  #inFlight: Promise<void> | null = null;
  #libraryRevisionFetched = -1;
  #noticeTimer: ReturnType<typeof setTimeout> | undefined;

  constructor() {
    super({
      page: 'home',
      routeId: null,
      overview: placeholderOverview(),
      apps: [],
      categories: [],
      connectionError: '',
      notice: null,
    });
  }

  get state(): AppState {
    return this.getState();
  }

  navigate(page: Route, routeId: string | null = null): void {
    if (this.state.page === page && this.state.routeId === routeId) return;
    this.set({ page, routeId });
  }

  notify(text: string, error = false): void {
    clearTimeout(this.#noticeTimer);
    this.set({ notice: { text, error, id: Date.now() } });
    // Each notice gets its own full wait; a newer one restarts it.
    this.#noticeTimer = setTimeout(() => this.clearNotice(), kNoticeMs);
  }

  notifyError(error: unknown): void {
    this.notify(errorText(error), true);
  }

  clearNotice(): void {
    clearTimeout(this.#noticeTimer);
    this.#noticeTimer = undefined;
    if (this.state.notice !== null) this.set({ notice: null });
  }

  /** Settles when the store holds the newest data or the error; never rejects. */
  refresh(): Promise<void> {
    if (this.#inFlight !== null) return this.#inFlight;
    const running = this.#fetch().finally(() => {
      this.#inFlight = null;
    });
    this.#inFlight = running;
    return running;
  }

  async #fetch(): Promise<void> {
    try {
      const overview = await ask('overview', {}, readOverview);
      const revision = overview.live.libraryRevision;
      const { apps, categories } = this.state;
      const [fetchedApps, fetchedCategories] = await Promise.all([
        revision !== this.#libraryRevisionFetched
          ? ask('library', {}, readLibrary)
          : apps,
        categories.length === 0 ? ask('categories', {}, readCategories) : categories,
      ]);
      // Remembered only now, so a failed library call is repeated by the next refresh.
      this.#libraryRevisionFetched = revision;
      const installed = new Set(overview.installedApps);
      const marked = fetchedApps.map((app) =>
        app.installed === installed.has(app.id) ? app : { ...app, installed: !app.installed },
      );
      const previous = this.state;
      this.set({
        overview: shareEqual(previous.overview, overview),
        apps: shareEqual(previous.apps, marked),
        categories: shareEqual(previous.categories, fetchedCategories),
        connectionError: '',
      });
    } catch (error) {
      this.set({ connectionError: errorText(error) });
    }
  }

  /**
   * Calls a command, then refreshes. A failing command rejects with its message before
   * anything is refreshed; the caller shows it.
   */
  invokeAndRefresh(command: string, args?: Record<string, unknown>, successText?: string): Promise<Json>;
  /** The same, with the answer read by its record's decoder once the refresh is done. */
  invokeAndRefresh<T>(command: string, args: Record<string, unknown>, successText: string | undefined, decode: Decoder<T>): Promise<T>;
  async invokeAndRefresh<T>(
    command: string,
    args: Record<string, unknown> = {},
    successText?: string,
    decode?: Decoder<T>,
  ): Promise<T | Json> {
    const result = await invoke(command, args);
    // A refresh already running may have read the data before the change.
    if (this.#inFlight !== null) await this.#inFlight;
    await this.refresh();
    // The change is made even when its answer does not read: the refresh shows it first.
    const read = decode === undefined ? result : decodeAnswer(decode, result);
    if (successText !== undefined) this.notify(successText);
    return read;
  }

  /**
   * Refreshes at once, then every 2200 ms while the document is visible and once more
   * each time it is shown again; no timer runs while it is hidden. Returns the function
   * that stops it.
   */
  startPolling(): () => void {
    void this.refresh();
    return pollWhileVisible(() => void this.refresh(), kPollIntervalMs);
  }

  dispose(): void {
    clearTimeout(this.#noticeTimer);
    this.dropListeners();
  }
}
