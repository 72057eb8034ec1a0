/**
 * The two controls the library page and the application page share: the status chip
 * and the launch button. A failed start of an application whose executable vanished
 * offers the replacement dialog rather than a toast.
 */
import { useState } from 'react';
import { MaximizeIcon, PlayIcon, WrenchIcon } from './appIcons';
import { appStatus, kStatusText } from './libraryView';
import type { LibraryApplication } from './records';
import { useAppState, useAppStore } from './storeContext';

export function StatusChip({ app }: { app: LibraryApplication }) {
  const { overview } = useAppState();
  const status = appStatus(app, overview.live.running);
  return <span className={`app-status ${status}`}>{kStatusText[status]}</span>;
}

export function LaunchButton({
  app,
  onRepair,
}: {
  app: LibraryApplication;
  onRepair: (app: LibraryApplication) => void;
}) {
  const store = useAppStore();
  const { overview } = useAppState();
  const [busy, setBusy] = useState(false);
  const running = overview.live.running.includes(app.id);

  const launch = async () => {
    if (!running && !app.installed) {
      onRepair(app);
      return;
    }
    const wasRunning = running;
    setBusy(true);
    try {
      await store.invokeAndRefresh('activate_application', { id: app.id });
    } catch (error) {
      await store.refresh();
      const now = store.state.apps.find((entry) => entry.id === app.id);
      if (!wasRunning && now !== undefined && !now.installed) onRepair(now);
      else store.notifyError(error);
    } finally {
      setBusy(false);
    }
  };

  if (running) {
    return (
      <button type="button" className="btn subtle" disabled={busy} onClick={() => void launch()}>
        <MaximizeIcon size={16} aria-hidden /> Развернуть
      </button>
    );
  }
  if (app.installed) {
    return (
      <button type="button" className="btn primary" disabled={busy} onClick={() => void launch()}>
        <PlayIcon size={16} aria-hidden /> {busy ? 'Запускается…' : 'Запустить'}
      </button>
    );
  }
  return (
    <button type="button" className="btn subtle" onClick={() => void launch()}>
      <WrenchIcon size={16} aria-hidden /> Найти новый EXE
    </button>
  );
}
