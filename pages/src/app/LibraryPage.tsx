/**
 * `LibraryPage`: the user's applications as cards, with a text search, a category filter
 * and three orders; each card starts or brings forward its application.
 */
import { useMemo, useState } from 'react';
import { formatDuration, shortDateTimeFormat } from '../components/formats';
import { AppCover, EmptyState, PageHeader, Panel } from '../components/widgets';
import { ApplicationDialog } from './ApplicationDialog';
import { ExternalIcon, PlusIcon, ScanIcon, SearchIcon, TimeIcon } from './appIcons';
import { LaunchButton, StatusChip } from './LaunchControls';
import { totalsById, visibleApps, type LibrarySort } from './libraryView';
import type { LibraryApplication } from './records';
import { useAppState, useAppStore } from './storeContext';

export function LibraryPage({
  onScan,
  onRepair,
}: {
  onScan: () => void;
  onRepair: (app: LibraryApplication) => void;
}) {
  const store = useAppStore();
  const { apps, categories, overview } = useAppState();
  const [query, setQuery] = useState('');
  const [categoryId, setCategoryId] = useState('');
  const [sort, setSort] = useState<LibrarySort>('name');
  const [adding, setAdding] = useState(false);
  const totals = useMemo(() => totalsById(overview.report.totals), [overview.report.totals]);
  const shown = useMemo(
    () => visibleApps(apps, totals, { query, categoryId, sort }),
    [apps, totals, query, categoryId, sort],
  );
  const categoryName = new Map(categories.map((category) => [category.id, category.name]));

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
          {categories.map((category) => (
            <option key={category.id} value={category.id}>
              {category.name}
            </option>
          ))}
        </select>
        <select aria-label="Сортировка" value={sort} onChange={(event) => setSort(event.target.value as LibrarySort)}>
          <option value="name">По названию</option>
          <option value="hours">По времени</option>
          <option value="recent">По запуску</option>
        </select>
      </div>
      {shown.length === 0 ? (
        <Panel title="">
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
      ) : (
        <div className="card-grid">
          {shown.map((app) => {
            const row = totals.get(app.id);
            const open = () => store.navigate('app', app.id);
            return (
              <article key={app.id} className="app-card">
                <button type="button" className="cover-button" aria-label={`Открыть ${app.name}`} onClick={open}>
                  <AppCover app={app} />
                  <ExternalIcon size={16} className="cover-arrow" aria-hidden />
                </button>
                <div className="app-card-body">
                  <StatusChip app={app} />
                  <button type="button" className="inline-link app-card-name" onClick={open}>
                    {app.name}
                  </button>
                  <span className="muted cut">{categoryName.get(app.categoryId) ?? ''}</span>
                  <span className="muted app-card-time">
                    <TimeIcon size={14} aria-hidden /> {formatDuration(row?.totalSeconds ?? 0)} ·{' '}
                    {row?.lastLaunch ? shortDateTimeFormat(row.lastLaunch * 1000) : 'Ещё не запускалось'}
                  </span>
                  <LaunchButton app={app} onRepair={onRepair} />
                </div>
              </article>
            );
          })}
        </div>
      )}
      {adding && <ApplicationDialog app={null} onClose={() => setAdding(false)} />}
    </section>
  );
}
