/**
 * `HistoryPage`: the recorded sessions newest first, filtered and paged, with the
 * correction and transfer dialogs of each finished row. The page keeps only its filter,
 * paging and dialog state; the rows come from `session_history` and are asked again when
 * the filter or the dashboard's history signal changes. Late answers are dropped.
 */
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { errorText } from '../bridge/bridge';
import { readSessionRows } from '../components/records';
import { ask } from '../bridge/decode';
import { useFirstScreenCount } from '../components/firstScreen';
import { useLatestRequest } from '../components/latestRequest';
import { formatDuration, shortDateTimeFormat } from '../components/formats';
import { AppIcon, EmptyState, NameOptions, PageHeader, Panel } from '../components/widgets';
import { ArrowRightIcon, EditIcon, HistoryIcon } from './appIcons';
import {
  closeReasonLabel,
  isFinished,
  kDefaultHistoryFilter,
  kHistoryPageSize,
  launchSourceLabel,
  periodInvalid,
  sessionFilter,
  type HistoryFilter,
  type Period,
} from './history';
import { historyReloadKey } from './historyKey';
import type { LibraryApplication, SessionRow } from './records';
import { SessionEditDialog } from './SessionEditDialog';
import { useAppState, useAppStore } from './storeContext';
import { TimeTransferDialog } from './TimeTransferDialog';

interface Loaded {
  key: string;
  rows: SessionRow[];
  error: string;
}

/**
 * Rows of `session_history` for a filter key, asked again on each reload signal; nothing is
 * asked while the period is invalid (the panel shows only the period's error then).
 */
function useHistory(key: string, reload: string, invalid: boolean): Loaded | null {
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const begin = useLatestRequest();
  useEffect(() => {
    const current = begin();
    if (invalid) return;
    const keep = (rows: SessionRow[], error: string) => {
      if (current()) setLoaded({ key, rows, error });
    };
    ask('session_history', { filter: JSON.parse(key) }, readSessionRows)
      .then((rows) => keep(rows, ''))
      .catch((error) => keep([], errorText(error)));
  }, [begin, key, reload, invalid]);
  return loaded;
}

type Dialog = { kind: 'edit' | 'transfer'; row: SessionRow } | null;

/** No row of the table is lower than its icon and the cell padding (app.css). */
const kRowHeight = 49;

export function HistoryPage() {
  const { overview, apps, categories } = useAppState();
  const [filter, setFilter] = useState<HistoryFilter>(kDefaultHistoryFilter);
  const [dialog, setDialog] = useState<Dialog>(null);
  const filterBar = useRef<HTMLDivElement>(null);
  const datesBar = useRef<HTMLDivElement>(null);
  const today = new Date();
  const invalid = periodInvalid(filter, today);
  const key = JSON.stringify(sessionFilter(filter, today));
  const loaded = useHistory(key, historyReloadKey(overview), invalid);
  const loading = loaded === null || loaded.key !== key;

  const change = (part: Partial<HistoryFilter>) => setFilter((current) => ({ ...current, ...part, page: 0 }));
  const rows = loading ? [] : loaded.rows;
  const more = rows.length > kHistoryPageSize;
  const showPager = !invalid && (filter.page > 0 || more);

  return (
    <section className="page">
      <PageHeader title="История сессий" description="Запуски, активная работа и время простоя." />
      <div className="filter-bar" ref={filterBar}>
        <Select label="Период" value={filter.period} onChange={(value) => change({ period: value as Period })}>
          <option value="0">Всё время</option>
          <option value="1">Сегодня</option>
          <option value="7">Последние 7 дней</option>
          <option value="30">Последние 30 дней</option>
          <option value="custom">Выбрать даты</option>
        </Select>
        <Select label="Программа" value={filter.appId} onChange={(appId) => change({ appId })}>
          <option value="">Все программы</option>
          {overview.report.totals.map((total) => (
            <option key={total.appId} value={total.appId}>
              {total.name}
            </option>
          ))}
        </Select>
        <Select label="Категория" value={filter.categoryId} onChange={(categoryId) => change({ categoryId })}>
          <option value="">Все категории</option>
          <NameOptions items={categories} />
        </Select>
        <Select
          label="Тип времени"
          value={filter.timing}
          onChange={(value) => change({ timing: value as HistoryFilter['timing'] })}
        >
          <option value="">Любое время</option>
          <option value="active">С активной работой</option>
          <option value="idle">С простоем</option>
        </Select>
        {overview.projects.length > 0 && (
          <Select label="Проект" value={filter.projectId} onChange={(projectId) => change({ projectId })}>
            <option value="">Все проекты</option>
            <NameOptions items={overview.projects} />
          </Select>
        )}
      </div>
      {filter.period === 'custom' && (
        <div className="filter-bar" ref={datesBar}>
          <label className="field">
            <span className="field-label">С </span>
            <input type="date" value={filter.fromDay} onChange={(event) => change({ fromDay: event.target.value })} />
          </label>
          <label className="field">
            <span className="field-label">По </span>
            <input
              type="date"
              value={filter.toDay}
              min={filter.fromDay || undefined}
              onChange={(event) => change({ toDay: event.target.value })}
            />
          </label>
        </div>
      )}
      <Panel className="history-panel">
        {invalid ? (
          <p className="error-text">Конец периода должен быть позже его начала.</p>
        ) : !loading && loaded.error !== '' ? (
          <p className="error-text">{loaded.error}</p>
        ) : loading ? (
          <p className="muted">Загрузка сессий…</p>
        ) : rows.length > 0 ? (
          <HistoryTable
            rows={rows.slice(0, kHistoryPageSize)}
            apps={apps}
            rowsTop={() => (datesBar.current ?? filterBar.current)?.getBoundingClientRect().bottom ?? 0}
            onEdit={(row) => setDialog({ kind: 'edit', row })}
            onTransfer={(row) => setDialog({ kind: 'transfer', row })}
          />
        ) : (
          <EmptyState
            icon={HistoryIcon}
            title="Сессии не найдены"
            description="Откройте отслеживаемую программу или измените фильтры."
          />
        )}
        {showPager && (
          <div className="pager">
            <button
              type="button"
              className="btn subtle"
              disabled={filter.page === 0 || loading}
              onClick={() => setFilter((current) => ({ ...current, page: current.page - 1 }))}
            >
              Назад
            </button>
            <span>Страница {filter.page + 1}</span>
            <button
              type="button"
              className="btn subtle"
              disabled={!more || loading}
              onClick={() => setFilter((current) => ({ ...current, page: current.page + 1 }))}
            >
              Далее
            </button>
          </div>
        )}
      </Panel>
      {dialog?.kind === 'edit' && <SessionEditDialog row={dialog.row} onClose={() => setDialog(null)} />}
      {dialog?.kind === 'transfer' && <TimeTransferDialog row={dialog.row} onClose={() => setDialog(null)} />}
    </section>
  );
}

