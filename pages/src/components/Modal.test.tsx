import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Modal } from './Modal';

afterEach(cleanup);

function dialog(): HTMLDialogElement {
  return document.querySelector('dialog') as HTMLDialogElement;
}

describe('Modal', () => {
  it('asks its caller to close on Esc and on the cross, and never closes by itself', () => {
    const onClose = vi.fn();
    render(<Modal title="Сессия" onClose={onClose} />);
    expect(dialog().open).toBe(true);
    fireEvent.keyDown(dialog(), { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть', hidden: true }));
    expect(onClose).toHaveBeenCalledTimes(2);
    const cancel = new Event('cancel', { cancelable: true });
    dialog().dispatchEvent(cancel);
    expect(cancel.defaultPrevented).toBe(true);
    expect(dialog().open).toBe(true);
  });

  it('is named by its title', () => {
    render(<Modal title="Новый EXE · Blender" onClose={() => {}} />);
    expect(screen.getByRole('dialog', { name: 'Новый EXE · Blender' })).toBe(dialog());
  });

  it('does nothing on Esc or the cross while busy', () => {
    const onClose = vi.fn();
    render(<Modal title="Сессия" onClose={onClose} busy />);
    fireEvent.keyDown(dialog(), { key: 'Escape' });
    const cross = screen.getByRole('button', { name: 'Закрыть', hidden: true });
    expect(cross).toHaveProperty('disabled', true);
    fireEvent.click(cross);
    expect(onClose).not.toHaveBeenCalled();
  });
});
