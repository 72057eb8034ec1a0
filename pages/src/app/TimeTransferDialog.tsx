/**
 * `TimeTransferDialog`: attribute a range of a finished session to a project (or to none).
 * Opened by the history page for a row, and by the unassigned-time banner in reminder
 * mode, where a project must be chosen and may become the active one. The range is held as
 * clock texts of offsets from the session start; the sliders mirror them. The transfer
 * carries the row's `editId` and `projectRevision` as they were when the dialog opened.
 */
import { useEffect, useState } from 'react';
import { errorText } from '../bridge/bridge';
import { readSpans } from '../components/records';
import { ask } from '../bridge/decode';
import { formatClock, formatDuration, shortDateTimeFormat } from '../components/formats';
import { useLatestRequest } from '../components/latestRequest';
import { Modal } from '../components/Modal';
import { CheckField, DialogFooter, ErrorLine } from './dialogParts';
import { initialTarget, parseClock, reportedLength, transferRange } from './history';
import type { SessionRow, Span } from './records';
import { useAppState, useAppStore } from './storeContext';

/** A slider over the session's seconds mirroring a clock text; an unreadable text puts it at its end. */
function ClockSlider({
  label,
  text,
  length,
  fallback,
  onChange,
}: {
  label: string;
  text: string;
  length: number;
  fallback: number;
  onChange: (text: string) => void;
}) {
  const parsed = parseClock(text);
  return (
    <input
      type="range"
      aria-label={label}
      min={0}
      max={length}
      step={1}
      value={Number.isNaN(parsed) ? fallback : Math.min(length, parsed)}
      onChange={(event) => onChange(formatClock(Number(event.target.value)))}
    />
  );
}

export function TimeTransferDialog({
  row,
  reminder = false,
  onClose,
}: {
  row: SessionRow;
  reminder?: boolean;
  onClose: () => void;
}) {
  const store = useAppStore();
  const { overview } = useAppState();
  const projects = overview.projects;
  const length = reportedLength(row);
  const [startText, setStartText] = useState(formatClock(0));
  const [endText, setEndText] = useState(formatClock(length));
  const [target, setTarget] = useState(() => initialTarget(projects, row, overview.activeProject));
  const [makeActive, setMakeActive] = useState(true);
  const [spans, setSpans] = useState<Span[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const beginSpans = useLatestRequest();
  useEffect(() => {
    const current = beginSpans();
    ask('session_project_spans', { id: row.id }, readSpans)
      .then((answer) => {
        if (current()) setSpans(answer);
      })
      .catch((failure) => {
        if (current()) setError(errorText(failure));
      });
  }, [beginSpans, row.id]);

  const range = transferRange(startText, endText, length);
  const chosen = projects.find((project) => project.id === target);
  const offerActive = reminder && chosen !== undefined && chosen.archivedAt === null;
  const names = new Map(projects.map((project) => [project.id, project.name]));

  const submit = async () => {
    if (range === null) return;
    setBusy(true);
    setError('');
    const projectId = target === '' ? null : target;
    try {
      await store.invokeAndRefresh(
        'transfer_session_time',
        {
          id: row.id,
          transfer: {
            expectedEditId: row.editId,
            expectedRevision: row.projectRevision,
            from: row.startedAt + range.start,
            to: row.startedAt + range.end,
            projectId,
          },
        },
        'Время перенесено',
      );
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
      return;
    }
    if (offerActive && makeActive) {
      await store.invokeAndRefresh('select_project', { id: projectId }).catch((failure) => store.notifyError(failure));
    }
    onClose();
  };

  return (
    <Modal title={`Перенести время · ${row.appName}`} wide busy={busy} onClose={onClose}>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <div className="modal-body form-grid">
          <p className="muted">{`${shortDateTimeFormat(row.startedAt * 1000)} · Длительность ${formatDuration(length)}`}</p>
          {spans.length > 0 && (
            <div className="button-row span-choices" role="group" aria-label="Текущая привязка времени">
              {spans.map((span) => {
                const start = span.from - row.startedAt;
                const end = span.to - row.startedAt;
                const name = (span.projectId !== null ? names.get(span.projectId) : undefined) ?? 'Без проекта';
                return (
                  <button
                    key={span.from}
                    type="button"
                    className="btn subtle small"
                    disabled={busy}
                    onClick={() => {
                      setStartText(formatClock(start));
                      setEndText(formatClock(end));
                    }}
                  >
                    {`${name} · ${formatClock(start)}–${formatClock(end)}`}
                  </button>
                );
              })}
            </div>
          )}
          <fieldset className="field" disabled={busy}>
            <legend className="field-label">Отрезок от начала сессии</legend>
            <div className="input-row">
              <ClockField label="Начало " value={startText} placeholder="00:00:00" onChange={setStartText} />
              <ClockField label="Конец " value={endText} placeholder="00:30:00" onChange={setEndText} />
            </div>
            <ClockSlider label="Начало на шкале" text={startText} length={length} fallback={0} onChange={setStartText} />
            <ClockSlider label="Конец на шкале" text={endText} length={length} fallback={length} onChange={setEndText} />
          </fieldset>
          <label className="field">
            <span className="field-label">Куда перенести</span>
            <select value={target} required={reminder} disabled={busy} onChange={(event) => setTarget(event.target.value)}>
              <option value="">{reminder ? 'Выберите проект' : 'Без проекта'}</option>
              {projects.map((project) => (
                <option key={project.id} value={project.id}>
                  {project.archivedAt === null ? project.name : `${project.name} · архив`}
                </option>
              ))}
            </select>
          </label>
          {offerActive && (
            <CheckField
              label="Выбрать этот проект для дальнейшей работы"
              checked={makeActive}
              disabled={busy}
              onChange={setMakeActive}
            />
          )}
          <ErrorLine text={error} />
        </div>
        <DialogFooter cancelDisabled={busy} onCancel={onClose}>
          <button
            type="submit"
            className="btn primary"
            disabled={busy || range === null || (reminder && target === '')}
          >
            Перенести время
          </button>
        </DialogFooter>
      </form>
    </Modal>
  );
}

function ClockField({
  label,
  value,
  placeholder,
  onChange,
}: {
  label: string;
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
}) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <input className="mono" value={value} placeholder={placeholder} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}