function Select({
  label,
  value,
  onChange,
  children,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  children: ReactNode;
}) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <select aria-label={label} value={value} onChange={(event) => onChange(event.target.value)}>
        {children}
      </select>
    </label>
  );
}

function HistoryTable({
  rows,
  apps,
  rowsTop,
  onEdit,
  onTransfer,
}: {
  rows: readonly SessionRow[];
  apps: readonly LibraryApplication[];
  /** Where the table can begin in the window at the highest: the filters' bottom. */
  rowsTop: () => number;
  onEdit: (row: SessionRow) => void;
  onTransfer: (row: SessionRow) => void;
}) {
  const store = useAppStore();
  const library = new Map(apps.map((entry) => [entry.id, entry]));
  // A page of 50 rows is about three screens: the first is drawn at once, the rest a frame later.
  const mounted = useFirstScreenCount(rows.length, kRowHeight, rowsTop);
  return (
    <div className="table-scroll">
      <table className="history-table">
        <thead>
          <tr>
            <th scope="col">Программа</th>
            <th scope="col">Начало</th>
            <th scope="col">Открыто</th>
            <th scope="col">Активно</th>
            <th scope="col">Простой</th>
            <th scope="col">Источник</th>
            <th scope="col">Статус</th>
            <th scope="col">
              <span className="sr-only">Правка</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {rows.slice(0, mounted).map((row) => {
            const entry = library.get(row.appId);
            const finished = isFinished(row);
            return (
              <tr key={row.id} className={row.excluded ? 'excluded' : undefined}>
                <td>
                  <div className="history-app">
                    <AppIcon app={entry} categoryId={row.categoryId} />
                    <div className="history-app-text">
                      {entry !== undefined ? (
                        <button type="button" className="inline-link cut" onClick={() => store.navigate('app', entry.id)}>
                          {row.appName}
                        </button>
                      ) : (
                        <strong className="cut">{row.appName}</strong>
                      )}
                      {(row.splitProject || row.projectName !== null) && (
                        <span className="muted small cut">{row.splitProject ? 'Несколько проектов' : row.projectName}</span>
                      )}
                    </div>
                  </div>
                </td>
                {/* In a narrow window the time goes under the day, which stays whole. */}
                <td className="wraps">{shortDateTimeFormat(row.startedAt * 1000).replace(' ', '\u00a0')}</td>
                <td>{formatDuration(row.totalSeconds)}</td>
                <td className="accent-text">{formatDuration(row.activeSeconds)}</td>
                <td>{formatDuration(row.idleSeconds)}</td>
                <td className="wraps">{launchSourceLabel(row.launchSource)}</td>
                <td className="wraps">
                  <StatusCell row={row} />
                </td>
                <td className="row-actions">
                  {finished && !row.excluded && row.totalSeconds > 0 && (
                    <button
                      type="button"
                      className="icon-btn"
                      title="Перенести время"
                      aria-label={`Перенести время · ${row.appName}`}
                      onClick={() => onTransfer(row)}
                    >
                      <ArrowRightIcon size={16} aria-hidden />
                    </button>
                  )}
                  {finished && (
                    <button
                      type="button"
                      className="icon-btn"
                      title="Правка сессии"
                      aria-label={`Правка сессии ${row.appName}`}
                      onClick={() => onEdit(row)}
                    >
                      <EditIcon size={16} aria-hidden />
                    </button>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

function StatusCell({ row }: { row: SessionRow }) {
  if (row.excluded) return <>Исключена</>;
  if (row.editId !== null) return <>Обрезана</>;
  if (row.endedAt === null) {
    return (
      <span className="running-chip">
        <span className="running-dot" aria-hidden />
        Открыта
      </span>
    );
  }
  return <>{closeReasonLabel(row.closeReason)}</>;
}
