/**
 * `ProjectsPage`: the user's projects, active or archived, with the report of the shown
 * project for a period: totals, money and budgets, time per day and application, and the
 * CSV export. The report is keyed by project, period and money terms and asked again when
 * tracked time grows; late answers are dropped. The frame builds the page anew for each
 * route project id. Changes go through the store's `invokeAndRefresh`.
 */
import { useEffect, useState } from 'react';
import { errorText, invoke } from '../bridge/bridge';
import { readProjectReport } from '../components/records';
import { ask } from '../bridge/decode';
import { addDays, dateKey, formatDuration, formatMoney, parseDateKey, ruDate, shortDateFormat, sumTimes, weekStart } from '../components/formats';
import { useLatestRequest } from '../components/latestRequest';
import { EmptyState, NameOptions, PageHeader, Panel, StatCard, TextLink } from '../components/widgets';
import { CalendarIcon, EditIcon, FolderIcon, PlusIcon, ProjectsIcon, TimeIcon, ActivityIcon, PauseIcon } from './appIcons';
import type { ReportSelection } from '../pdf/clientReportPdf';
import { ClientPdfDialog } from './ClientPdfDialog';
import { ConfirmRemoval } from './dialogParts';
import { ProjectDialog } from './ProjectDialog';
import { reportPeriod, shownProject } from './projects';
import type { Project, ProjectReport } from './records';
import { useAppState, useAppStore } from './storeContext';
import { useCommand } from './useCommand';
import { displayPath } from './paths';
import { kWorkspaceFields, WorkspaceDialog } from './WorkspaceDialog';

interface KeptReport {
  key: string;
  report: ProjectReport | null;
  error: string;
}

type View = 'active' | 'archive';

function reportKey(project: Project | null, from: number, to: number): string {
  if (project === null) return '';
  const { hourlyRateMinor, moneyBudgetMinor, timeBudgetMinutes, currency } = project.pricing;
  return JSON.stringify([project.id, from, to, hourlyRateMinor, moneyBudgetMinor, timeBudgetMinutes, currency]);
}

/** `project_report` for the key, asked again on each change of the reload signal. */
function useProjectReport(project: Project | null, from: number, to: number, enabled: boolean, reload: string) {
  const [kept, setKept] = useState<KeptReport | null>(null);
  const begin = useLatestRequest();
  const key = reportKey(project, from, to);
  useEffect(() => {
    const current = begin();
    if (!enabled || key === '') return;
    // The key holds everything the request reads from the project.
    const [id, fromAt, toAt] = JSON.parse(key) as [string, number, number];
    const keep = (report: ProjectReport | null, error: string) => {
      if (current()) setKept({ key, report, error });
    };
    ask('project_report', { id, from: fromAt, to: toAt }, readProjectReport)
      .then((report) => keep(report, ''))
      .catch((error) => keep(null, errorText(error)));
  }, [begin, key, enabled, reload]);
  return kept !== null && kept.key === key ? kept : null;
}

