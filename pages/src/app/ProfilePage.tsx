/**
 * `ProfilePage`: the site account card and the user's own standing from the dashboard:
 * all-time totals, the level from experience points, the weekly goal and the last 7 days.
 * The site account itself is `AccountCard`'s.
 */
import { TimeChart } from '../components/TimeChart';
import { dateKey, formatDuration, weekStart } from '../components/formats';
import { ChartLegend, PageHeader, Panel, ProgressBar, StatCard, TextLink } from '../components/widgets';
import { AchievementsIcon, ActivityIcon, TimeIcon, WrenchIcon } from './appIcons';
import { AccountCard } from './AccountCard';
import { categoryRanking } from './categoryRanking';
import { useAppState, useAppStore } from './storeContext';

export function levelOf(activeSeconds: number): { xp: number; level: number; toNext: number } {
  const xp = Math.floor(Math.max(0, activeSeconds) / 360);
  return { xp, level: Math.floor(xp / 100) + 1, toNext: 100 - (xp % 100) };
}

export function ProfilePage() {
  const store = useAppStore();
  const { overview, categories } = useAppState();
  const { totals, daily, achievements } = overview.report;
  const open = totals.reduce((sum, t) => sum + t.totalSeconds, 0);
  const active = totals.reduce((sum, t) => sum + t.activeSeconds, 0);
  const monday = dateKey(weekStart(new Date()));
  const week = daily.filter((row) => row.date >= monday).reduce((sum, row) => sum + row.activeSeconds, 0);
  const mainTool = totals.find((t) => t.activeSeconds > 0)?.name ?? '—';
  const specialisation = categoryRanking(totals, categories)[0]?.name;
  const { xp, level, toNext } = levelOf(active);
  const goal = overview.settings.weeklyGoalHours;
  return (
    <section className="page">
      <PageHeader title="Мой профиль" />
      <AccountCard localName={overview.settings.profileName} specialisation={specialisation ?? null} />
      <div className="stat-grid">
        <StatCard icon={TimeIcon} label="Открыто за всё время" value={formatDuration(open)} />
        <StatCard icon={ActivityIcon} label="Активно за всё время" value={formatDuration(active)} colour="teal" />
        <StatCard icon={AchievementsIcon} label="Достижения" value={achievements.length} colour="amber" />
        <StatCard icon={WrenchIcon} label="Рабочий инструмент" value={mainTool} colour="blue" />
      </div>
      <div className="two-columns">
        <Panel title={<span className="with-icon"><AchievementsIcon size={16} aria-hidden /> Уровень {level}</span>}>
          <strong className="stat-value">{xp} XP</strong>
          <ProgressBar percent={xp % 100} label={`Уровень ${level}`} />
          <p className="muted small">{`${toNext} XP до уровня ${level + 1}`}</p>
        </Panel>
        <Panel title="Цель этой недели" action={<TextLink onClick={() => store.navigate('settings')}>Настроить</TextLink>}>
          {goal === 0 ? (
            <p className="muted">Цель выключена</p>
          ) : (
            <>
              <strong className="stat-value">{`${formatDuration(week)} / ${goal} ч`}</strong>
              <ProgressBar percent={week / (goal * 36)} label="Цель этой недели" />
            </>
          )}
        </Panel>
      </div>
      <Panel title="Последние 7 дней" action={<ChartLegend />}>
        <TimeChart rows={daily} days={7} />
      </Panel>
    </section>
  );
}
