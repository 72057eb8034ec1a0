/**
 * The update controls of the main window over the page's one `UpdateStore`: the pill of
 * the top bar (which also connects the store to the back end's status), the update
 * dialog and the settings page's update panel. The frame provides the store.
 */
import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { invoke } from '../bridge/bridge';
import { downloadPercent } from '../components/formats';
import { useLatestRequest } from '../components/latestRequest';
import { Modal } from '../components/Modal';
import { Panel, ProgressBar } from '../components/widgets';
import { DownloadIcon, RefreshIcon } from './appIcons';
import { DialogFooter, ErrorLine } from './dialogParts';
import { installLine, panelLine, type Release, type UpdateState, type UpdateStore } from './updateStore';

const UpdateContext = createContext<UpdateStore | null>(null);

export function UpdateProvider({ store, children }: { store: UpdateStore; children: ReactNode }) {
  return <UpdateContext.Provider value={store}>{children}</UpdateContext.Provider>;
}

function useUpdates(): [UpdateStore, UpdateState] {
  const store = useContext(UpdateContext);
  if (store === null) throw new Error('update controls outside the main window');
  return [store, useSyncExternalStore(store.subscribe, store.getState)];
}

/** Connects the store once for the frame's life; draws the pill while a release is on offer. */
export function UpdatePill() {
  const [store, state] = useUpdates();
  useEffect(() => {
    const connected = store.connect();
    return () => void connected.then((stop) => stop());
  }, [store]);
  return (
    <>
      {state.release !== null && (
        <button type="button" className="btn subtle update-pill" onClick={() => store.show(true)}>
          <DownloadIcon size={15} aria-hidden /> Версия {state.release.version}
        </button>
      )}
      {state.shown !== null && <UpdateDialog release={state.shown} />}
    </>
  );
}

function UpdateDialog({ release }: { release: Release }) {
  const [store, state] = useUpdates();
  const installing = state.busy === 'installing';
  const percent = downloadPercent(state.progress);
  return (
    <Modal title={`Cutloom ${release.version}`} wide busy={installing} onClose={() => store.show(false)}>
      <div className="modal-body">
        {release.notes !== null && release.notes !== '' && <div className="release-notes break">{release.notes}</div>}
        <p className="muted">{installLine(state, percent)}</p>
        {installing && percent !== null && <ProgressBar percent={percent} label="Загрузка обновления" />}
        <ErrorLine text={state.error} />
      </div>
      <DialogFooter cancelDisabled={installing} cancelLabel="Позже" onCancel={() => store.show(false)}>
        <button
          type="button"
          className="btn primary"
          disabled={state.busy !== null}
          onClick={() => void store.install(release.version)}
        >
          Установить и перезапустить
        </button>
      </DialogFooter>
    </Modal>
  );
}

export function UpdatePanel() {
  const [store, state] = useUpdates();
  const [version, setVersion] = useState<string | null>(null);
  const begin = useLatestRequest();
  useEffect(() => {
    const current = begin();
    invoke('plugin:app|version')
      .then((answer) => {
        if (current() && typeof answer === 'string') setVersion(answer);
      })
      .catch(() => {});
  }, [begin]);
  return (
    <Panel title="Обновления">
      <div className="setting-row">
        <div className="setting-text">
          <strong>{version === null ? 'Cutloom Desktop' : `Установлена версия ${version}`}</strong>
          <span className="muted small">{panelLine(state)}</span>
        </div>
        <div className="setting-control input-row">
          <button type="button" className="btn subtle" disabled={state.busy !== null} onClick={() => void store.check()}>
            <RefreshIcon size={15} aria-hidden /> Проверить
          </button>
          {state.release !== null && (
            <button type="button" className="btn primary" onClick={() => store.show(true)}>
              Обновить
            </button>
          )}
        </div>
      </div>
      <ErrorLine text={state.error} />
    </Panel>
  );
}
