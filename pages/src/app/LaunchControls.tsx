/**
 * The two controls the library page and the application page share: the status chip
 * and the launch button. They take whether the application runs from their page, so a
 * grid of cards holds no store subscription of its own. A failed start of an application whose executable vanished
 * offers the replacement dialog rather than a toast.
 */
import { useState } from 'react';
import { MaximizeIcon, PlayIcon, WrenchIcon } from './appIcons';
import { appStatus, kStatusText } from './libraryView';
import type { LibraryApplication } from './records';
import { useAppStore } from './storeContext';

/** `running`: the application's id is in the live status's running list. */
export function StatusChip({ app, running }: { app: LibraryApplication; running: boolean }) {
  const status = appStatus(app, running ? [app.id] : []);
  return <span className={`app-status ${status}`}>{kStatusText[status]}</span>;
}

export function LaunchButton({
  app,
  running,
  onRepair,
}: {
  app: LibraryApplication;
  running: boolean;
  onRepair: (app: LibraryApplication) => void;
}) {
  const store = useAppStore();
  const [busy, setBusy] = useState(false);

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
