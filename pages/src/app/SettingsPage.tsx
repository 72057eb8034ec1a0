/**
 * `SettingsPage`: the settings form (a local copy that follows the store until edited),
 * the rows of the two palette shortcuts and the backups panel with its own 15 s poll.
 * The update panel takes its place between the shortcuts and the backups.
 */
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { errorText, invoke } from '../bridge/bridge';
import { readBackupStatus } from '../components/records';
import { ask } from '../bridge/decode';
import { dateKey } from '../components/formats';
import { Modal } from '../components/Modal';
import { PageHeader, Panel } from '../components/widgets';
import { DownloadIcon, FolderIcon, KeyboardIcon, RestoreIcon } from './appIcons';
import { DialogFooter, ErrorLine } from './dialogParts';
import { fileName } from './paths';
import { readSettings, type BackupStatus, type Settings } from './records';
import {
  backupLabel,
  formProblems,
  nameProblem,
  kShortcutRows,
  numberBounds,
  numberProblem,
  numberValue,
  shortcutLabel,
  type NumberField,
  type ShortcutRow,
} from './settingsForm';
import { useAppState, useAppStore } from './storeContext';
import { useLatestRequest } from '../components/latestRequest';
import { pollWhileVisible } from '../components/visiblePoll';
import { useAccount } from './AccountPoller';
import { UpdatePanel } from './UpdateControls';
import { useCommand } from './useCommand';

export const kBackupPollMs = 15000;
const kDatabaseFilter = { name: 'База Cutloom', extensions: ['sqlite3'] };

export function SettingsPage() {
  const { overview } = useAppState();
  const [restored, setRestored] = useState(0);
  // The form's save error is drawn at the bottom of the page, after every panel.
  const [saveError, setSaveError] = useState('');
  return (
    <section className="page">
      <PageHeader title="Настройки" description="Трекинг, запуск Windows и хранение данных." />
      <SettingsForm key={restored} stored={overview.settings} revision={overview.live.settingsRevision} onError={setSaveError} />
      <Panel title="Глобальные горячие клавиши">
        {kShortcutRows.map((row) => (
          <ShortcutSetting key={row.row} row={row} />
        ))}
      </Panel>
      <UpdatePanel />
      <BackupPanel onRestored={() => setRestored((count) => count + 1)} />
      {saveError !== '' && (
        <p className="error-text" role="alert">
          {saveError}
        </p>
      )}
    </section>
  );
}

function SettingRow({ title, text, children }: { title: string; text: string; children: ReactNode }) {
  return (
    <div className="setting-row">
      <div className="setting-text">
        <strong>{title}</strong>
        <span className="muted small">{text}</span>
      </div>
      <div className="setting-control">{children}</div>
    </div>
  );
}

