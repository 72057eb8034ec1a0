import { describe, expect, it, vi } from 'vitest';
import { notifyError, setErrorSink } from './notify';

describe('notifyError', () => {
  it('hands the unchanged text of any error value to the installed sink', () => {
    const seen: string[] = [];
    const remove = setErrorSink((text) => seen.push(text));
    notifyError('Command select_project not allowed by ACL');
    notifyError(new Error('Хранилище трекера временно недоступно.'));
    notifyError(42);
    remove();
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    notifyError('после');
    expect(seen).toEqual(['Command select_project not allowed by ACL', 'Хранилище трекера временно недоступно.', '42']);
    expect(console).toHaveBeenCalledWith('после');
    console.mockRestore();
  });
});
