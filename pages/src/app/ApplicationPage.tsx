/**
 * `ApplicationPage`: one library application: its totals, why its time is or is not
 * counted now, its use over 7 or 30 days, its launch parameters and last sessions; from
 * here it is edited, removed or pointed to a new executable.
 */
import { useEffect, useState } from 'react';
import { errorText } from '../bridge/bridge';
import { readSessionRows } from '../components/records';
import { ask } from '../bridge/decode';
import { addDays, dateKey, formatDuration } from '../components/formats';
import { useLatestRequest } from '../components/latestRequest';
import { SessionList } from '../components/SessionList';
import { TimeChart } from '../components/TimeChart';
import { AppCover, ChartLegend, EmptyState, Panel, StatCard } from '../components/widgets';
import { ApplicationDialog } from './ApplicationDialog';
import {
  ActivityIcon,
  AlertIcon,
  BackIcon,
  ClockIcon,
  DeleteIcon,
  EditIcon,
  FocusIcon,
  LayersIcon,
  TimeIcon,
  WrenchIcon,
} from './appIcons';
import { diagnoseTracker } from './diagnosis';
import { historyReloadKey } from './historyKey';
import { LaunchButton, StatusChip } from './LaunchControls';
import { displayPath } from './paths';
import type { LibraryApplication, SessionRow } from './records';
import { ConfirmRemoval, ErrorLine } from './dialogParts';
import { useAppState, useAppStore } from './storeContext';

const two = (value: number) => String(value).padStart(2, '0');

