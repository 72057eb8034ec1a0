/**
 * `UnassignedTimeNotice`: the banner above every section while the dashboard reports a
 * session with active time and no project. It opens the transfer dialog in reminder mode
 * (or the projects section when no open project exists) and dismisses the reminder. The
 * frame mounts it once the dashboard has loaded; the dialog outlives the banner, since a
 * transfer ends the reminder while the dialog is still finishing.
 */
import { readSessionRow } from '../components/records';
import { useState } from 'react';
import { formatDuration } from '../components/formats';
import { ClockIcon, CloseIcon } from './appIcons';
import type { SessionRow } from './records';
import { useAppState, useAppStore } from './storeContext';
import { TimeTransferDialog } from './TimeTransferDialog';

export function UnassignedTimeNotice() {
  const store = useAppStore();
  const { overview } = useAppState();
  const [busy, setBusy] = useState(false);
  const [row, setRow] = useState<SessionRow | null>(null);
  const session = overview.unassignedSession;
  const anyOpen = overview.projects.some((project) => project.archivedAt === null);

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } catch (error) {
      store.notifyError(error);
    } finally {
      setBusy(false);
    }
  };
  const assign = (id: number) =>
    run(async () => {
      // The back end may close the running session here: the dashboard is read again.
      setRow(await store.invokeAndRefresh('prepare_unassigned_session', { id }, undefined, readSessionRow));
    });
  const dismiss = (id: number) =>
    run(async () => {
      await store.invokeAndRefresh('dismiss_unassigned_session', { id });
    });

  return (
    <>
      {session !== null && (
        <section className="unassigned-notice" role="region" aria-label="Время без проекта">
          <ClockIcon size={18} aria-hidden />
          <div className="unassigned-text">
            <strong>Время без проекта</strong>
            <span className="cut">{`${session.appName} · ${formatDuration(session.activeSeconds)} активной работы`}</span>
          </div>
          {anyOpen ? (
            <button type="button" className="btn primary small" disabled={busy} onClick={() => void assign(session.id)}>
              Привязать время
            </button>
          ) : (
            <button type="button" className="btn primary small" disabled={busy} onClick={() => store.navigate('projects')}>
              Создать проект
            </button>
          )}
          <button
            type="button"
            className="icon-btn"
            title="Скрыть напоминание"
            aria-label="Скрыть напоминание"
            disabled={busy}
            onClick={() => void dismiss(session.id)}
          >
            <CloseIcon size={16} aria-hidden />
          </button>
        </section>
      )}
      {row !== null && <TimeTransferDialog row={row} reminder onClose={() => setRow(null)} />}
    </>
  );
}
