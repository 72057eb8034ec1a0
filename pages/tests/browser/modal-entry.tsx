// A Modal on its own for the engines' Esc handling (a test bundle): window.__modal
// mounts one, counts close requests and switches busy.
import { createRoot } from 'react-dom/client';
import { Modal } from '../../src/components/Modal';

declare global {
  interface Window {
    __modal: { closes: number; setBusy(busy: boolean): void; open(): boolean };
  }
}

const host = document.createElement('div');
document.body.append(host);
const root = createRoot(host);
const state = { closes: 0, busy: false };
const draw = () =>
  root.render(
    <Modal title="Проверка" busy={state.busy} onClose={() => (state.closes += 1)}>
      <div className="modal-body">
        <input aria-label="Поле" />
      </div>
    </Modal>,
  );
window.__modal = {
  get closes() {
    return state.closes;
  },
  setBusy(busy) {
    state.busy = busy;
    draw();
  },
  open: () => document.querySelector('dialog')?.open === true,
};
draw();
