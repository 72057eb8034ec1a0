import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installMockBridge, type MockBridge } from '../bridge/mock';
import { AppStore, isLoaded, kNoticeMs, kPollIntervalMs, navigateRoute } from './store';
import { app, held, overviewWith, settle } from './testing';
import type { Overview } from './records';
import { setVisibility } from '../components/visibilityTesting';

const kCategories = [{ id: 'other', name: 'Другое', color: '#9ba6bc' }];

let bridge: MockBridge;
let store: AppStore;

function commands(): string[] {
  return bridge.calls.map((call) => call.cmd);
}

beforeEach(() => {
  vi.useFakeTimers();
  setVisibility('visible');
  bridge = installMockBridge({
    overview: () => overviewWith({ installedApps: ['a'] }),
    library: () => [app('a')],
    categories: () => kCategories,
  });
  store = new AppStore();
});

afterEach(() => {
  store.dispose();
  bridge.uninstall();
  vi.useRealTimers();
});

describe('refresh', () => {
  it('fetches the library and categories at first, then only the overview while nothing moved', async () => {
    expect(isLoaded(store.state)).toBe(false);
    await store.refresh();
    expect(commands().sort()).toEqual(['categories', 'library', 'overview']);
    expect(isLoaded(store.state)).toBe(true);
    const before = store.state;
    bridge.calls.length = 0;
    await store.refresh();
    expect(commands()).toEqual(['overview']);
    // An equal answer keeps every reference, so nothing is drawn again.
    expect(store.state.overview).toBe(before.overview);
    expect(store.state.apps).toBe(before.apps);
  });

  it('makes one overview call for two refreshes at once', async () => {
    const answer = held<Overview>();
    bridge.respond('overview', () => answer.promise);
    const first = store.refresh();
    const second = store.refresh();
    expect(second).toBe(first);
    answer.resolve(overviewWith());
    await Promise.all([first, second]);
    expect(commands().filter((c) => c === 'overview')).toHaveLength(1);
  });

  it('fetches the library again only when its revision moved', async () => {
    await store.refresh();
    bridge.respond('overview', () => overviewWith({ live: { libraryRevision: 3 }, installedApps: ['a', 'b'] }));
    bridge.respond('library', () => [app('a'), app('b')]);
    bridge.calls.length = 0;
    await store.refresh();
    expect(commands().sort()).toEqual(['library', 'overview']);
    expect(store.state.apps.map((a) => a.id)).toEqual(['a', 'b']);
  });

  it('retries a failed library call at the next refresh and keeps the last data', async () => {
    await store.refresh();
    const shown = store.state.apps;
    bridge.respond('overview', () => overviewWith({ live: { libraryRevision: 4 } }));
    bridge.respond('library', () => {
      throw 'Хранилище трекера временно недоступно.';
    });
    await store.refresh();
    expect(store.state.connectionError).toBe('Хранилище трекера временно недоступно.');
    expect(store.state.apps).toBe(shown);
    expect(store.state.overview.live.libraryRevision).toBe(0);

    bridge.respond('library', () => [app('c')]);
    bridge.calls.length = 0;
    await store.refresh();
    expect(commands().sort()).toEqual(['library', 'overview']);
    expect(store.state.apps.map((a) => a.id)).toEqual(['c']);
    expect(store.state.connectionError).toBe('');
  });

  it('asks for the categories until the list is not empty', async () => {
    bridge.respond('categories', () => []);
    await store.refresh();
    bridge.respond('categories', () => kCategories);
    bridge.calls.length = 0;
    await store.refresh();
    expect(commands()).toContain('categories');
    bridge.calls.length = 0;
    await store.refresh();
    expect(commands()).toEqual(['overview']);
  });

  it('marks installation from installedApps without asking the library', async () => {
    await store.refresh();
    expect(store.state.apps[0].installed).toBe(true);
    bridge.respond('overview', () => overviewWith({ installedApps: [] }));
    bridge.calls.length = 0;
    await store.refresh();
    expect(commands()).toEqual(['overview']);
    expect(store.state.apps[0].installed).toBe(false);
  });

  it('keeps the last good data on a failed overview and clears the error on success', async () => {
    await store.refresh();
    const overview = store.state.overview;
    bridge.respond('overview', () => {
      throw 'Command overview not found';
    });
    await store.refresh();
    expect(store.state.connectionError).toBe('Command overview not found');
    expect(store.state.overview).toBe(overview);
    bridge.respond('overview', () => overviewWith());
    await store.refresh();
    expect(store.state.connectionError).toBe('');
  });

  it('refuses an answer without the fields the pages read', async () => {
    bridge.respond('overview', () => ({ live: null }));
    await store.refresh();
    expect(store.state.connectionError).not.toBe('');
    expect(isLoaded(store.state)).toBe(false);
  });
});

