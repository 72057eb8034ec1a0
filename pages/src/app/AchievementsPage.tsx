/**
 * `AchievementsPage`: the seven achievements as cards, earned ones with their date, the
 * others with how far they have come. Calls nothing: it follows every poll.
 */
import { shortDateFormat } from '../components/formats';
import { PageHeader, ProgressBar } from '../components/widgets';
import { AchievementsIcon, BoxIcon, CalendarIcon, ClockIcon, FilmIcon, LayersIcon, LockIcon, MoonIcon, ScissorsIcon } from './appIcons';
import { achievementCatalog, achievementProgress, type AchievementIcon } from './achievementCatalog';
import { useAppState } from './storeContext';

const kIcons: Record<AchievementIcon, typeof BoxIcon> = {
  box: BoxIcon,
  film: FilmIcon,
  moon: MoonIcon,
  scissors: ScissorsIcon,
  clock: ClockIcon,
  layers: LayersIcon,
  calendar: CalendarIcon,
};

export function AchievementsPage() {
  const { overview } = useAppState();
  const { report } = overview;
  const earned = new Map(report.achievements.map((entry) => [entry.id, entry.unlockedAt]));
  return (
    <section className="page">
      <PageHeader title="Достижения" description={`Открыто ${earned.size} из ${achievementCatalog.length}`} />
      <div className="achievement-grid">
        {achievementCatalog.map((entry) => {
          const Icon = kIcons[entry.icon];
          const unlockedAt = earned.get(entry.id);
          const progress = achievementProgress(entry, report);
          return (
            <article key={entry.id} className={unlockedAt !== undefined ? 'panel achievement earned' : 'panel achievement'}>
              <div className="achievement-top">
                <span className="achievement-icon" aria-hidden>
                  <Icon size={25} strokeWidth={1.5} />
                </span>
                <span className="achievement-state small muted">
                  {unlockedAt !== undefined ? (
                    <>
                      <AchievementsIcon size={15} aria-hidden /> {shortDateFormat(unlockedAt * 1000)}
                    </>
                  ) : (
                    <>
                      <LockIcon size={15} aria-hidden /> Закрыто
                    </>
                  )}
                </span>
              </div>
              <h2>{entry.name}</h2>
              <p className="achievement-description">{entry.description}</p>
              {progress !== null && <ProgressBar percent={progress} label={entry.name} />}
            </article>
          );
        })}
      </div>
    </section>
  );
}
