/**
 * `HomePage`: the dashboard. What the tracker does now, the pause controls, four totals,
 * the nearest deadlines, the last seven days, the latest sessions, active time by
 * category and the weekly goal, all computed from the store at each drawing.
 */
import { memo, useMemo, useRef, useState } from 'react';
import {
  dateKey,
  formatDuration,
  sumTimes,
  type TimeTotals,
  timeOfDayFormat,
  weekdayDateFormat,
  weekStart,
} from '../components/formats';
import { SessionList } from '../components/SessionList';
import { TimeChart } from '../components/TimeChart';
import {
  ChartLegend,
  EmptyState,
  PageHeader,
  Panel,
  ProgressBar,
  StatCard,
  TextLink,
} from '../components/widgets';
import {
  AchievementsIcon,
  ActivityIcon,
  ArrowRightIcon,
  CalendarIcon,
  ChevronIcon,
  ClockIcon,
  FocusIcon,
  MonitorIcon,
  PauseIcon,
  PlayIcon,
  ScanIcon,
  TargetIcon,
  TimeIcon,
} from './appIcons';
import { achievementById } from './achievementCatalog';
import { categoryRanking } from './categoryRanking';
import { budgetLine, deadlineLabel } from './deadlines';
import type { Category, LibraryApplication, LiveStatus, Overview } from './records';
import { RankingList, share } from './RankingList';
import { useAppSelector, useAppState, useAppStore } from './storeContext';

export function activityLine(live: LiveStatus): string {
  if (live.foregroundName !== null && live.foregroundName !== '') return live.foregroundName;
  if (live.running.length > 0) return `Открыто программ: ${live.running.length}`;
  return 'Нет активного редактора';
}

function capitalised(text: string): string {
  return text.length === 0 ? text : text[0].toLocaleUpperCase('ru-RU') + text.slice(1);
}

