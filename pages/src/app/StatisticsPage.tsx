/**
 * `StatisticsPage`: how working time divides over applications and categories in the
 * last week, month or twelve months, the activity streak, the open and active chart, the
 * year heatmap and the longest sessions. Calls nothing: it follows every poll.
 */
import { useState } from 'react';
import { formatDuration, sumTimes } from '../components/formats';
import { SessionList } from '../components/SessionList';
import { TimeChart } from '../components/TimeChart';
import { ChartLegend, EmptyState, PageHeader, Panel, StatCard } from '../components/widgets';
import { RankingList, share } from './RankingList';
import { ClockIcon, FlameIcon, FocusIcon, GaugeIcon, StatisticsIcon } from './appIcons';
import {
  activityStreak,
  appRanking,
  dailyActiveMap,
  heatmapCells,
  kHeatWeeks,
  longDate,
  periodCategoryRanking,
  periodRows,
  type AppMetric,
  type Period,
} from './statistics';
import { useAppState, useAppStore } from './storeContext';

const kLevelColours = ['#2b2226', '#55262e', '#90333b', '#c44149', '#ff6268'];

export function ActivityHeatmap({ active }: { active: ReadonlyMap<string, number> }) {
  const cells = heatmapCells(active);
  return (
    <div className="heatmap-box">
      <div
        className="heatmap"
        role="img"
        aria-label="Календарь активного времени за год"
        style={{ gridTemplateColumns: `repeat(${kHeatWeeks}, minmax(10px, 1fr))` }}
      >
        {cells.map((cell) => (
          <span
            key={cell.key}
            className="heat-cell"
            title={`${longDate(cell.key)} · ${formatDuration(cell.seconds)}`}
            style={{ background: kLevelColours[cell.level], visibility: cell.future ? 'hidden' : undefined }}
          />
        ))}
      </div>
      <div className="heat-legend small muted">
        Меньше{' '}
        {kLevelColours.map((colour) => (
          <span key={colour} className="heat-swatch" style={{ background: colour }} />
        ))}{' '}
        Больше
      </div>
    </div>
  );
}

export function StatisticsPage() {
  const store = useAppStore();
  const { overview, categories, apps } = useAppState();
  const { report } = overview;
  const [period, setPeriod] = useState<Period>(7);
  const [metric, setMetric] = useState<AppMetric>('activeSeconds');
  const rows = periodRows(report.daily, period);
  const sums = sumTimes(rows);
  const active = dailyActiveMap(report.daily);
  const ranking = appRanking(report.totals, rows, metric);
  const colours = new Map(categories.map((category) => [category.id, category.color]));
  const categoryEntries = periodCategoryRanking(report.totals, rows, categories);

  return (
    <section className="page">
      <PageHeader
        title="Статистика"
        description="Распределение рабочего времени по приложениям и категориям."
        actions={
          <select
            aria-label="Период статистики"
            value={period}
            onChange={(event) => setPeriod(Number(event.target.value) as Period)}
          >
            <option value={7}>Неделя</option>
            <option value={30}>Месяц</option>
            <option value={365}>12 месяцев</option>
          </select>
        }
      />
      <div className="stat-grid">
        <StatCard icon={ClockIcon} label="Открыто" value={formatDuration(sums.totalSeconds)} />
        <StatCard icon={FocusIcon} label="Активно" value={formatDuration(sums.activeSeconds)} colour="teal" />
        <StatCard icon={GaugeIcon} label="Простой" value={formatDuration(sums.idleSeconds)} colour="blue" />
        <StatCard icon={FlameIcon} label="Серия активности" value={`${activityStreak(active)} дн.`} colour="amber" />
      </div>
      <Panel title="Динамика использования" action={<ChartLegend />}>
        <TimeChart rows={rows} days={period === 365 ? 7 : period} monthly={period === 365} />
      </Panel>
      <div className="two-columns">
        <Panel
          title="Программы"
          action={
            <select
              aria-label="Метрика по программам"
              value={metric}
              onChange={(event) => setMetric(event.target.value as AppMetric)}
            >
              <option value="activeSeconds">Активно</option>
              <option value="totalSeconds">Открыто</option>
            </select>
          }
        >
          {ranking.length === 0 ? (
            <EmptyState icon={StatisticsIcon} title="Нет данных о программах за этот период" />
          ) : (
            <RankingList
              rows={ranking.map((entry) => ({
                key: entry.appId,
                categoryId: entry.categoryId,
                name: entry.name,
                seconds: entry.seconds,
                percent: share(entry.seconds, sums[metric]),
                colour: colours.get(entry.categoryId),
              }))}
            />
          )}
        </Panel>
        <Panel title="Активность по категориям">
          {categoryEntries.length === 0 ? (
            <EmptyState icon={StatisticsIcon} title="Нет активного времени за этот период" />
          ) : (
            <RankingList
              rows={categoryEntries.map((entry) => ({
                key: entry.id,
                categoryId: entry.id,
                name: entry.name,
                seconds: entry.seconds,
                percent: share(entry.seconds, sums.activeSeconds),
                colour: entry.color,
              }))}
            />
          )}
        </Panel>
      </div>
      <Panel title="Календарь активности за год">
        <ActivityHeatmap active={active} />
      </Panel>
      <Panel title="Самые длинные сессии за всё время">
        <SessionList sessions={report.longest} applications={apps} onOpenApplication={(app) => store.navigate('app', app.id)} />
      </Panel>
    </section>
  );
}
