/**
 * `SessionList`: sessions as rows with the application's icon, name, start and length.
 * The library applications come in as a list (the main window's store feeds it), so a
 * row links to the application's page only when the application is in the library.
 */
import { formatDuration, shortDateTimeFormat } from './formats';
import { ClockIcon } from './icons';
import type { LibraryApplication, SessionRow } from './records';
import { AppIcon, EmptyState } from './widgets';

export function SessionList({
  sessions,
  applications,
  emptyText = 'Сессий пока нет',
  onOpenApplication,
}: {
  sessions: readonly SessionRow[];
  applications: readonly LibraryApplication[];
  emptyText?: string;
  onOpenApplication?: (app: LibraryApplication) => void;
}) {
  if (sessions.length === 0) return <EmptyState icon={ClockIcon} title={emptyText} />;
  const byId = new Map(applications.map((app) => [app.id, app]));
  return (
    <ul className="session-list">
      {sessions.map((session) => {
        const app = byId.get(session.appId);
        return (
          <li key={session.id} className="session-row">
            <AppIcon app={app} categoryId={session.categoryId} />
            <div className="session-text">
              {app !== undefined && onOpenApplication !== undefined ? (
                <button type="button" className="inline-link" onClick={() => onOpenApplication(app)}>
                  {session.appName}
                </button>
              ) : (
                <strong>{session.appName}</strong>
              )}
              <span className="session-start">{shortDateTimeFormat(session.startedAt * 1000)}</span>
            </div>
            <span className="session-length">{formatDuration(session.totalSeconds)}</span>
          </li>
        );
      })}
    </ul>
  );
}