describe('invokeAndRefresh', () => {
  it('waits for a refresh in flight, then refreshes once more', async () => {
    await store.refresh();
    const first = held<Overview>();
    bridge.respond('overview', () => first.promise);
    bridge.respond('toggle_pause', () => null);
    void store.refresh();
    bridge.calls.length = 0;
    const call = store.invokeAndRefresh('toggle_pause', {}, 'Готово');
    await settle();
    expect(commands()).toEqual(['toggle_pause']);
    bridge.respond('overview', () => overviewWith({ settings: { paused: true } }));
    first.resolve(overviewWith());
    await call;
    expect(commands()).toEqual(['toggle_pause', 'overview']);
    expect(store.state.overview.settings.paused).toBe(true);
    expect(store.state.notice).toMatchObject({ text: 'Готово', error: false });
  });

  it('rejects with the message and refreshes nothing when the command fails', async () => {
    await store.refresh();
    bridge.respond('pause_for', () => {
      throw 'Выберите паузу на 15, 30 или 60 минут.';
    });
    bridge.calls.length = 0;
    await expect(store.invokeAndRefresh('pause_for', { minutes: 5 }, 'Готово')).rejects.toBe(
      'Выберите паузу на 15, 30 или 60 минут.',
    );
    expect(commands()).toEqual(['pause_for']);
    expect(store.state.notice).toBeNull();
  });

  it("answers the command's result", async () => {
    bridge.respond('activate_application', () => 'started');
    await expect(store.invokeAndRefresh('activate_application', { id: 'a' })).resolves.toBe('started');
  });
});

describe('polling', () => {
  it('polls every 2200 ms, none while hidden, and once more when shown', async () => {
    const stop = store.startPolling();
    await settle();
    bridge.calls.length = 0;
    await vi.advanceTimersByTimeAsync(kPollIntervalMs);
    expect(commands()).toEqual(['overview']);

    setVisibility('hidden');
    bridge.calls.length = 0;
    await vi.advanceTimersByTimeAsync(kPollIntervalMs * 5);
    expect(commands()).toEqual([]);

    setVisibility('visible');
    await settle();
    expect(commands()).toEqual(['overview']);

    stop();
    bridge.calls.length = 0;
    await vi.advanceTimersByTimeAsync(kPollIntervalMs * 3);
    expect(commands()).toEqual([]);
  });

  it('tells no listener of a refresh that brought nothing new, and tells of one that did', async () => {
    await store.refresh();
    const heard = vi.fn();
    store.subscribe(heard);
    await store.refresh();
    expect(heard).not.toHaveBeenCalled();
    bridge.respond('overview', () => overviewWith({ installedApps: ['a'], live: { currentSeconds: 7 } }));
    await store.refresh();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.state.overview.live.currentSeconds).toBe(7);
  });

  it('keeps polling after a failure before the first answer', async () => {
    bridge.respond('overview', () => {
      throw 'Command overview not found';
    });
    const stop = store.startPolling();
    await settle();
    expect(store.state.connectionError).toBe('Command overview not found');
    bridge.respond('overview', () => overviewWith());
    await vi.advanceTimersByTimeAsync(kPollIntervalMs);
    expect(isLoaded(store.state)).toBe(true);
    expect(store.state.connectionError).toBe('');
    stop();
  });
});

describe('notice', () => {
  it('is replaced by a newer one that stays its own 5000 ms', () => {
    store.notify('Первое');
    vi.advanceTimersByTime(3000);
    store.notify('Второе', true);
    vi.advanceTimersByTime(kNoticeMs - 1);
    expect(store.state.notice).toMatchObject({ text: 'Второе', error: true });
    vi.advanceTimersByTime(1);
    expect(store.state.notice).toBeNull();
  });
});

describe('navigation', () => {
  it('takes the four routes of the navigate event and ignores anything else', () => {
    const cases: [unknown, string | null][] = [
      ['home', 'home'],
      ['library', 'library'],
      ['settings', 'settings'],
      ['activity', 'activity'],
      ['projects', null],
      ['statistics', null],
      [{ route: 'home' }, null],
      [null, null],
    ];
    for (const [payload, route] of cases) expect(navigateRoute(payload)).toBe(route);
  });

  it('forgets the item id of a route that gives none', () => {
    store.navigate('app', 'blender');
    store.navigate('library');
    expect(store.state).toMatchObject({ page: 'library', routeId: null });
  });
});
