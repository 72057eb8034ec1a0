/**
 * `ApplicationDialog`: the editor of one library entry (or of a new one). Saving sends
 * the fields through `save_application` and opens the saved entry's page; a failure stays
 * in the dialog. The path field shows the stored path without its long-path prefix.
 */
import { useState, type FormEvent } from 'react';
import { errorText, invoke } from '../bridge/bridge';
import { text } from '../bridge/decode';
import { Modal } from '../components/Modal';
import { DeleteIcon, FolderIcon, ImageIcon } from './appIcons';
import { applicationInput, editorFields, nameFromExecutable, type EditorFields, type ImageChoice } from './editorPayload';
import { fileName } from './paths';
import type { LibraryApplication } from './records';
import { DialogFooter, ErrorLine } from './dialogParts';
import { useAppState, useAppStore } from './storeContext';

export const kExeFilter = { name: 'Программа Windows', extensions: ['exe'] };
const kImageFilter = { name: 'Изображение', extensions: ['png', 'jpg', 'jpeg', 'webp'] };

/** The shell's open dialog: a chosen path, or null when the user cancelled. */
export async function chooseFile(filter: { name: string; extensions: string[] }): Promise<string | null> {
  const path = await invoke('plugin:dialog|open', { options: { filters: [filter] } });
  return typeof path === 'string' && path !== '' ? path : null;
}

function ImageField({
  label,
  removeLabel,
  choice,
  stored,
  disabled,
  onChange,
  onError,
}: {
  label: string;
  removeLabel: string;
  choice: ImageChoice;
  stored: string | null;
  disabled: boolean;
  onChange: (choice: ImageChoice) => void;
  onError: (text: string) => void;
}) {
  const pick = async () => {
    try {
      const path = await chooseFile(kImageFilter);
      if (path !== null) onChange({ kind: 'file', path });
    } catch (error) {
      onError(errorText(error));
    }
  };
  const removable = choice.kind === 'file' || (choice.kind === 'unchanged' && stored !== null);
  return (
    <div className="field">
      <span className="field-label">{label}</span>
      <div className="button-row">
        <button type="button" className="btn subtle" disabled={disabled} onClick={() => void pick()}>
          <ImageIcon size={16} aria-hidden /> Выбрать
        </button>
        {removable && (
          <button
            type="button"
            className="icon-btn"
            aria-label={removeLabel}
            title={removeLabel}
            disabled={disabled}
            onClick={() => onChange({ kind: 'removed' })}
          >
            <DeleteIcon size={16} aria-hidden />
          </button>
        )}
      </div>
      {choice.kind === 'file' && <span className="muted cut">{fileName(choice.path)}</span>}
    </div>
  );
}

export function ApplicationDialog({ app, onClose }: { app: LibraryApplication | null; onClose: () => void }) {
  const store = useAppStore();
  const { categories } = useAppState();
  const [fields, setFields] = useState<EditorFields>(() => editorFields(app));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const change = (part: Partial<EditorFields>) => setFields((current) => ({ ...current, ...part }));

  const pickExecutable = async () => {
    try {
      const path = await chooseFile(kExeFilter);
      if (path === null) return;
      setFields((current) => ({
        ...current,
        path,
        name: current.name === '' ? nameFromExecutable(path) : current.name,
      }));
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError('');
    try {
      const id = await store.invokeAndRefresh('save_application', { input: applicationInput(fields, app) }, 'Запись сохранена', text);
      onClose();
      store.navigate('app', id);
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <Modal title={app === null ? 'Добавить программу' : 'Редактировать программу'} wide busy={busy} onClose={onClose}>
      <form onSubmit={(event) => void save(event)}>
        <div className="modal-body form-grid">
          <label className="field">
            <span className="field-label">Файл программы</span>
            <span className="input-row">
              <input
                value={fields.path}
                placeholder="C:\Program Files\…\Editor.exe"
                required={app === null}
                onChange={(event) => change({ path: event.target.value })}
              />
              <button type="button" className="btn subtle" disabled={busy} onClick={() => void pickExecutable()}>
                <FolderIcon size={16} aria-hidden /> Выбрать
              </button>
            </span>
          </label>
          <label className="field">
            <span className="field-label">Название</span>
            <input value={fields.name} required maxLength={100} onChange={(event) => change({ name: event.target.value })} />
          </label>
          <label className="field">
            <span className="field-label">Разработчик</span>
            <input value={fields.developer} maxLength={100} onChange={(event) => change({ developer: event.target.value })} />
          </label>
          <label className="field">
            <span className="field-label">Категория</span>
            <select value={fields.categoryId} onChange={(event) => change({ categoryId: event.target.value })}>
              {categories.map((category) => (
                <option key={category.id} value={category.id}>
                  {category.name}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span className="field-label">Аргументы запуска</span>
            <textarea
              rows={2}
              value={fields.args}
              placeholder="Один аргумент в строке"
              onChange={(event) => change({ args: event.target.value })}
            />
          </label>
          <ImageField
            label="Иконка"
            removeLabel="Убрать иконку"
            choice={fields.icon}
            stored={app?.icon ?? null}
            disabled={busy}
            onChange={(icon) => change({ icon })}
            onError={setError}
          />
          <ImageField
            label="Обложка"
            removeLabel="Убрать обложку"
            choice={fields.cover}
            stored={app?.cover ?? null}
            disabled={busy}
            onChange={(cover) => change({ cover })}
            onError={setError}
          />
          <label className="check">
            <input type="checkbox" checked={fields.tracking} onChange={(event) => change({ tracking: event.target.checked })} />
            Отслеживать время работы
          </label>
          <ErrorLine text={error} />
        </div>
        <DialogFooter cancelDisabled={busy} onCancel={onClose}>
          <button type="submit" className="btn primary" disabled={busy}>
            Сохранить
          </button>
        </DialogFooter>
      </form>
    </Modal>
  );
}
