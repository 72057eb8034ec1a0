/**
 * The small shared widgets every page draws with: headers, panels, empty states, stat
 * tiles, category and application icons, covers, links, the chart legend and the
 * progress bar. Their look lives in the shared style sheet (theme/styles.css); texts
 * here are the program's own. Stateless: no bridge calls.
 */
import { useState, type ReactNode } from 'react';
import {
  BoxIcon,
  ExternalIcon,
  FilmIcon,
  FolderIcon,
  GamepadIcon,
  LayersIcon,
  NoteIcon,
  PictureIcon,
  SparklesIcon,
  type IconComponent,
} from './icons';

export function PageHeader({
  title,
  description,
  actions,
}: {
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
}) {
  return (
    <header className="page-header">
      <div className="page-header-text">
        <h1>{title}</h1>
        {description !== undefined && <p className="page-header-description">{description}</p>}
      </div>
      {actions !== undefined && <div className="page-header-actions">{actions}</div>}
    </header>
  );
}

/** A panel; one without a title has no heading (and no head row unless it has an action). */
export function Panel({
  title,
  children,
  action,
  className,
}: {
  title?: ReactNode;
  children?: ReactNode;
  action?: ReactNode;
  className?: string;
}) {
  return (
    <section className={className ? `panel ${className}` : 'panel'}>
      {(title !== undefined || action !== undefined) && (
        <div className="panel-head">
          {title !== undefined && <h2>{title}</h2>}
          {action !== undefined && <div className="panel-action">{action}</div>}
        </div>
      )}
      {children}
    </section>
  );
}

export function EmptyState({
  title,
  description,
  icon: Icon = FolderIcon,
  children,
}: {
  title: ReactNode;
  description?: ReactNode;
  icon?: IconComponent;
  children?: ReactNode;
}) {
  return (
    <div className="empty-state">
      <span className="empty-state-icon" aria-hidden="true">
        <Icon size={22} />
      </span>
      <strong className="empty-state-title">{title}</strong>
      {description !== undefined && <p className="empty-state-description">{description}</p>}
      {children !== undefined && <div className="empty-state-content">{children}</div>}
    </div>
  );
}

export type StatColour = 'violet' | 'teal' | 'blue' | 'amber';

export function StatCard({
  icon: Icon,
  label,
  value,
  note,
  colour = 'violet',
}: {
  icon: IconComponent;
  label: ReactNode;
  value: ReactNode;
  note?: ReactNode;
  colour?: StatColour;
}) {
  return (
    <div className={`stat-card stat-${colour}`}>
      <span className="stat-icon" aria-hidden="true">
        <Icon size={17} />
      </span>
      <span className="stat-label">{label}</span>
      <strong className="stat-value">{value}</strong>
      {note !== undefined && <span className="stat-note">{note}</span>}
    </div>
  );
}

const kCategoryIcons: Record<string, IconComponent> = {
  motion: FilmIcon,
  '3d': BoxIcon,
  games: GamepadIcon,
  design: PictureIcon,
  vfx: SparklesIcon,
  audio: NoteIcon,
  other: LayersIcon,
};

const kKnownTones = new Set(Object.keys(kCategoryIcons));

/** The tone class of a category; an unknown id takes the tone of "other". */
export function toneClass(categoryId: string | null | undefined): string {
  return `tone-${categoryId !== null && categoryId !== undefined && kKnownTones.has(categoryId) ? categoryId : 'other'}`;
}

export function CategoryIcon({ categoryId, size = 18 }: { categoryId: string | null | undefined; size?: number }) {
  const Icon = (categoryId !== null && categoryId !== undefined && kCategoryIcons[categoryId]) || LayersIcon;
  return <Icon size={size} aria-hidden="true" className="category-icon" />;
}

/** What the icon widgets read of an application record (library or launcher). */
export interface AppImages {
  name?: string;
  categoryId?: string;
  icon?: string | null;
  cover?: string | null;
}

/** Only image data addresses are drawn: the records carry nothing else. */
function imageSource(value: string | null | undefined): string | null {
  return typeof value === 'string' && value.startsWith('data:image/') ? value : null;
}

/** An image address that failed to decode is dropped, so the caller's stand-in shows. */
function useDecodable(source: string | null): [string | null, () => void] {
  const [failed, setFailed] = useState<string | null>(null);
  return [source !== null && source !== failed ? source : null, () => setFailed(source)];
}

export function AppIcon({ app, categoryId }: { app?: AppImages | null; categoryId?: string | null }) {
  const category = app?.categoryId ?? categoryId;
  const [icon, iconFailed] = useDecodable(imageSource(app?.icon));
  return (
    <span className={`app-icon ${toneClass(category)}`} aria-hidden="true">
      {icon !== null ? <img src={icon} alt="" decoding="async" loading="lazy" onError={iconFailed} /> : <CategoryIcon categoryId={category} />}
    </span>
  );
}

export function AppCover({ app }: { app: AppImages }) {
  const [cover, coverFailed] = useDecodable(imageSource(app.cover));
  return (
    <div className={`app-cover ${toneClass(app.categoryId)}`}>
      {cover !== null ? (
        <img className="app-cover-image" src={cover} alt="" decoding="async" onError={coverFailed} />
      ) : (
        <div className="app-cover-pattern" aria-hidden="true">
          <CategoryIcon categoryId={app.categoryId} size={65} />
        </div>
      )}
      <div className="app-cover-icon">
        <AppIcon app={app} />
      </div>
    </div>
  );
}

export function ChartLegend() {
  return (
    <div className="chart-legend">
      <span>
        <i className="legend-open" aria-hidden="true" />
        Открыто
      </span>
      <span>
        <i className="legend-active" aria-hidden="true" />
        Активно
      </span>
    </div>
  );
}

export function TextLink({ children, onClick }: { children: ReactNode; onClick: () => void }) {
  return (
    <button type="button" className="text-link" onClick={onClick}>
      {children}
      <ExternalIcon size={14} aria-hidden="true" />
    </button>
  );
}

/** A percentage clamped to 0..100 (anything that is not a number draws empty). */
export function clampPercent(value: number): number {
  return Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
}

/** A bar of 0–100 percent; `label` names it for assistive technology. */
export function ProgressBar({ percent, colour, label }: { percent: number; colour?: string; label: string }) {
  const value = clampPercent(percent);
  return (
    <div className="progress-bar" role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={value}>
      <div className="progress-fill" style={{ width: `${value}%`, background: colour }} />
    </div>
  );
}

/** The options of a select over named records (categories, projects), in their order. */
export function NameOptions({ items }: { items: readonly { id: string; name: string }[] }) {
  return (
    <>
      {items.map((item) => (
        <option key={item.id} value={item.id}>
          {item.name}
        </option>
      ))}
    </>
  );
}
