/**
 * `SessionEditDialog`: cut time off the end of a finished session, exclude it from
 * statistics and reports, or undo its latest correction. Works on the row as it was when
 * opened: `expectedEditId` is that row's, so a change made meanwhile is refused by the
 * back end rather than overwritten. Opened by the history page.
 */
import { useState } from 'react';
import { errorText } from '../bridge/bridge';
import { formatDuration, shortDateTimeFormat, timeOfDayFormat } from '../components/formats';
import { Modal } from '../components/Modal';
import { DialogFooter, ErrorLine } from './dialogParts';
import { cutValid, maxCut, reportedEnd, trimDefaults } from './history';
import type { SessionRow } from './records';
import { useAppStore } from './storeContext';

type Edit = { kind: 'trim'; endAt: number } | { kind: 'exclude' } | { kind: 'undo' };

/** A number field's text as a number; an emptied field is no number at all. */
function fieldNumber(text: string): number {
  return text.trim() === '' ? Number.NaN : Number(text);
}

/** Local hours:minutes:seconds of an instant in Unix seconds. */
function clockOf(seconds: number): string {
  const date = new Date(seconds * 1000);
  return `${timeOfDayFormat(date)}:${String(date.getSeconds()).padStart(2, '0')}`;
}

export function SessionEditDialog({ row, onClose }: { row: SessionRow; onClose: () => void }) {
  const store = useAppStore();
  const end = reportedEnd(row);
  const limit = maxCut(row);
  const initial = trimDefaults(limit);
  const [minutes, setMinutes] = useState(String(initial.minutes));
  const [seconds, setSeconds] = useState(String(initial.seconds));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const cut = fieldNumber(minutes) * 60 + fieldNumber(seconds);
  const valid = cutValid(cut, limit);
  const trimmable = !row.excluded && limit > 0;

  const send = async (edit: Edit) => {
    setBusy(true);
    setError('');
    try {
      await store.invokeAndRefresh('edit_session', { id: row.id, expectedEditId: row.editId, edit });
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <Modal title={`Правка сессии · ${row.appName}`} wide busy={busy} onClose={onClose}>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (trimmable && valid) void send({ kind: 'trim', endAt: end - cut });
        }}
      >
        <div className="modal-body">
          <p className="muted">
            {`${shortDateTimeFormat(row.startedAt * 1000)} · Открыто ${formatDuration(row.totalSeconds)} · Активно ${formatDuration(row.activeSeconds)}`}
          </p>
          {row.excluded && <p>Сессия исключена из статистики и отчётов. Отмените правку, чтобы вернуть её.</p>}
          {trimmable && (
            <fieldset className="field" disabled={busy}>
              <legend className="field-label">Убрать с конца сессии</legend>
              <div className="input-row">
                <label className="field">
                  <span className="field-label">Минут</span>
                  <input
                    type="number"
                    min={0}
                    max={Math.floor(limit / 60)}
                    step={1}
                    required
                    value={minutes}
                    onChange={(event) => setMinutes(event.target.value)}
                  />
                </label>
                <label className="field">
                  <span className="field-label">Секунд</span>
                  <input
                    type="number"
                    min={0}
                    max={59}
                    step={1}
                    required
                    value={seconds}
                    onChange={(event) => setSeconds(event.target.value)}
                  />
                </label>
              </div>
              <p className="muted small">{valid ? `Новый конец · ${clockOf(end - cut)}` : 'Выберите время в пределах сессии.'}</p>
            </fieldset>
          )}
          <ErrorLine text={error} />
        </div>
        <DialogFooter cancelDisabled={busy} onCancel={onClose}>
          {row.editId !== null && (
            <button type="button" className="btn subtle" disabled={busy} onClick={() => void send({ kind: 'undo' })}>
              Отменить правку
            </button>
          )}
          {!row.excluded && (
            <button type="button" className="btn subtle" disabled={busy} onClick={() => void send({ kind: 'exclude' })}>
              Исключить из отчётов
            </button>
          )}
          {trimmable && (
            <button type="submit" className="btn primary" disabled={busy || !valid}>
              Обрезать
            </button>
          )}
        </DialogFooter>
      </form>
    </Modal>
  );
}
