/**
 * What the library page shows: the cards left by the search text and the category
 * filter, in one of three orders, and each application's status. Pure; also used by
 * the application page for its status chip.
 */
import type { AppTotals, LibraryApplication } from './records';

export type LibrarySort = 'name' | 'hours' | 'recent';

export interface LibraryFilter {
  query: string;
  categoryId: string;
  sort: LibrarySort;
}

export type AppStatus = 'running' | 'installed' | 'missing';

export const kStatusText: Record<AppStatus, string> = {
  running: 'Запущено',
  installed: 'Установлено',
  missing: 'EXE не найден',
};

export function appStatus(app: LibraryApplication, running: readonly string[]): AppStatus {
  if (running.includes(app.id)) return 'running';
  return app.installed ? 'installed' : 'missing';
}

export function totalsById(totals: readonly AppTotals[]): Map<string, AppTotals> {
  return new Map(totals.map((row) => [row.appId, row]));
}

const kNameOrder = new Intl.Collator(undefined);

/** Whether the search text and the category filter keep an application. */
export function matchesFilter(app: LibraryApplication, filter: Pick<LibraryFilter, 'query' | 'categoryId'>): boolean {
  const query = filter.query.trim().toLowerCase();
  return (
    (filter.categoryId === '' || app.categoryId === filter.categoryId) &&
    `${app.name} ${app.developer}`.toLowerCase().includes(query)
  );
}

export function visibleApps(
  apps: readonly LibraryApplication[],
  totals: ReadonlyMap<string, AppTotals>,
  filter: LibraryFilter,
): LibraryApplication[] {
  const kept = apps.filter((app) => matchesFilter(app, filter));
  // Array.prototype.sort is stable: equal keys keep the back end's name order.
  switch (filter.sort) {
    case 'name':
      return kept.sort((a, b) => kNameOrder.compare(a.name, b.name));
    case 'hours': {
      const seconds = (app: LibraryApplication) => totals.get(app.id)?.totalSeconds ?? 0;
      return kept.sort((a, b) => seconds(b) - seconds(a));
    }
    case 'recent': {
      const launched = (app: LibraryApplication) => totals.get(app.id)?.lastLaunch ?? 0;
      return kept.sort((a, b) => launched(b) - launched(a));
    }
  }
}
