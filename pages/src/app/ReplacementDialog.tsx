/**
 * `ReplacementDialog`: points a library entry to a new executable, found by the back
 * end's search (automatic or in a chosen folder) or chosen by hand. Paths are shown
 * without the long-path prefix and sent back exactly as received.
 */
import { useCallback, useEffect, useState } from 'react';
import { errorText, invoke } from '../bridge/bridge';
import { ask } from '../bridge/decode';
import { useLatestRequest } from '../components/latestRequest';
import { Modal } from '../components/Modal';
import { chooseFile, kExeFilter } from './ApplicationDialog';
import { FolderIcon, SearchIcon } from './appIcons';
import { displayPath } from './paths';
import { readReplacementResult, type LibraryApplication, type ReplacementResult } from './records';
import { DialogFooter, ErrorLine } from './dialogParts';
import { useAppStore } from './storeContext';

export function ReplacementDialog({ app, onClose }: { app: LibraryApplication; onClose: () => void }) {
  const store = useAppStore();
  const [result, setResult] = useState<ReplacementResult | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [searching, setSearching] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const beginSearch = useLatestRequest();

  const search = useCallback(
    async (directory?: string) => {
      const current = beginSearch();
      setError('');
      setSelected(null);
      setResult(null);
      setSearching(true);
      try {
        const args: Record<string, unknown> = { id: app.id };
        if (directory !== undefined) args.directory = directory;
        const found = await ask('find_replacement', args, readReplacementResult);
        if (!current()) return;
        setResult(found);
        setSelected(found.paths.length === 1 ? found.paths[0]! : null);
      } catch (failure) {
        if (current()) setError(errorText(failure));
      } finally {
        if (current()) setSearching(false);
      }
    },
    [app.id, beginSearch],
  );

  // The automatic search runs when the dialog opens (each request mounts its own dialog).
  useEffect(() => {
    void search();
  }, [search]);

  const searchFolder = async () => {
    try {
      const folder = await invoke('plugin:dialog|open', { options: { directory: true } });
      if (typeof folder === 'string' && folder !== '') await search(folder);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const pickExecutable = async () => {
    try {
      const path = await chooseFile(kExeFilter);
      if (path === null) return;
      beginSearch(); // a search still running must not replace the choice
      setSearching(false);
      setResult({ paths: [path], limited: false });
      setSelected(path);
      setError('');
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const save = async () => {
    if (selected === null) return;
    setSaving(true);
    setError('');
    try {
      await store.invokeAndRefresh('repair_application', { id: app.id, path: selected }, 'Путь обновлён. История сохранена.');
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setSaving(false);
    }
  };

  const busy = searching || saving;
  return (
    <Modal title={`Новый EXE · ${app.name}`} wide busy={saving} onClose={onClose}>
      <div className="modal-body replacement-dialog">
        {app.executablePath !== null && (
          <p className="muted break">
            Прежний путь · <span className="mono">{displayPath(app.executablePath)}</span>
          </p>
        )}
        {searching && <p className="muted">Ищем установки…</p>}
        {result !== null &&
          (result.paths.length === 0 ? (
            <p className="muted">Совпадений нет. Укажите папку установки или выберите EXE вручную.</p>
          ) : (
            <fieldset className="radio-group">
              <legend>Выберите установку</legend>
              {result.paths.map((path) => (
                <label key={path} className="radio break">
                  <input
                    type="radio"
                    name="replacement"
                    checked={selected === path}
                    disabled={saving}
                    onChange={() => setSelected(path)}
                  />
                  <span className="mono">{displayPath(path)}</span>
                </label>
              ))}
            </fieldset>
          ))}
        {result?.limited && <p className="muted">Поиск ограничен. Для уточнения выберите папку программы.</p>}
        <div className="button-row">
          <button type="button" className="btn subtle" disabled={busy} onClick={() => void searchFolder()}>
            <SearchIcon size={16} aria-hidden /> Искать в папке
          </button>
          <button type="button" className="btn subtle" disabled={busy} onClick={() => void pickExecutable()}>
            <FolderIcon size={16} aria-hidden /> Выбрать EXE
          </button>
        </div>
        <ErrorLine text={error} />
      </div>
      <DialogFooter cancelDisabled={saving} onCancel={onClose}>
        <button type="button" className="btn primary" disabled={selected === null || busy} onClick={() => void save()}>
          Обновить путь
        </button>
      </DialogFooter>
    </Modal>
  );
}
