/**
 * `Modal`: a native modal dialog, opened when mounted and closed when unmounted. The
 * caller owns whether it is shown: Esc and the cross only ask the caller to close it
 * (its close action), and do nothing while the dialog's command runs (busy).
 *
 * Engines differ on Esc: Chromium fires `cancel` and, when a page keeps refusing it
 * without a user gesture in between, closes the dialog anyway; WebKitGTK fires only the
 * key event. So the key is taken on keydown (its default suppressed, which also stops the
 * `cancel`), `cancel` is refused, and a dialog closed behind our back is shown again.
 */
import { useEffect, useId, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { CloseIcon } from './icons';

export interface ModalProps {
  title: ReactNode;
  children?: ReactNode;
  onClose: () => void;
  wide?: boolean;
  busy?: boolean;
}

// The open dialogs, newest last. A modal dialog sits in the top layer and makes the rest of
// the page inert, so what must stay above everything (the toast) is drawn inside the
// newest one while any is open.
const openDialogs: HTMLDialogElement[] = [];
const dialogWatchers = new Set<() => void>();

function changeOpenDialogs(change: () => void): void {
  change();
  for (const watcher of dialogWatchers) watcher();
}

function watchOpenDialogs(watcher: () => void): () => void {
  dialogWatchers.add(watcher);
  return () => dialogWatchers.delete(watcher);
}

/** The newest open modal dialog, or null while none is open. */
export function useTopDialog(): HTMLDialogElement | null {
  return useSyncExternalStore(watchOpenDialogs, () => openDialogs.at(-1) ?? null);
}

export function Modal({ title, children, onClose, wide = false, busy = false }: ModalProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  const latest = useRef({ onClose, busy });
  latest.current = { onClose, busy };

  useEffect(() => {
    const element = dialog.current;
    if (element === null) return;
    let mounted = true;
    const show = () => {
      if (element.open) return;
      if (typeof element.showModal === 'function' && element.isConnected) element.showModal();
      else element.setAttribute('open', '');
    };
    const requestClose = () => {
      if (!latest.current.busy) latest.current.onClose();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      requestClose();
    };
    const onCancel = (event: Event) => {
      event.preventDefault();
    };
    const onClosed = () => {
      if (mounted) show();
    };
    element.addEventListener('keydown', onKeyDown);
    element.addEventListener('cancel', onCancel);
    element.addEventListener('close', onClosed);
    show();
    changeOpenDialogs(() => openDialogs.push(element));
    return () => {
      mounted = false;
      changeOpenDialogs(() => openDialogs.splice(openDialogs.indexOf(element), 1));
      element.removeEventListener('keydown', onKeyDown);
      element.removeEventListener('cancel', onCancel);
      element.removeEventListener('close', onClosed);
      if (element.open) {
        if (typeof element.close === 'function') element.close();
        else element.removeAttribute('open');
      }
    };
  }, []);

  return (
    <dialog ref={dialog} className={wide ? 'modal wide' : 'modal'} aria-labelledby={titleId} aria-busy={busy || undefined}>
      <div className="modal-head">
        <h2 id={titleId}>{title}</h2>
        <button
          type="button"
          className="icon-btn"
          title="Закрыть"
          aria-label="Закрыть"
          disabled={busy}
          onClick={() => {
            if (!latest.current.busy) latest.current.onClose();
          }}
        >
          <CloseIcon size={18} aria-hidden="true" />
        </button>
      </div>
      {children}
    </dialog>
  );
}
