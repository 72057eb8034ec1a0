/**
 * `ScanDialog`: finds installed editors and adds the chosen ones to the library. In its
 * first-run form (opened by the frame while the back end asks for onboarding) it scans at
 * once, offers to pin the editors, and every way out records onboarding as done.
 *
 * A scan and a save are tracked apart: the user may leave during the first scan, and a
 * scan that ends after Add or Finish began changes neither the selection nor the buttons.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, invoke } from '../bridge/bridge';
import { ask } from '../bridge/decode';
import { useLatestRequest } from '../components/latestRequest';
import { Modal } from '../components/Modal';
import { AppIcon, EmptyState } from '../components/widgets';
import { FolderIcon, LoaderIcon, ScanIcon } from './appIcons';
import { displayPath } from './paths';
import { groupCandidates, preselect } from './preselection';
import { readScanResult, type Candidate, type ScanResult } from './records';
import { ErrorLine } from './dialogParts';
import { useAppState, useAppStore } from './storeContext';

export interface ScanDialogProps {
  firstRun: boolean;
  onClose: () => void;
}

export function ScanDialog({ firstRun, onClose }: ScanDialogProps) {
  const store = useAppStore();
  const { apps } = useAppState();
  const [result, setResult] = useState<ScanResult | null>(null);
  const [selection, setSelection] = useState<Map<string, string>>(new Map());
  const [pin, setPin] = useState(true);
  const [scanning, setScanning] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  // Raised when a save begins: a scan started before it keeps its answer to itself.
  const saveEpoch = useRef(0);
  const beginScan = useLatestRequest();
  const libraryRef = useRef(apps);
  libraryRef.current = apps;
  const started = useRef(false);

  const scan = useCallback(
    async (directory: string | null) => {
      const current = beginScan();
      const epoch = saveEpoch.current;
      const kept = () => current() && epoch === saveEpoch.current;
      setScanning(true);
      setError('');
      try {
        const found = await ask('scan_applications', { directory }, readScanResult);
        if (!kept()) return;
        setResult(found);
        setSelection(preselect(found.candidates, libraryRef.current));
      } catch (failure) {
        if (kept()) setError(errorText(failure));
      } finally {
        if (current()) setScanning(false);
      }
    },
    [beginScan],
  );

  const chooseFolder = async () => {
    let folder: unknown;
    try {
      folder = await invoke('plugin:dialog|open', { options: { directory: true } });
    } catch (failure) {
      setError(errorText(failure));
      return;
    }
    if (typeof folder === 'string' && folder !== '') await scan(folder);
  };

  useEffect(() => {
    if (firstRun && !started.current) {
      started.current = true;
      void scan(null);
    }
    // Only the first opening scans by itself.
  }, [firstRun, scan]);

  const complete = async () => {
    await store.invokeAndRefresh('complete_onboarding');
  };

  const beginSave = () => {
    saveEpoch.current += 1;
    setSaving(true);
    setError('');
  };

  const finish = async () => {
    if (!firstRun) {
      onClose();
      return;
    }
    beginSave();
    try {
      await complete();
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setSaving(false);
    }
  };

  const chosen: Candidate[] = [];
  if (result !== null) {
    for (const group of groupCandidates(result.candidates)) {
      const path = selection.get(group.appId);
      const candidate = group.candidates.find((c) => c.path === path);
      if (candidate !== undefined) chosen.push(candidate);
    }
  }

  const add = async () => {
    beginSave();
    const sent = chosen;
    try {
      await store.invokeAndRefresh(
        'add_detected',
        { candidates: sent, pin: firstRun && pin },
        `Добавлено программ: ${sent.length}`,
      );
      store.navigate('library');
      if (firstRun) await complete();
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setSaving(false);
    }
  };

  const busy = scanning || saving;
  const closable = !saving && (firstRun || !scanning);
  const groups = result === null ? [] : groupCandidates(result.candidates);

  return (
    <Modal
      title={firstRun ? 'Настроить быстрый запуск' : 'Поиск установленных программ'}
      wide
      busy={!closable}
      onClose={() => void finish()}
    >
      <div className="modal-body scan-dialog">
        <p className="muted">
          Поиск проверяет реестр, ярлыки меню «Пуск» и стандартные папки установки. Можно указать свою папку.
        </p>
        {firstRun && (
          <p>
            <kbd className="kbd">Ctrl+K</kbd> открывает программы, проекты и рабочие наборы. Выберите редакторы,
            которые хотите добавить в библиотеку.
          </p>
        )}
        <div className="button-row">
          <button type="button" className="btn primary" disabled={busy} onClick={() => void scan(null)}>
            {scanning ? <LoaderIcon size={16} className="spin" aria-hidden /> : <ScanIcon size={16} aria-hidden />}
            Сканировать Windows
          </button>
          <button type="button" className="btn subtle" disabled={busy} onClick={() => void chooseFolder()}>
            <FolderIcon size={16} aria-hidden />
            Выбрать папку
          </button>
        </div>
        {result?.limited && (
          <p className="muted">Достигнут предел обхода. Укажите папку конкретной программы для более точного поиска.</p>
        )}
        {result !== null &&
          (groups.length === 0 ? (
            <EmptyState
              title="Поддерживаемые программы не найдены"
              description="Попробуйте выбрать папку установки или добавьте EXE вручную из библиотеки."
            />
          ) : (
            <ul className="scan-rows">
              {groups.map((group) => {
                const first = group.candidates[0];
                return (
                  <li key={group.appId} className="scan-row">
                    <AppIcon app={null} categoryId={first.categoryId} />
                    <strong className="cut">{first.name}</strong>
                    <select
                      aria-label={`Установка ${first.name}`}
                      value={selection.get(group.appId) ?? ''}
                      disabled={busy}
                      onChange={(event) => {
                        const next = new Map(selection);
                        if (event.target.value === '') next.delete(group.appId);
                        else next.set(group.appId, event.target.value);
                        setSelection(next);
                      }}
                    >
                      <option value="">Пропустить</option>
                      {group.candidates.map((candidate) => (
                        <option key={candidate.path} value={candidate.path}>
                          {displayPath(candidate.path)}
                        </option>
                      ))}
                    </select>
                  </li>
                );
              })}
            </ul>
          ))}
        <ErrorLine text={error} />
        {firstRun && chosen.length > 0 && (
          <label className="check">
            <input type="checkbox" checked={pin} disabled={saving} onChange={(event) => setPin(event.target.checked)} />
            Закрепить выбранные редакторы
          </label>
        )}
      </div>
      <div className="modal-footer">
        <button type="button" className="btn subtle" disabled={!closable} onClick={() => void finish()}>
          {firstRun ? 'Позже' : 'Закрыть'}
        </button>
        <button type="button" className="btn primary" disabled={busy || chosen.length === 0} onClick={() => void add()}>
          {chosen.length > 0 ? `Добавить (${chosen.length})` : 'Добавить'}
        </button>
      </div>
    </Modal>
  );
}
