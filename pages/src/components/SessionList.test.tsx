import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LibraryApplication, SessionRow } from './records';
import { SessionList } from './SessionList';

afterEach(cleanup);

const session = (id: number, appId: string, appName: string): SessionRow => ({
  id,
  appId,
  appName,
  categoryId: '3d',
  startedAt: 1772716020,
  endedAt: 1772719620,
  totalSeconds: 5430,
  activeSeconds: 5000,
  idleSeconds: 430,
  launchSource: 'external',
  closeReason: 'closed',
  projectId: null,
  projectName: null,
  editId: null,
  excluded: false,
  originalEndedAt: 1772719620,
  projectRevision: 0,
  splitProject: false,
});
const blender = { id: 'blender', name: 'Blender', categoryId: '3d', icon: null, cover: null } as LibraryApplication;

describe('SessionList', () => {
  it('links applications of the library to their page and writes start and length', () => {
    const open = vi.fn();
    render(<SessionList sessions={[session(1, 'blender', 'Blender'), session(2, 'gone', '<i>Старое</i>')]} applications={[blender]} onOpenApplication={open} />);
    fireEvent.click(screen.getByRole('button', { name: 'Blender' }));
    expect(open).toHaveBeenCalledWith(blender);
    expect(screen.getByText('<i>Старое</i>').tagName).toBe('STRONG');
    expect(screen.getAllByText('5 мар., 14:07')).toHaveLength(2);
    expect(screen.getAllByText('1 ч 30 мин')).toHaveLength(2);
  });

  it('shows its empty text without sessions', () => {
    render(<SessionList sessions={[]} applications={[]} emptyText="Нет сессий за день" />);
    expect(screen.getByText('Нет сессий за день')).toBeTruthy();
    render(<SessionList sessions={[]} applications={[]} />);
    expect(screen.getByText('Сессий пока нет')).toBeTruthy();
  });
});
