/**
 * `ClientPdfDialog`: the client PDF of the shown project for the page's period, with its
 * two options; runs the save flow and keeps its failure inside. Opened by the projects page.
 */
import { useState } from 'react';
import { errorText } from '../bridge/bridge';
import { ruDate } from '../components/formats';
import { Modal } from '../components/Modal';
import type { ReportSelection } from '../pdf/clientReportPdf';
import { DocumentIcon } from './appIcons';
import { saveClientPdf } from './clientPdfSave';
import { CheckField, DialogFooter, ErrorLine } from './dialogParts';
import { useAppStore } from './storeContext';

export function ClientPdfDialog({ selection, onClose }: { selection: ReportSelection; onClose: () => void }) {
  const store = useAppStore();
  const [programs, setPrograms] = useState(false);
  const [technicalTime, setTechnicalTime] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');

  const save = async () => {
    setSaving(true);
    setError('');
    try {
      if (await saveClientPdf(selection, { programs, technicalTime })) {
        onClose();
        store.notify('PDF-отчёт сохранён');
        return;
      }
    } catch (failure) {
      setError(errorText(failure));
    }
    setSaving(false);
  };

  return (
    <Modal title="PDF для клиента" busy={saving} onClose={onClose}>
      <div className="modal-body form-grid">
        <div className="pdf-box">
          <DocumentIcon size={20} aria-hidden />
          <div>
            <strong className="break">{selection.project.name}</strong>
            <p className="muted small">{`${ruDate(selection.fromDay)} — ${ruDate(selection.toDay)}`}</p>
          </div>
        </div>
        <p className="muted">В отчёт войдут активные часы, ставка и сумма за выбранный период.</p>
        <CheckField label="Показывать программы" checked={programs} disabled={saving} onChange={setPrograms} />
        <CheckField
          label="Показывать открытое время и простой"
          checked={technicalTime}
          disabled={saving}
          onChange={setTechnicalTime}
        />
        <ErrorLine text={error} />
      </div>
      <DialogFooter cancelDisabled={saving} onCancel={onClose}>
        <button type="button" className="btn primary" disabled={saving} onClick={() => void save()}>
          {saving ? 'Сохраняем…' : 'Сохранить PDF'}
        </button>
      </DialogFooter>
    </Modal>
  );
}