export function PauseControls() {
  const store = useAppStore();
  const settings = useAppSelector((state) => state.overview.settings);
  const [busy, setBusy] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const toggle = useRef<HTMLButtonElement>(null);

  const call = (command: string, args: Record<string, unknown> = {}) => {
    setMenuOpen(false);
    setBusy(true);
    store
      .invokeAndRefresh(command, args)
      .catch((error) => store.notifyError(error))
      .finally(() => setBusy(false));
  };

  return (
    <div className="pause-controls">
      <button type="button" className="btn subtle" disabled={!settings.tracking || busy} onClick={() => call('toggle_pause')}>
        {settings.paused ? <PlayIcon size={16} aria-hidden /> : <PauseIcon size={16} aria-hidden />}
        {settings.paused ? 'Возобновить' : 'Пауза трекинга'}
      </button>
      {settings.tracking && (
        <div
          className="pause-menu-anchor"
          onBlur={(event) => {
            if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setMenuOpen(false);
          }}
          onKeyDown={(event) => {
            if (event.key === 'Escape' && menuOpen) {
              event.preventDefault();
              setMenuOpen(false);
              toggle.current?.focus();
            }
          }}
        >
          <button
            ref={toggle}
            type="button"
            className="btn subtle icon-only"
            aria-label="Пауза на время"
            title="Пауза на время"
            aria-expanded={menuOpen}
            onClick={() => setMenuOpen(!menuOpen)}
          >
            <ChevronIcon size={16} aria-hidden />
          </button>
          {menuOpen && (
            // A plain group of buttons behind a disclosure button: Tab walks it, Esc closes it.
            <div className="pause-menu">
              {settings.pauseUntil !== null && (
                <span className="pause-until">
                  <TimeIcon size={14} aria-hidden /> До {timeOfDayFormat(settings.pauseUntil * 1000)}
                </span>
              )}
              {[15, 30, 60].map((minutes) => (
                <button
                  key={minutes}
                  type="button"
                  className="btn subtle"
                  disabled={busy}
                  onClick={() => call('pause_for', { minutes })}
                >
                  На {minutes} мин
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

export function HomePage({ onScan }: { onScan: () => void }) {
  const store = useAppStore();
  const { overview, apps, categories } = useAppState();
  const { live, settings, report, deadlines } = overview;
  const today = new Date();
  const todayKey = dateKey(today);
  // The live status changes at every poll, the report only with new work: its sums are
  // not worked out again for a poll that brought nothing new.
  const allTime = useMemo(() => sumTimes(report.totals), [report.totals]);
  const todaySums = useMemo(
    () => sumTimes(report.daily.filter((row) => row.date === todayKey)),
    [report.daily, todayKey],
  );
  const line = activityLine(live);
  const inFront = live.foregroundName !== null && live.foregroundName !== '';
  const hasApps = apps.length > 0;

  return (
    <section className="page home-page">
      <PageHeader
        title="Рабочий стол"
        description={
          <span className="with-icon">
            <CalendarIcon size={14} aria-hidden /> {capitalised(weekdayDateFormat(today))}
          </span>
        }
        actions={<PauseControls />}
      />
      <div className="hero">
        <div className="hero-text">
          <h2 className="hero-title break">
            {inFront ? line : hasApps ? 'Творческие приложения' : 'Добавьте рабочие инструменты'}
          </h2>
          <p className="muted break">
            {inFront
              ? `${live.idle ? 'Простой' : 'Текущая сессия'} · ${formatDuration(live.currentSeconds)}`
              : hasApps
                ? line
                : 'Найдите редакторы Windows и соберите свою библиотеку.'}
          </p>
          {hasApps ? (
            <button type="button" className="btn primary" onClick={() => store.navigate('library')}>
              Открыть библиотеку <ArrowRightIcon size={16} aria-hidden />
            </button>
          ) : (
            <button type="button" className="btn primary" onClick={onScan}>
              <ScanIcon size={16} aria-hidden /> Найти программы <ArrowRightIcon size={16} aria-hidden />
            </button>
          )}
        </div>
      </div>
      <div className="stat-grid">
        <StatCard icon={ClockIcon} label="Открыто за всё время" value={formatDuration(allTime.totalSeconds)} note="Все отслеживаемые программы" />
        <StatCard icon={FocusIcon} label="Активно за всё время" value={formatDuration(allTime.activeSeconds)} note="Работа в активном окне" colour="teal" />
        <StatCard
          icon={ActivityIcon}
          label="Активно сегодня"
          value={formatDuration(todaySums.activeSeconds)}
          note={`${formatDuration(todaySums.totalSeconds)} открытого времени`}
          colour="blue"
        />
        <StatCard icon={MonitorIcon} label="Текущая сессия" value={formatDuration(live.currentSeconds)} note={line} colour="amber" />
      </div>
      <HomePanels
        report={report}
        deadlines={deadlines}
        settings={settings}
        apps={apps}
        categories={categories}
        allTime={allTime}
        todayKey={todayKey}
      />
    </section>
  );
}

interface HomePanelsProps {
  report: Overview['report'];
  deadlines: Overview['deadlines'];
  settings: Overview['settings'];
  apps: LibraryApplication[];
  categories: Category[];
  allTime: TimeTotals;
  /** Today's date key: the panels are drawn again when the day changes. */
  todayKey: string;
}

/** The panels under the figures: drawn again only when what they show changed. */
const HomePanels = memo(function HomePanels({
  report,
  deadlines,
  settings,
  apps,
  categories,
  allTime,
}: HomePanelsProps) {
  const store = useAppStore();
  const today = new Date();
  const mondayKey = dateKey(weekStart(today));
  const weekSums = sumTimes(report.daily.filter((row) => row.date >= mondayKey));
  const goalSeconds = settings.weeklyGoalHours * 3600;
  const ranking = categoryRanking(report.totals, categories);
  const mostUsed = report.totals.find((row) => row.activeSeconds > 0);
  const latest = report.achievements.length > 0 ? achievementById(report.achievements[0].id) : undefined;
  return (
    <>
      {deadlines.length > 0 && (
        <Panel title="Ближайшие дедлайны" action={<TextLink onClick={() => store.navigate('projects')}>Проекты</TextLink>}>
          <div className="deadline-grid">
            {deadlines.map((deadline) => {
              const label = deadlineLabel(deadline.dueDate, today);
              return (
                <button
                  key={deadline.projectId}
                  type="button"
                  className="deadline-card"
                  onClick={() => store.navigate('projects', deadline.projectId)}
                >
                  <span className={label.overdue ? 'deadline-date overdue' : 'deadline-date'}>{label.text}</span>
                  <strong className="cut">{deadline.name}</strong>
                  <span className="muted">{budgetLine(deadline)}</span>
                  <ArrowRightIcon size={16} aria-hidden />
                </button>
              );
            })}
          </div>
        </Panel>
      )}
      <div className="two-columns">
        <Panel title="Активность за неделю" action={<ChartLegend />}>
          <TimeChart rows={report.daily} days={7} today={today} />
        </Panel>
        <Panel title="Недавние сессии" action={<TextLink onClick={() => store.navigate('activity')}>Вся история</TextLink>}>
          <SessionList
            sessions={report.recent.slice(0, 4)}
            applications={apps}
            onOpenApplication={(app) => store.navigate('app', app.id)}
          />
        </Panel>
      </div>
      <div className="two-columns">
        <Panel title="Активное время по категориям">
          {ranking.length === 0 ? (
            <EmptyState icon={ActivityIcon} title="Активное время ещё появится в отчёте" />
          ) : (
            <RankingList
              rows={ranking.map((entry) => ({
                key: entry.id,
                categoryId: entry.id,
                name: entry.name,
                seconds: entry.seconds,
                percent: share(entry.seconds, allTime.activeSeconds),
                colour: entry.color,
              }))}
            />
          )}
        </Panel>
        <Panel title="Цель недели" action={<TextLink onClick={() => store.navigate('settings')}>Настроить</TextLink>}>
          <p className="goal with-icon">
            <TargetIcon size={18} aria-hidden />
            <strong>
              {goalSeconds > 0
                ? `${formatDuration(weekSums.activeSeconds)} / ${settings.weeklyGoalHours} ч`
                : 'Цель выключена'}
            </strong>
          </p>
          {goalSeconds > 0 && <ProgressBar percent={(weekSums.activeSeconds / goalSeconds) * 100} label="Цель недели" />}
          {mostUsed !== undefined && <p className="muted cut">Чаще всего · {mostUsed.name}</p>}
          {latest !== undefined && (
            <p className="with-icon">
              <AchievementsIcon size={15} aria-hidden /> {latest.name}
            </p>
          )}
        </Panel>
      </div>
    </>
  );
});
