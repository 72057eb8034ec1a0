/**
 * `ProfilePage`: the site account card and the user's own standing from the dashboard:
 * all-time totals, the level from experience points, the weekly goal and the last 7 days.
 * Site texts are drawn as text only; looks come through fixed tables and the checked
 * colours of `profileMedia`.
 */
import { useState } from 'react';
import { TimeChart } from '../components/TimeChart';
import { dateKey, formatDuration, weekStart } from '../components/formats';
import { ChartLegend, PageHeader, Panel, ProgressBar, StatCard, TextLink } from '../components/widgets';
import { AchievementsIcon, ActivityIcon, TimeIcon, WrenchIcon } from './appIcons';
import { useAccount } from './AccountPoller';
import type { AccountState } from './accountStore';
import { categoryRanking } from './categoryRanking';
import { profileColours, safeMediaUrl } from './profileMedia';
import { useAppState, useAppStore } from './storeContext';

/** Tiers the site may send; anything else draws as the plain one. */
const kTiers = new Set(['bronze', 'silver', 'gold', 'platinum', 'legendary']);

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
          <ProgressBar percent={xp % 100} />
          <p className="muted small">{`${toNext} XP до уровня ${level + 1}`}</p>
        </Panel>
        <Panel title="Цель этой недели" action={<TextLink onClick={() => store.navigate('settings')}>Настроить</TextLink>}>
          {goal === 0 ? (
            <p className="muted">Цель выключена</p>
          ) : (
            <>
              <strong className="stat-value">{`${formatDuration(week)} / ${goal} ч`}</strong>
              <ProgressBar percent={week / (goal * 36)} />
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

function statusLine(state: AccountState, specialisation: string | null): string {
  if (state.connection === 'signedOut') return specialisation ?? 'Рабочее пространство';
  if (state.connection === 'linked') return state.refreshing ? 'Загружаем профиль с сайта…' : 'Вход сохранён';
  if (state.connection === 'checking') return 'Проверяем вход…';
  return 'Не удалось проверить сохранённый вход';
}

function AccountCard({ localName, specialisation }: { localName: string; specialisation: string | null }) {
  const [account, state] = useAccount();
  const { profile } = state;
  const colours = profileColours(profile);
  const [avatarFailed, setAvatarFailed] = useState(false);
  const avatar = avatarFailed ? null : safeMediaUrl(profile?.avatar);
  const name =
    state.username !== null ? `@${state.username}` : state.connection === 'signedOut' ? localName : 'Аккаунт Cutloom';
  const busy = state.busy !== null;
  return (
    <section className={`panel account-card${state.connection === 'linked' ? ' linked' : ''}`} style={{ ['--card-accent' as string]: colours.accent }}>
      <div className="account-card-head">
        <span className="account-avatar large" aria-hidden>
          {avatar !== null ? (
            <img src={avatar} alt="" referrerPolicy="no-referrer" onError={() => setAvatarFailed(true)} />
          ) : (
            (name.replace(/^@/, '')[0] ?? 'C').toUpperCase()
          )}
        </span>
        <div className="account-card-text">
          <h2 className="cut" style={{ color: colours.nameColor }}>
            {name}
          </h2>
          {profile === null ? (
            <p className="muted">{statusLine(state, specialisation)}</p>
          ) : (
            <>
              <div className="badge-row">
                {profile.pro && <span className="badge pro">Pro</span>}
                {profile.prefix && <span className="badge prefix">{profile.prefix}</span>}
                {profile.squadTag && <span className="badge">{profile.squadTag}</span>}
                {profile.verifiedSeller && <span className="badge">Проверенный продавец</span>}
                {(profile.badges ?? []).map((badge) => (
                  <span key={badge.key} className={`badge tier-${kTiers.has(badge.tier) ? badge.tier : 'plain'}`}>
                    {badge.title}
                  </span>
                ))}
              </div>
              {profile.bio && <p className="bio">{profile.bio}</p>}
            </>
          )}
        </div>
      </div>
      {state.code !== null && profile === null && (
        <div className="pairing">
          <strong>Введите код в браузере</strong>
          <p className="muted small">{`Код действует ${Math.ceil(state.code.expiresIn / 60)} мин. После подтверждения профиль появится автоматически.`}</p>
          <p className="pair-code">{state.code.code}</p>
          <div className="button-row">
            <button type="button" className="btn primary" onClick={() => void account.openBrowser(false)}>
              Открыть браузер
            </button>
            <button type="button" className="btn subtle" disabled={busy} onClick={() => void account.signOut()}>
              Отменить
            </button>
          </div>
        </div>
      )}
      <div className="button-row">
        {state.connection === 'linked' && (
          <>
            {profile !== null && (
              <button type="button" className="btn subtle" onClick={() => void account.openBrowser(true)}>
                Профиль на сайте
              </button>
            )}
            <button type="button" className="btn subtle" disabled={state.refreshing || busy} onClick={() => void account.refresh()}>
              Обновить
            </button>
            <button type="button" className="btn subtle" disabled={busy} onClick={() => void account.signOut()}>
              {state.busy === 'signOut' ? 'Выходим…' : 'Выйти'}
            </button>
          </>
        )}
        {state.connection === 'unavailable' && (
          <button type="button" className="btn subtle" disabled={state.refreshing} onClick={() => void account.refresh()}>
            Повторить
          </button>
        )}
        {state.connection === 'signedOut' && state.code === null && (
          <button type="button" className="btn primary" disabled={busy} onClick={() => void account.connect()}>
            {state.busy === 'connect' ? 'Подключаем…' : 'Войти через сайт'}
          </button>
        )}
      </div>
      {state.error !== '' && (
        <p className="error-text" role="status">
          {state.error}
        </p>
      )}
    </section>
  );
}