export function ProjectsPage({ routeId }: { routeId: string | null }) {
  const store = useAppStore();
  const { overview } = useAppState();
  const [view, setView] = useState<View>('active');
  const [chosenId, setChosenId] = useState(routeId ?? overview.activeProject ?? '');
  const [fromDay, setFromDay] = useState(() => dateKey(weekStart(new Date())));
  const [toDay, setToDay] = useState(() => dateKey(addDays(weekStart(new Date()), 6)));
  const [projectDialog, setProjectDialog] = useState<Project | 'new' | null>(null);
  const [workspaceOpen, setWorkspaceOpen] = useState(false);
  const [archiveAsk, setArchiveAsk] = useState<{ project: Project; error: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [csvBusy, setCsvBusy] = useState(false);
  const [pdfSelection, setPdfSelection] = useState<ReportSelection | null>(null);

  const listed = overview.projects.filter((project) => (project.archivedAt !== null) === (view === 'archive'));
  const shown = shownProject(listed, chosenId, overview.activeProject);
  const period = reportPeriod(fromDay, toDay);
  const tracked = overview.report.totals.reduce((sum, total) => sum + total.totalSeconds, 0);
  const kept = useProjectReport(shown, period.from, period.to, period.valid, `${overview.live.historyRevision}|${tracked}`);
  const report = kept?.report ?? null;
  const totals = sumTimes(report?.days ?? []);

  const call = async (command: string, args: Record<string, unknown>, notice?: string) => {
    setBusy(true);
    try {
      await store.invokeAndRefresh(command, args, notice);
      return true;
    } catch (error) {
      store.notifyError(error);
      return false;
    } finally {
      setBusy(false);
    }
  };

  const archive = async (project: Project) => {
    setBusy(true);
    try {
      await store.invokeAndRefresh('set_project_archived', { id: project.id, archived: true }, 'Проект перенесён в архив');
      setChosenId(project.id);
      setView('archive');
      setArchiveAsk(null);
    } catch (error) {
      setArchiveAsk({ project, error: errorText(error) });
    } finally {
      setBusy(false);
    }
  };

  const restore = async (project: Project) => {
    if (await call('set_project_archived', { id: project.id, archived: false }, 'Проект возвращён из архива')) {
      setChosenId(project.id);
      setView('active');
    }
  };

  const exportCsv = async (project: Project) => {
    setCsvBusy(true);
    try {
      const path = await invoke('plugin:dialog|save', {
        options: { defaultPath: `cutloom-${fromDay}-${toDay}.csv`, filters: [{ name: 'CSV', extensions: ['csv'] }] },
      });
      if (typeof path === 'string' && path !== '') {
        await store.invokeAndRefresh('export_project', { id: project.id, from: period.from, to: period.to, path }, 'Отчёт сохранён');
      }
    } catch (error) {
      store.notifyError(error);
    } finally {
      setCsvBusy(false);
    }
  };

  const isActive = shown !== null && shown.id === overview.activeProject;

  return (
    <section className="page">
      <PageHeader
        title="Проекты"
        description="Собирайте время из разных редакторов в отчёт по проекту."
        actions={
          <button type="button" className="btn primary" onClick={() => setProjectDialog('new')}>
            <PlusIcon size={16} aria-hidden /> Добавить проект
          </button>
        }
      />
      <div className="button-row" role="group" aria-label="Списки проектов">
        {(['active', 'archive'] as const).map((entry) => (
          <button
            key={entry}
            type="button"
            className={`btn ${view === entry ? 'primary' : 'subtle'}`}
            aria-pressed={view === entry}
            onClick={() => setView(entry)}
          >
            {entry === 'active' ? 'Активные' : 'Архив'}
          </button>
        ))}
      </div>
      {shown === null ? (
        <Panel>
          {view === 'archive' ? (
            <EmptyState icon={ProjectsIcon} title="В архиве пока пусто" />
          ) : (
            <EmptyState
              icon={ProjectsIcon}
              title="Активных проектов пока нет"
              description="Добавьте проект и выберите его активным. Новые сессии будут записываться в его отчёт."
            />
          )}
        </Panel>
      ) : (
        <>
          <div className="filter-bar">
            <select aria-label="Проект для отчёта" value={shown.id} onChange={(event) => setChosenId(event.target.value)}>
              <NameOptions items={listed} />
            </select>
            {view === 'active' ? (
              <>
                <button
                  type="button"
                  className="btn subtle"
                  disabled={busy}
                  onClick={() => void call('select_project', { id: isActive ? null : shown.id })}
                >
                  {isActive ? 'Завершить работу над проектом' : 'Сделать активным'}
                </button>
                <button type="button" className="btn subtle" disabled={busy} onClick={() => setArchiveAsk({ project: shown, error: '' })}>
                  В архив
                </button>
              </>
            ) : (
              <button type="button" className="btn subtle" disabled={busy} onClick={() => void restore(shown)}>
                Вернуть из архива
              </button>
            )}
            <button
              type="button"
              className="icon-btn"
              title="Редактировать проект"
              aria-label="Редактировать проект"
              onClick={() => setProjectDialog(shown)}
            >
              <EditIcon size={16} aria-hidden />
            </button>
            {shown.client !== '' && <span className="muted cut">{shown.client}</span>}
            {shown.dueDate !== null && (
              <span className="with-icon">
                <CalendarIcon size={15} aria-hidden /> Сдача {ruDate(shown.dueDate)}
              </span>
            )}
          </div>
          <WorkspacePanel project={shown} onConfigure={() => setWorkspaceOpen(true)} />
          <div className="filter-bar">
            <CalendarIcon size={16} aria-hidden />
            <label className="with-icon">
              С <input type="date" aria-label="Начало периода" value={fromDay} onChange={(event) => setFromDay(event.target.value)} />
            </label>
            <label className="with-icon">
              По{' '}
              <input
                type="date"
                aria-label="Конец периода"
                value={toDay}
                min={fromDay || undefined}
                onChange={(event) => setToDay(event.target.value)}
              />
            </label>
            <button
              type="button"
              className="btn subtle"
              disabled={!period.valid || report === null || report.days.length === 0 || csvBusy}
              onClick={() => void exportCsv(shown)}
            >
              Экспорт CSV
            </button>
            <button
              type="button"
              className="btn subtle"
              disabled={!period.valid || report === null || csvBusy}
              onClick={() => setPdfSelection({ project: shown, fromDay, toDay, from: period.from, to: period.to })}
            >
              PDF для клиента
            </button>
          </div>
          <div className="stat-grid">
            <StatCard icon={TimeIcon} label="Открыто" value={formatDuration(totals.totalSeconds)} />
            <StatCard icon={ActivityIcon} label="Активно" value={formatDuration(totals.activeSeconds)} colour="teal" />
            <StatCard icon={PauseIcon} label="Простой" value={formatDuration(totals.idleSeconds)} colour="amber" />
          </div>
          <MoneyPanel project={shown} report={report} onConfigure={() => setProjectDialog(shown)} />
          <Panel title="Время по дням и программам">
            {!period.valid ? (
              <p className="error-text">Укажите корректные даты периода.</p>
            ) : kept === null ? (
              <p className="muted">Загрузка отчёта…</p>
            ) : kept.error !== '' ? (
              <p className="error-text">{kept.error}</p>
            ) : report !== null && report.days.length > 0 ? (
              <div className="table-scroll">
                <table className="history-table">
                  <thead>
                    <tr>
                      <th scope="col">Дата</th>
                      <th scope="col">Программа</th>
                      <th scope="col">Открыто</th>
                      <th scope="col">Активно</th>
                      <th scope="col">Простой</th>
                    </tr>
                  </thead>
                  <tbody>
                    {report.days.map((day) => (
                      <tr key={`${day.date}|${day.appId}`}>
                        <td>{shortDateFormat(parseDateKey(day.date) ?? new Date(Number.NaN))}</td>
                        <td className="cut">{day.appName}</td>
                        <td>{formatDuration(day.totalSeconds)}</td>
                        <td className="accent-text">{formatDuration(day.activeSeconds)}</td>
                        <td>{formatDuration(day.idleSeconds)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            ) : (
              <EmptyState icon={CalendarIcon} title="За этот период ещё нет сессий" />
            )}
          </Panel>
        </>
      )}
      {projectDialog !== null && (
        <ProjectDialog
          project={projectDialog === 'new' ? null : projectDialog}
          onSaved={(id) => {
            setChosenId(id);
            if (projectDialog === 'new') setView('active');
            setProjectDialog(null);
          }}
          onClose={() => setProjectDialog(null)}
        />
      )}
      {workspaceOpen && shown !== null && <WorkspaceDialog project={shown} onClose={() => setWorkspaceOpen(false)} />}
      {pdfSelection !== null && <ClientPdfDialog selection={pdfSelection} onClose={() => setPdfSelection(null)} />}
      {archiveAsk !== null && (
        <ConfirmRemoval
          title="Перенести проект в архив?"
          text={`«${archiveAsk.project.name}». ${
            archiveAsk.project.id === overview.activeProject
              ? 'Текущая сессия проекта завершится. История и отчёты будут доступны в архиве.'
              : 'История и отчёты будут доступны в архиве. Проект можно вернуть в любой момент.'
          }`}
          confirmLabel="Перенести в архив"
          busy={busy}
          error={archiveAsk.error}
          onConfirm={() => void archive(archiveAsk.project)}
          onClose={() => setArchiveAsk(null)}
        />
      )}
    </section>
  );
}

const kFolders = [
  { key: 'sourceFolder', folder: 'source', label: 'Исходники' },
  { key: 'exportFolder', folder: 'export', label: 'Экспорт' },
] as const;

function WorkspacePanel({ project, onConfigure }: { project: Project; onConfigure: () => void }) {
  const { busy, error, run } = useCommand();
  const set = kWorkspaceFields.filter(({ key }) => project.workspace[key] !== null);
  return (
    <Panel title="Файлы проекта" action={<TextLink onClick={onConfigure}>Настроить</TextLink>}>
      {set.length === 0 ? (
        <p className="muted">Привяжите файл редактора и папки, которые нужны для этого проекта.</p>
      ) : (
        <dl className="workspace-list">
          {set.map(({ key, label }) => (
            <div key={key}>
              <dt className="field-label">{label}</dt>
              <dd className="mono break">{displayPath(project.workspace[key]!)}</dd>
            </div>
          ))}
        </dl>
      )}
      <div className="button-row">
        {project.archivedAt === null && (
          <button type="button" className="btn primary" disabled={busy} onClick={() => void run('continue_project', { id: project.id })}>
            Продолжить работу
          </button>
        )}
        {kFolders.map(({ key, folder, label }) =>
          project.workspace[key] === null ? null : (
            <button
              key={folder}
              type="button"
              className="btn subtle"
              disabled={busy}
              onClick={() => void run('open_project_folder', { id: project.id, folder })}
            >
              <FolderIcon size={15} aria-hidden /> {label}
            </button>
          ),
        )}
      </div>
      {error !== '' && <p className="error-text">{error}</p>}
    </Panel>
  );
}

function MoneyPanel({
  project,
  report,
  onConfigure,
}: {
  project: Project;
  report: ProjectReport | null;
  onConfigure: () => void;
}) {
  const { hourlyRateMinor, moneyBudgetMinor, timeBudgetMinutes, currency } = project.pricing;
  const money = (minor: number | null | undefined) => (minor === null || minor === undefined ? '—' : formatMoney(minor, currency));
  const time = (seconds: number | null | undefined) => (seconds === null || seconds === undefined ? '—' : formatDuration(seconds));
  const lines: [string, string][] = [];
  if (hourlyRateMinor !== null) {
    lines.push(['Ставка за час', formatMoney(hourlyRateMinor, currency)]);
    lines.push(['Сумма за выбранный период', money(report?.periodAmountMinor)]);
  }
  if (moneyBudgetMinor !== null || timeBudgetMinutes !== null) lines.push(['Осталось по проекту', time(report?.remainingSeconds)]);
  if (moneyBudgetMinor !== null) lines.push(['Остаток бюджета', money(report?.remainingBudgetMinor)]);
  return (
    <Panel title="Ставка и бюджет" action={<TextLink onClick={onConfigure}>Настроить</TextLink>}>
      {hourlyRateMinor === null && timeBudgetMinutes === null ? (
        <p className="muted">Укажите цену часа, денежный бюджет или лимит времени.</p>
      ) : (
        <dl className="money-lines">
          {lines.map(([label, value]) => (
            <div key={label}>
              <dt className="muted">{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      )}
      {report?.overBudget === true && <p className="error-text">Лимит проекта превышен</p>}
    </Panel>
  );
}
