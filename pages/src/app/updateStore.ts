/**
 * `UpdateStore`: the page-wide mirror of the back end's update status, with the check and
 * the install it starts and the progress of an install. The frame's update pill, the
 * update dialog and the settings page's update panel read it. The page is single-threaded:
 * no locks; the store is created once per page.
 */
import { Channel, errorText, invoke, listen, type UnlistenFn } from '../bridge/bridge';
import { ask, flag, nullable, readIfFits, record, text } from '../bridge/decode';
import { readDownloadProgress, type DownloadProgress } from '../components/formats';
import { StateStore } from './stateStore';

export interface Release {
  version: string;
  notes: string | null;
}

export interface UpdateStatus {
  release: Release | null;
  checked: boolean;
  startupFailed: boolean;
}

export const readUpdateStatus = record<UpdateStatus>({
  release: nullable(record<Release>({ version: text, notes: nullable(text) })),
  checked: flag,
  startupFailed: flag,
});

export interface UpdateState {
  release: Release | null;
  busy: 'checking' | 'installing' | null;
  progress: DownloadProgress | null;
  error: string;
  checked: boolean;
  startupFailed: boolean;
  /** The release the open dialog shows; null while the dialog is closed. */
  shown: Release | null;
}

export const kStartupInstallFailed = 'Не удалось установить обновление при запуске. Попробуйте ещё раз в настройках.';

const kInitialUpdates: UpdateState = {
  release: null,
  busy: null,
  progress: null,
  error: '',
  checked: false,
  startupFailed: false,
  shown: null,
};

export class UpdateStore extends StateStore<UpdateState> {
  /** Where the red toast of a failed start-up install goes. */
  readonly #notifyError: (text: string) => void;

  constructor(notifyError: (text: string) => void) {
    super(kInitialUpdates);
    this.#notifyError = notifyError;
  }

  show(open: boolean): void {
    this.set({ shown: open ? this.getState().release : null });
  }

  sync(status: UpdateStatus): void {
    const before = this.getState();
    // An install in progress keeps its dialog and the release it installs: the busy dialog
    // cannot be closed, and the status of the check that raced it says nothing about the
    // install. A closed dialog stays closed whatever the status.
    let shown = before.shown === null ? null : status.release;
    if (before.busy === 'installing' && before.shown !== null) shown = before.shown;
    this.set({ release: status.release, checked: status.checked, startupFailed: status.startupFailed, shown });
    if (status.startupFailed && !before.startupFailed) this.#notifyError(kStartupInstallFailed);
  }

  async check(): Promise<void> {
    if (this.getState().busy !== null) return;
    this.set({ busy: 'checking', error: '' });
    try {
      this.sync(await ask('check_desktop_update', {}, readUpdateStatus));
    } catch (error) {
      this.set({ error: `Не удалось проверить обновления. ${errorText(error)}` });
    } finally {
      this.set({ busy: null });
    }
  }

  async install(version: string): Promise<void> {
    if (this.getState().busy !== null) return;
    this.set({ busy: 'installing', progress: null, error: '' });
    const progress = new Channel((message) => {
      // A message that does not read leaves the last progress shown.
      const read = readIfFits(readDownloadProgress, message);
      if (read !== null) this.set({ progress: read });
    });
    try {
      await invoke('install_desktop_update', { version, progress });
    } catch (error) {
      this.set({ error: `Не удалось установить обновление. ${errorText(error)}` });
    } finally {
      this.set({ busy: null });
    }
  }

  /** Listen, then get: a status event that came first wins over the getter's answer. */
  async connect(): Promise<() => void> {
    let mounted = true;
    let evented = false;
    let unlisten: UnlistenFn | null = null;
    try {
      unlisten = await listen('desktop-update-status', (event) => {
        // A status that does not read is no news.
        const status = readIfFits(readUpdateStatus, event.payload);
        if (status === null) return;
        evented = true;
        if (mounted) this.sync(status);
      });
      const status = await ask('desktop_update_status', {}, readUpdateStatus);
      if (mounted && !evented) this.sync(status);
    } catch {
      // The pill stays hidden; the panel's check still works.
    }
    return () => {
      mounted = false;
      // A frame removed with its page has no bridge left to answer.
      unlisten?.().catch(() => {});
    };
  }
}

/** The dialog's status line while installing, or its note otherwise. */
export function installLine(state: UpdateState, percent: number | null): string {
  if (state.busy !== 'installing') return 'Cutloom перезапустится после установки.';
  if (state.progress?.phase === 'installing') return 'Устанавливаем обновление…';
  return percent === null ? 'Загружаем обновление…' : `Загружаем обновление · ${percent}%`;
}

/** The panel's line under the installed version. */
export function panelLine(state: UpdateState): string {
  if (state.busy === 'checking') return 'Проверяем обновления…';
  if (state.release !== null) return `Доступна версия ${state.release.version}`;
  if (state.checked) return 'У вас актуальная версия';
  return 'Проверка обновлений при запуске включена';
}
