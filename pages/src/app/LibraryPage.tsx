/**
 * `LibraryPage`: the user's applications as cards, with a text search, a category filter
 * and three orders; each card starts or brings forward its application.
 */
import { memo, useDeferredValue, useMemo, useRef, useState } from 'react';
import { formatDuration, shortDateTimeFormat } from '../components/formats';
import { AppCover, EmptyState, NameOptions, PageHeader, Panel } from '../components/widgets';
import { ApplicationDialog } from './ApplicationDialog';
import { ExternalIcon, PlusIcon, ScanIcon, SearchIcon, TimeIcon } from './appIcons';
import { LaunchButton, StatusChip } from './LaunchControls';
import { totalsById, visibleApps, type LibrarySort } from './libraryView';
import { cellOf, mountedIndexes, useLibraryWindow } from './libraryWindow';
import type { LibraryApplication } from './records';
import { useAppState, useAppStore } from './storeContext';

export function LibraryPage({
  onScan,
  onRepair,
}: {
  onScan: () => void;
  onRepair: (app: LibraryApplication) => void;
}) {
  const { apps, categories, overview } = useAppState();
  const [query, setQuery] = useState('');
  const [categoryId, setCategoryId] = useState('');
  const [sort, setSort] = useState<LibrarySort>('name');
  const [adding, setAdding] = useState(false);
  const totals = useMemo(() => totalsById(overview.report.totals), [overview.report.totals]);
  // The field answers each key at once; the cards follow in a render of their own.
  const deferredQuery = useDeferredValue(query);
  const kept = useMemo(
    () => visibleApps(apps, totals, { query: deferredQuery, categoryId, sort }),
    [apps, totals, deferredQuery, categoryId, sort],
  );
  const running = useMemo(() => new Set(overview.live.running), [overview.live.running]);
  const categoryName = useMemo(() => new Map(categories.map((category) => [category.id, category.name])), [categories]);
  const gridRef = useRef<HTMLDivElement>(null);
  const { span, focusedKey, onFocus, onBlur } = useLibraryWindow(gridRef, kept.length);
  const focusedIndex = focusedKey === null ? -1 : kept.findIndex((app) => app.id === focusedKey);
  const shown = mountedIndexes(kept.length, span, focusedIndex);

  return (
    <section className="page">
      <PageHeader
        title="Библиотека"
        description="Приложения, которые вы используете в работе."
        actions={
          <>
            <button type="button" className="btn subtle" onClick={onScan}>
              <ScanIcon size={16} aria-hidden /> Сканировать
            </button>
            <button type="button" className="btn primary" onClick={() => setAdding(true)}>
              <PlusIcon size={16} aria-hidden /> Добавить
            </button>
          </>
        }
      />
      <div className="filter-bar">
        <label className="search">
          <SearchIcon size={16} aria-hidden />
          <input
            type="search"
            placeholder="Поиск по библиотеке"
            aria-label="Поиск по библиотеке"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
        </label>
        <select aria-label="Категория" value={categoryId} onChange={(event) => setCategoryId(event.target.value)}>
          <option value="">Все категории</option>
          <NameOptions items={categories} />
        </select>
        <select aria-label="Сортировка" value={sort} onChange={(event) => setSort(event.target.value as LibrarySort)}>
          <option value="name">По названию</option>
          <option value="hours">По времени</option>
          <option value="recent">По запуску</option>
        </select>
      </div>
      {kept.length === 0 && (
        <Panel>
          {apps.length === 0 ? (
            <EmptyState
              title="Библиотека пока пуста"
              description="Просканируйте установленные редакторы или выберите EXE вручную."
            >
              <button type="button" className="btn primary" onClick={onScan}>
                <ScanIcon size={16} aria-hidden /> Найти программы
              </button>
            </EmptyState>
          ) : (
            <EmptyState title="Совпадений нет" description="Измените запрос или категорию." />
          )}
        </Panel>
      )}
      {kept.length > 0 && (
        <div
          ref={gridRef}
          className="card-grid"
          role="feed"
          style={span === null ? undefined : { gridTemplateRows: `repeat(${Math.ceil(kept.length / span.columns)}, var(--app-card-height))` }}
          onFocus={onFocus}
          onBlur={onBlur}
        >
          {shown.map((index) => (
            <LibraryCard
              key={kept[index].id}
              index={index}
              total={kept.length}
              columns={span?.columns ?? 0}
              app={kept[index]}
              running={running.has(kept[index].id)}
              totalSeconds={totals.get(kept[index].id)?.totalSeconds ?? 0}
              lastLaunch={totals.get(kept[index].id)?.lastLaunch ?? null}
              categoryName={categoryName.get(kept[index].categoryId) ?? ''}
              onRepair={onRepair}
            />
          ))}
        </div>
      )}
      {adding && <ApplicationDialog app={null} onClose={() => setAdding(false)} />}
    </section>
  );
}

const LibraryCard = memo(function LibraryCard({
  index,
  total,
  columns,
  app,
  running,
  totalSeconds,
  lastLaunch,
  categoryName,
  onRepair,
}: {
  /** Place among the cards the search keeps, their number, and the grid's columns (0: flowing). */
  index: number;
  total: number;
  columns: number;
  app: LibraryApplication;
  running: boolean;
  totalSeconds: number;
  lastLaunch: number | null;
  categoryName: string;
  onRepair: (app: LibraryApplication) => void;
}) {
  const store = useAppStore();
  const open = () => store.navigate('app', app.id);
  return (
    <article
      className="app-card"
      data-card-key={app.id}
      aria-posinset={index + 1}
      aria-setsize={total}
      style={columns > 0 ? cellOf(index, columns) : undefined}
    >
      <button type="button" className="cover-button" aria-label={`Открыть ${app.name}`} onClick={open}>
        <AppCover app={app} />
        <ExternalIcon size={16} className="cover-arrow" aria-hidden />
      </button>
      <div className="app-card-body">
        <StatusChip app={app} running={running} />
        <button type="button" className="inline-link app-card-name" onClick={open}>
          {app.name}
        </button>
        <span className="muted cut">{categoryName}</span>
        <span className="muted app-card-time">
          <TimeIcon size={14} aria-hidden />
          <span className="cut">
            {formatDuration(totalSeconds)} · {lastLaunch ? shortDateTimeFormat(lastLaunch * 1000) : 'Ещё не запускалось'}
          </span>
        </span>
        <LaunchButton app={app} running={running} onRepair={onRepair} />
      </div>
    </article>
  );
});
