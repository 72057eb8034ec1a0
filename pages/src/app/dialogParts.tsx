/**
 * Pieces every dialog of the main window repeats: the error line, the footer with its
 * cancel button, and the confirmation of a removal. Stateless.
 */
import type { ReactNode } from 'react';
import { Modal } from '../components/Modal';

/** A failing command's text inside its dialog; nothing while there is none. */
export function ErrorLine({ text }: { text: string }) {
  if (text === '') return null;
  return (
    <p className="error-text" role="alert">
      {text}
    </p>
  );
}

export function DialogFooter({
  cancelDisabled,
  onCancel,
  cancelLabel = 'Отмена',
  children,
}: {
  cancelDisabled: boolean;
  onCancel: () => void;
  cancelLabel?: string;
  children: ReactNode;
}) {
  return (
    <div className="modal-footer">
      <button type="button" className="btn subtle" disabled={cancelDisabled} onClick={onCancel}>
        {cancelLabel}
      </button>
      {children}
    </div>
  );
}

/** "Remove?" with the consequence spelled out; closing and both buttons wait while busy. */
export function ConfirmRemoval({
  title,
  text,
  confirmLabel,
  busy,
  error = '',
  onConfirm,
  onClose,
}: {
  title: string;
  text: string;
  confirmLabel: string;
  busy: boolean;
  /** The refusal of the last try, shown inside the confirmation. */
  error?: string;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <Modal title={title} busy={busy} onClose={onClose}>
      <div className="modal-body">
        <p className="break">{text}</p>
        <ErrorLine text={error} />
      </div>
      <DialogFooter cancelDisabled={busy} onCancel={onClose}>
        <button type="button" className="btn danger" disabled={busy} onClick={onConfirm}>
          {confirmLabel}
        </button>
      </DialogFooter>
    </Modal>
  );
}

/** A labelled checkbox of a dialog's form. */
export function CheckField({
  label,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className="check">
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(event) => onChange(event.target.checked)} />
      {label}
    </label>
  );
}
