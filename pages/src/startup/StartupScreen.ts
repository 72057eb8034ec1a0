/**
 * StartupScreen: the start-up window's display of the update check. The markup is static
 * (startup.html); only the phase "updating" changes it: the version, the detail line and
 * the progress bar. The page never goes back and shows no error: a failed installation is
 * the start-up flow's to report.
 */
import { nullable, oneOf, record, tagged, text } from '../bridge/decode';
import { listenThenAsk } from '../components/listenThenAsk';
import { downloadPercent, readDownloadProgress, type DownloadProgress } from '../components/formats';

export type StartupProgress = { phase: 'checking' } | { phase: 'updating'; version: string; progress: DownloadProgress };

const readStartupProgress = nullable(
  tagged<StartupProgress>('phase', {
    checking: record({ phase: oneOf('checking') }),
    updating: record({ phase: oneOf('updating'), version: text, progress: readDownloadProgress }),
  }),
);

export function showStartupProgress(doc: Document, value: StartupProgress | null | undefined): void {
  if (value === null || typeof value !== 'object' || value.phase !== 'updating') return;
  const title = doc.getElementById('update-title');
  const detail = doc.getElementById('update-detail');
  const bar = doc.getElementById('update-progress') as HTMLProgressElement | null;
  const percent = downloadPercent(value.progress);
  if (title) title.textContent = `Новая версия ${value.version}`;
  if (detail) {
    if (value.progress?.phase === 'installing') detail.textContent = 'Устанавливаем обновление…';
    else if (percent === null) detail.textContent = 'Загружаем обновление…';
    else detail.textContent = `Загружаем обновление · ${percent}%`;
  }
  if (bar) {
    bar.hidden = false;
    // Without a value a progress element is indeterminate.
    if (percent === null) bar.removeAttribute('value');
    else bar.value = percent;
  }
}

/** Listen, then ask: an event that came while the getter ran is newer than its answer. */
export function startStartupScreen(doc: Document): () => void {
  return listenThenAsk<StartupProgress | null>({
    event: 'startup-update-progress',
    getter: 'startup_update_progress',
    decode: readStartupProgress,
    show: (value) => showStartupProgress(doc, value),
    skipNull: true,
  });
}