function clockTime(seconds: number): string {
  const date = new Date(seconds * 1000);
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

type History = { rows: SessionRow[] | null; error: string };

function useSessionHistory(appId: string, reloadKey: string): History {
  const [history, setHistory] = useState<History>({ rows: null, error: '' });
  const begin = useLatestRequest();
  useEffect(() => {
    // A replaced request's late answer is dropped.
    const current = begin();
    ask('session_history', { filter: { appId, offset: 0 } }, readSessionRows).then(
      (rows) => current() && setHistory({ rows, error: '' }),
      (error) => current() && setHistory((previous) => ({ rows: previous.rows, error: errorText(error) })),
    );
  }, [begin, appId, reloadKey]);
  return history;
}

export function ApplicationPage({
  appId,
  onRepair,
}: {
  appId: string;
  onRepair: (app: LibraryApplication) => void;
}) {
  const store = useAppStore();
  const { apps } = useAppState();
  const app = apps.find((entry) => entry.id === appId);
  if (app === undefined) {
    return (
      <section className="page">
        <button type="button" className="btn subtle" onClick={() => store.navigate('library')}>
          <BackIcon size={16} aria-hidden /> Библиотека
        </button>
        <EmptyState title="Запись недоступна" />
      </section>
    );
  }
  return <ApplicationView app={app} onRepair={onRepair} />;
}

function ApplicationView({ app, onRepair }: { app: LibraryApplication; onRepair: (app: LibraryApplication) => void }) {
  const store = useAppStore();
  const { overview, categories, apps } = useAppState();
  const [period, setPeriod] = useState(7);
  const [editing, setEditing] = useState(false);
  const [removing, setRemoving] = useState(false);
  const history = useSessionHistory(app.id, historyReloadKey(overview));

  const row = overview.report.totals.find((entry) => entry.appId === app.id);
  const total = row?.totalSeconds ?? 0;
  const count = row?.sessionsCount ?? 0;
  const daily = overview.report.daily.filter((entry) => entry.appId === app.id);
  const periodStart = dateKey(addDays(new Date(), -(period - 1)));
  const periodActive = daily.filter((entry) => entry.date >= periodStart).reduce((sum, entry) => sum + entry.activeSeconds, 0);
  const category = categories.find((entry) => entry.id === app.categoryId);
  const byline = [app.developer, category?.name ?? ''].filter((part) => part !== '').join(' · ');
  const diagnosis = diagnoseTracker(app, overview.settings, overview.live);
  const checkPath = !app.installed || overview.live.rejectedProcesses.includes(app.id);

  const resume = () => store.invokeAndRefresh('toggle_pause').catch((error) => store.notifyError(error));

  return (
    <section className="page application-page">
      <button type="button" className="btn subtle back-link" onClick={() => store.navigate('library')}>
        <BackIcon size={16} aria-hidden /> Библиотека
      </button>
      <div className="app-hero">
        <AppCover app={app} />
        <div className="app-hero-text">
          <StatusChip app={app} running={overview.live.running.includes(app.id)} />
          <h1 className="break">{app.name}</h1>
          {byline !== '' && <p className="muted break">{byline}</p>}
          <div className="button-row">
            <LaunchButton app={app} running={overview.live.running.includes(app.id)} onRepair={onRepair} />
            <button type="button" className="btn subtle" onClick={() => setEditing(true)}>
              <EditIcon size={16} aria-hidden /> Редактировать
            </button>
          </div>
        </div>
      </div>
      <div className="stat-grid">
        <StatCard icon={ClockIcon} label="Всего открыто" value={formatDuration(total)} />
        <StatCard icon={FocusIcon} label="Активное время" value={formatDuration(row?.activeSeconds ?? 0)} colour="teal" />
        <StatCard icon={LayersIcon} label="Сессии" value={String(count)} colour="blue" />
        <StatCard
          icon={TimeIcon}
          label="Средняя сессия"
          value={formatDuration(Math.floor(total / Math.max(count, 1)))}
          colour="amber"
        />
      </div>
      <Panel
        title="Диагностика трекера"
        action={overview.live.observedAt !== null ? <span className="small muted">Замер в {clockTime(overview.live.observedAt)}</span> : undefined}
      >
        <div className="diagnosis">
          {diagnosis.opened ? <ActivityIcon size={18} aria-hidden /> : <AlertIcon size={18} aria-hidden />}
          <div>
            <strong>{diagnosis.title}</strong>
            <p className="muted">{diagnosis.detail}</p>
          </div>
        </div>
        <p className={diagnosis.opened ? 'status-line recording' : 'status-line'}>
          Открытое время · {diagnosis.opened ? 'идёт' : 'остановлено'}
        </p>
        <p className={diagnosis.active ? 'status-line recording' : 'status-line'}>
          Активное время · {diagnosis.active ? 'идёт' : 'остановлено'}
        </p>
        <div className="button-row">
          {diagnosis.next === 'settings' && (
            <button type="button" className="btn subtle" onClick={() => store.navigate('settings')}>
              Настройки трекера
            </button>
          )}
          {diagnosis.next === 'resume' && (
            <button type="button" className="btn subtle" onClick={() => void resume()}>
              Возобновить трекинг
            </button>
          )}
          {diagnosis.next === 'edit' && (
            <button type="button" className="btn subtle" onClick={() => setEditing(true)}>
              Настройки программы
            </button>
          )}
          {checkPath && (
            <button type="button" className="btn subtle" onClick={() => onRepair(app)}>
              <WrenchIcon size={16} aria-hidden /> Проверить путь к EXE
            </button>
          )}
        </div>
      </Panel>
      <div className="two-columns">
        <Panel
          title="Использование"
          action={
            <select aria-label="Период" value={period} onChange={(event) => setPeriod(Number(event.target.value))}>
              <option value={7}>7 дней</option>
              <option value={30}>30 дней</option>
            </select>
          }
        >
          <div className="usage-line">
            <span>{formatDuration(periodActive)} активно</span>
            <ChartLegend />
          </div>
          <TimeChart rows={daily} days={period} />
        </Panel>
        <Panel title="Параметры запуска">
          <dl className="launch-params">
            <dt>Путь к EXE</dt>
            <dd className="mono break">{app.executablePath !== null ? displayPath(app.executablePath) : 'Путь не указан'}</dd>
            <dt>Аргументы</dt>
            <dd className="mono break">
              {app.args.length === 0 ? '—' : app.args.map((arg, index) => <div key={index}>{arg}</div>)}
            </dd>
            <dt>Трекинг</dt>
            <dd>{app.tracking ? 'Включён' : 'Выключен'}</dd>
          </dl>
          <button type="button" className="btn danger-outline" onClick={() => setRemoving(true)}>
            <DeleteIcon size={16} aria-hidden /> Удалить запись
          </button>
        </Panel>
      </div>
      <Panel title="Последние сессии">
        <ErrorLine text={history.error} />
        {history.rows === null ? (
          history.error === '' && <p className="muted">Загрузка…</p>
        ) : (
          <SessionList
            sessions={history.rows.slice(0, 10)}
            applications={apps}
            onOpenApplication={(entry) => store.navigate('app', entry.id)}
          />
        )}
      </Panel>
      {editing && <ApplicationDialog app={app} onClose={() => setEditing(false)} />}
      {removing && <RemovalDialog app={app} onClose={() => setRemoving(false)} />}
    </section>
  );
}

function RemovalDialog({ app, onClose }: { app: LibraryApplication; onClose: () => void }) {
  const store = useAppStore();
  const [busy, setBusy] = useState(false);
  const remove = async () => {
    setBusy(true);
    try {
      await store.invokeAndRefresh('remove_application', { id: app.id }, 'Программа удалена из библиотеки');
      store.navigate('library');
    } catch (error) {
      store.notifyError(error);
      setBusy(false);
    }
  };
  return (
    <ConfirmRemoval
      title="Удалить запись?"
      text={`«${app.name}» исчезнет из библиотеки. Установленная программа и история сессий сохранятся.`}
      confirmLabel="Удалить"
      busy={busy}
      onConfirm={() => void remove()}
      onClose={onClose}
    />
  );
}
