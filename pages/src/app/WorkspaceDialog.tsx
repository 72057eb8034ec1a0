/**
 * `WorkspaceDialog`: binds a project file and the source and export folders to a project.
 * Paths come from the shell's open dialog and go back to the back end as received; they
 * are shown without the extended-length prefix. Opened by the projects page.
 */
import { useState } from 'react';
import { errorText, invoke } from '../bridge/bridge';
import { Modal } from '../components/Modal';
import { chooseFile } from './ApplicationDialog';
import { CloseIcon } from './appIcons';
import { DialogFooter, ErrorLine } from './dialogParts';
import { displayPath } from './paths';
import type { Project, Workspace } from '../components/records';
import { useAppStore } from './storeContext';

export const kProjectFileFilter = { name: 'Файл проекта', extensions: ['aep', 'aepx', 'blend', 'prproj'] };

export const kWorkspaceFields: readonly { key: keyof Workspace; label: string }[] = [
  { key: 'projectFile', label: 'Файл проекта' },
  { key: 'sourceFolder', label: 'Исходники' },
  { key: 'exportFolder', label: 'Экспорт' },
];

async function chooseFolder(): Promise<string | null> {
  const path = await invoke('plugin:dialog|open', { options: { directory: true } });
  return typeof path === 'string' && path !== '' ? path : null;
}

export function WorkspaceDialog({ project, onClose }: { project: Project; onClose: () => void }) {
  const store = useAppStore();
  const [workspace, setWorkspace] = useState<Workspace>({ ...project.workspace });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const choose = async (key: keyof Workspace) => {
    setError('');
    try {
      const path = key === 'projectFile' ? await chooseFile(kProjectFileFilter) : await chooseFolder();
      if (path !== null) setWorkspace((current) => ({ ...current, [key]: path }));
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const save = async () => {
    setBusy(true);
    setError('');
    try {
      await store.invokeAndRefresh('save_project_workspace', { id: project.id, workspace }, 'Файлы проекта сохранены');
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <Modal title="Привязать файлы проекта" wide busy={busy} onClose={onClose}>
      <div className="modal-body form-grid">
        {kWorkspaceFields.map(({ key, label }) => {
          const path = workspace[key];
          return (
            <div key={key} className="field">
              <span className="field-label">{label}</span>
              <div className="input-row">
                <button type="button" className="btn subtle" disabled={busy} onClick={() => void choose(key)}>
                  Выбрать
                </button>
                {path !== null && (
                  <>
                    <button
                      type="button"
                      className="icon-btn"
                      aria-label={`Убрать · ${label}`}
                      title={`Убрать · ${label}`}
                      disabled={busy}
                      onClick={() => setWorkspace((current) => ({ ...current, [key]: null }))}
                    >
                      <CloseIcon size={16} aria-hidden />
                    </button>
                    <span className="mono break">{displayPath(path)}</span>
                  </>
                )}
              </div>
            </div>
          );
        })}
        <ErrorLine text={error} />
      </div>
      <DialogFooter cancelDisabled={busy} onCancel={onClose}>
        <button type="button" className="btn primary" disabled={busy} onClick={() => void save()}>
          Сохранить
        </button>
      </DialogFooter>
    </Modal>
  );
}
