/**
 * `AccountCard`: the profile page's card of the site account: the name line, the status
 * or the site profile (badges, bio, header media, colours), the pairing block and the
 * actions. Reads and drives the page's one `AccountStore`. Site texts are drawn as text;
 * looks come through the fixed tables of `profileMedia`.
 */
import type { CSSProperties } from 'react';
import { useAccount } from './AccountPoller';
import type { AccountState, Badge, SiteProfile } from './accountStore';
import {
  AchievementsIcon,
  AwardIcon,
  BadgeFolderIcon,
  BriefcaseIcon,
  CrownIcon,
  FlameIcon,
  GemIcon,
  HandshakeIcon,
  HourglassIcon,
  PlayIcon,
  ShieldIcon,
  SparklesIcon,
  StarIcon,
  TagIcon,
  VerifiedIcon,
  ZapIcon,
  type IconComponent,
} from './appIcons';
import { badgeGlyph, badgeTier, nameLook, profileColours, type BadgeGlyph, type ProfileColours } from './profileMedia';
import { ProfileAvatar, ProfileBanner } from './SiteMedia';

const kBadgeIcons: Record<BadgeGlyph, IconComponent> = {
  award: AwardIcon,
  briefcase: BriefcaseIcon,
  crown: CrownIcon,
  flame: FlameIcon,
  folder: BadgeFolderIcon,
  gem: GemIcon,
  handshake: HandshakeIcon,
  hourglass: HourglassIcon,
  play: PlayIcon,
  shield: ShieldIcon,
  sparkles: SparklesIcon,
  star: StarIcon,
  tag: TagIcon,
  trophy: AchievementsIcon,
  zap: ZapIcon,
};

/** The name line: the user name with an at sign, else the local name when signed out. */
export function accountName(state: AccountState, localName: string): string {
  if (state.username !== null) return `@${state.username}`;
  return state.connection === 'signedOut' ? localName : 'Аккаунт Cutloom';
}

function statusLine(state: AccountState, specialisation: string | null): string {
  if (state.connection === 'signedOut') return specialisation ?? 'Рабочее пространство';
  if (state.connection === 'linked') return state.refreshing ? 'Загружаем профиль с сайта…' : 'Вход сохранён';
  if (state.connection === 'checking') return 'Проверяем вход…';
  return 'Не удалось проверить сохранённый вход';
}

function NameLine({ name, effect, colours }: { name: string; effect: unknown; colours: ProfileColours }) {
  const look = nameLook(effect, colours);
  const style: CSSProperties = { color: look.color, backgroundImage: look.backgroundImage, textShadow: look.textShadow };
  return (
    <h2 className={`account-card-name cut${look.fill ? ' name-fill' : ''}`} style={style}>
      {name}
    </h2>
  );
}

function BadgeChip({ badge }: { badge: Badge }) {
  const Icon = kBadgeIcons[badgeGlyph(badge.icon)];
  return (
    <span className={`badge tier-${badgeTier(badge.tier)}`}>
      <Icon size={12} aria-hidden />
      <span className="cut">{badge.title}</span>
    </span>
  );
}

function BadgeRow({ profile }: { profile: SiteProfile }) {
  return (
    <div className="badge-row">
      {profile.pro && (
        <span className="badge tier-legendary">
          <CrownIcon size={12} aria-hidden />
          Pro
        </span>
      )}
      {profile.prefix && (
        <span className="badge prefix">
          <span className="cut">{profile.prefix}</span>
        </span>
      )}
      {profile.squadTag && (
        <span className="badge">
          <span className="cut">{profile.squadTag}</span>
        </span>
      )}
      {profile.verifiedSeller && (
        <span className="badge verified">
          <VerifiedIcon size={12} aria-hidden />
          Проверенный продавец
        </span>
      )}
      {(profile.badges ?? []).map((badge, i) => (
        // The site's keys need not be unique; the position is.
        <BadgeChip key={i} badge={badge} />
      ))}
    </div>
  );
}

export function AccountCard({ localName, specialisation }: { localName: string; specialisation: string | null }) {
  const [account, state] = useAccount();
  const { profile } = state;
  const colours = profileColours(profile);
  const name = accountName(state, localName);
  const busy = state.busy !== null;
  const look = { ['--card-accent' as string]: colours.accent, ['--card-accent-2' as string]: colours.accent2 } as CSSProperties;
  return (
    <section className={`panel account-card${state.connection === 'linked' ? ' linked' : ''}`} style={look}>
      {profile !== null && <ProfileBanner profile={profile} />}
      <div className="account-card-body">
        <div className="account-card-head">
          <ProfileAvatar profile={profile} colours={colours} full />
          <div className="account-card-text">
            <NameLine name={name} effect={profile?.nameEffect} colours={colours} />
            {profile === null ? (
              <p className="muted">{statusLine(state, specialisation)}</p>
            ) : (
              <>
                <BadgeRow profile={profile} />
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
      </div>
    </section>
  );
}