function SettingsForm({ stored, revision, onError: setError }: { stored: Settings; revision: number; onError: (text: string) => void }) {
  const store = useAppStore();
  // The local copy and whether it holds an edit, changed together.
  const [{ form, changed }, setCopy] = useState({ form: stored, changed: false });
  const [saving, setSaving] = useState(false);
  const [, account] = useAccount();
  const signedOut = account.connection === 'signedOut';

  // Follows the store only while nothing is edited.
  useEffect(() => {
    setCopy((current) => (current.changed ? current : { form: stored, changed: false }));
  }, [stored, revision]);

  const edit = <K extends keyof Settings>(field: K, value: Settings[K]) => {
    setCopy((current) => ({ form: { ...current.form, [field]: value }, changed: true }));
  };

  const save = async () => {
    if (formProblems(form, signedOut).length > 0) return;
    setSaving(true);
    setError('');
    try {
      const answer = await store.invokeAndRefresh(
        'save_settings',
        { settings: { ...form, paused: store.state.overview.settings.paused } },
        'Настройки сохранены',
        readSettings,
      );
      setCopy({ form: answer, changed: false });
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  const toggle = (field: 'tracking' | 'autostart' | 'automaticBackups' | 'unassignedReminders', title: string, text: string) => (
    <SettingRow title={title} text={text}>
      <input
        type="checkbox"
        role="switch"
        className="switch"
        aria-label={title}
        checked={form[field]}
        onChange={(event) => edit(field, event.target.checked)}
      />
    </SettingRow>
  );
  const number = (field: NumberField, title: string, text: string) => (
    <SettingRow title={title} text={text}>
      <NumberInput label={title} field={field} form={form} onChange={(value) => edit(field, value)} />
    </SettingRow>
  );

  return (
    <form
      className="settings-form"
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <Panel title="Фоновая работа">
        {toggle('tracking', 'Отслеживать приложения', 'Автоматически записывать время работы с редакторами.')}
        {toggle('autostart', 'Запускать вместе с Windows', 'После входа в систему приложение откроется в трее.')}
        {toggle('automaticBackups', 'Автоматические копии', 'Одна копия в день, пока Cutloom работает.')}
        {toggle(
          'unassignedReminders',
          'Напоминать о времени без проекта',
          'После пяти минут активной работы предложить привязать записанное время.',
        )}
        {number('activeIdleMinutes', 'Пауза активного времени', 'Минут без ввода до остановки счёта активного времени.')}
        {number('sessionIdleMinutes', 'Порог простоя', 'Минут без ввода до отметки простоя в сессии.')}
      </Panel>
      <Panel title="Профиль и рабочая цель">
        {signedOut && (
          <SettingRow title="Имя без входа" text="Отображается до подключения аккаунта сайта.">
            <NameInput value={form.profileName} onChange={(value) => edit('profileName', value)} />
          </SettingRow>
        )}
        {number('weeklyGoalHours', 'Часов активной работы в неделю', 'Укажите 0, чтобы отключить цель.')}
      </Panel>
      <div className="button-row">
        <button type="submit" className="btn primary" disabled={!changed || saving}>
          Сохранить настройки
        </button>
      </div>
    </form>
  );
}

/**
 * The name used while signed out. "required" alone lets a name of spaces through, which the
 * form refuses: the refusal is the field's validity, so the browser shows it on submit.
 */
function NameInput({ value, onChange }: { value: string; onChange: (value: string) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const problem = nameProblem(value);
  useEffect(() => input.current?.setCustomValidity(problem), [problem]);
  return (
    <input
      ref={input}
      aria-label="Имя без входа"
      aria-invalid={problem !== '' || undefined}
      value={value}
      required
      maxLength={40}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

/**
 * A whole-number field whose emptied text counts as 0. The browser's own "required"
 * would refuse the empty text even where 0 is allowed, so the rule is checked here and
 * handed to the browser as the field's validity.
 */
function NumberInput({
  label,
  field,
  form,
  onChange,
}: {
  label: string;
  field: NumberField;
  form: Settings;
  onChange: (value: number) => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  const value = form[field];
  const [text, setText] = useState(String(value));
  const { min, max } = numberBounds(field, form);
  const problem = numberProblem(field, form);
  // Only a value from outside (the store, a save) rewrites the text: a text that already
  // reads as the value (an emptied field is 0) stays as typed.
  useEffect(() => {
    setText((current) => (numberValue(current) === value ? current : String(value)));
  }, [value]);
  useEffect(() => input.current?.setCustomValidity(problem), [problem]);
  return (
    <input
      ref={input}
      type="number"
      aria-label={label}
      aria-invalid={problem !== '' || undefined}
      min={min}
      max={max}
      step={1}
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        onChange(numberValue(event.target.value));
      }}
    />
  );
}

function ShortcutSetting({ row }: { row: ShortcutRow }) {
  const { overview } = useAppState();
  const stored = overview.settings[row.field];
  const registered = overview[row.registered];
  const { busy, error, run } = useCommand();
  const choices = row.offered.includes(stored) || stored === '' ? row.offered : [stored, ...row.offered];

  const register = (shortcut: string) => run('set_global_shortcut', { shortcut, launcher: row.row === 'launcher' });

  return (
    <div className="setting-row">
      <div className="setting-text">
        <strong>{row.title}</strong>
        {error !== '' ? (
          <span className="error-text small" role="alert">
            {error}
          </span>
        ) : (
          stored !== '' &&
          !registered && (
            <span className="muted small">
              {shortcutLabel(stored)} недоступно. Выберите другое сочетание или{' '}
              <button type="button" className="inline-link" disabled={busy} onClick={() => void register(stored)}>
                повторите регистрацию
              </button>
              .
            </span>
          )
        )}
      </div>
      <div className="setting-control input-row">
        <select aria-label={row.title} value={stored} disabled={busy} onChange={(event) => void register(event.target.value)}>
          {choices.map((combination) => (
            <option key={combination} value={combination}>
              {shortcutLabel(combination)}
            </option>
          ))}
          <option value="">Выключена</option>
        </select>
        <button type="button" className="btn subtle" disabled={busy} onClick={() => void run(row.open)}>
          <KeyboardIcon size={15} aria-hidden /> Открыть панель
        </button>
      </div>
    </div>
  );
}

type Restore = { id: string; label: string } | { path: string; label: string };

function BackupPanel({ onRestored }: { onRestored: () => void }) {
  const store = useAppStore();
  const { overview } = useAppState();
  const [status, setStatus] = useState<BackupStatus | null>(null);
  const [selected, setSelected] = useState('');
  const [asking, setAsking] = useState<Restore | null>(null);
  const [busy, setBusy] = useState(false);
  const [loadError, setLoadError] = useState('');
  const [actionError, setActionError] = useState('');

  // Polls and the reloads after a copy or a restore overlap: only the newest answer counts.
  const beginLoad = useLatestRequest();
  const load = useCallback(async () => {
    const current = beginLoad();
    try {
      const answer = await ask('backup_status', {}, readBackupStatus);
      if (!current()) return;
      setStatus(answer);
      setLoadError('');
    } catch (failure) {
      if (current()) setLoadError(errorText(failure));
    }
  }, [beginLoad]);
  useEffect(() => {
    void load();
    return pollWhileVisible(() => void load(), kBackupPollMs);
  }, [load]);

  const entries = status?.entries ?? [];
  const entry = entries.find((candidate) => candidate.id === selected) ?? entries[0];

  const saveCopy = async () => {
    setBusy(true);
    setActionError('');
    try {
      const path = await invoke('plugin:dialog|save', {
        options: { defaultPath: `cutloom-${dateKey(new Date())}.sqlite3`, filters: [kDatabaseFilter] },
      });
      if (typeof path === 'string' && path !== '') {
        await store.invokeAndRefresh('backup_database', { path }, 'Резервная копия сохранена');
      }
    } catch (failure) {
      setActionError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const openFile = async () => {
    setActionError('');
    try {
      const path = await invoke('plugin:dialog|open', { options: { filters: [kDatabaseFilter] } });
      if (typeof path === 'string' && path !== '') setAsking({ path, label: fileName(path) });
    } catch (failure) {
      setActionError(errorText(failure));
    }
  };

  const restore = async (choice: Restore) => {
    setBusy(true);
    setActionError('');
    try {
      await store.invokeAndRefresh('restore_backup', 'id' in choice ? { id: choice.id } : { path: choice.path }, 'Копия восстановлена');
      setAsking(null);
      setSelected('');
      onRestored();
      void load();
    } catch (failure) {
      setActionError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const forget = () => {
    setAsking(null);
    setActionError('');
  };

  return (
    <Panel title="Резервные копии">
      <SettingRow title="Копии на этом компьютере" text="Хранятся 7 ежедневных копий и 3 последние копии перед восстановлением.">
        <button type="button" className="btn subtle" disabled={busy} onClick={() => void saveCopy()}>
          <DownloadIcon size={15} aria-hidden /> Сохранить копию
        </button>
      </SettingRow>
      {entry !== undefined ? (
        <div className="input-row backup-choice">
          <select aria-label="Сохранённая копия" value={entry.id} disabled={busy} onChange={(event) => setSelected(event.target.value)}>
            {entries.map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {backupLabel(candidate)}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="btn subtle"
            disabled={busy}
            onClick={() => {
              setActionError('');
              setAsking({ id: entry.id, label: backupLabel(entry) });
            }}
          >
            <RestoreIcon size={15} aria-hidden /> Восстановить
          </button>
        </div>
      ) : (
        loadError === '' && (
          <p className="muted">{status === null ? 'Загружаем список копий…' : 'Сохранённых автокопий пока нет.'}</p>
        )
      )}
      <SettingRow title="Копия из файла" text="Выберите ранее сохранённый файл Cutloom.">
        <button type="button" className="btn subtle" disabled={busy} onClick={() => void openFile()}>
          <FolderIcon size={15} aria-hidden /> Открыть файл
        </button>
      </SettingRow>
      {overview.settings.automaticBackups && status?.automaticError != null && (
        <p className="error-text" role="alert">
          Автокопия не создана · {status.automaticError}
        </p>
      )}
      <ErrorLine text={loadError !== '' ? loadError : asking === null ? actionError : ''} />
      {asking !== null && (
        <Modal title="Восстановить резервную копию?" busy={busy} onClose={forget}>
          <div className="modal-body">
            <p>
              <strong className="break">{asking.label}</strong>
            </p>
            <p>
              Сессии, проекты, наборы и библиотека вернутся к состоянию на момент копии. Текущая база будет сохранена
              отдельно перед заменой.
            </p>
            <ErrorLine text={actionError} />
          </div>
          <DialogFooter cancelDisabled={busy} onCancel={forget}>
            <button type="button" className="btn danger" disabled={busy} onClick={() => void restore(asking)}>
              {busy ? 'Восстанавливаем…' : 'Подтвердить восстановление'}
            </button>
          </DialogFooter>
        </Modal>
      )}
    </Panel>
  );
}
