import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installMockBridge, type MockBridge } from '../bridge/mock';
import { showStartupProgress, startStartupScreen } from './StartupScreen';

const markup = `
  <div id="update-title">Проверяем обновления</div>
  <div id="update-detail">Запускаем Cutloom…</div>
  <progress id="update-progress" max="100" hidden></progress>`;

let bridge: MockBridge | null = null;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const text = (id: string) => document.getElementById(id)!.textContent;
const bar = () => document.getElementById('update-progress') as HTMLProgressElement;

beforeEach(() => {
  document.body.innerHTML = markup;
});
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
});

describe('the startup screen', () => {
  it.each([
    ['a known size', { phase: 'downloading', downloaded: 5_000_000, total: 20_000_000 }, 'Загружаем обновление · 25%', 25],
    ['an unknown size', { phase: 'downloading', downloaded: 4096, total: null }, 'Загружаем обновление…', null],
    ['the install phase', { phase: 'installing' }, 'Устанавливаем обновление…', null],
  ] as const)('shows %s', (_name, progress, detail, value) => {
    showStartupProgress(document, { phase: 'updating', version: '0.9.0', progress });
    expect(text('update-title')).toBe('Новая версия 0.9.0');
    expect(text('update-detail')).toBe(detail);
    expect(bar().hidden).toBe(false);
    expect(bar().getAttribute('value')).toBe(value === null ? null : String(value));
  });

  it('keeps the markup while checking, and after a failed getter', async () => {
    showStartupProgress(document, { phase: 'checking' });
    bridge = installMockBridge({ startup_update_progress: () => Promise.reject('Откройте экран запуска Cutloom.') }, { window: 'startup' });
    startStartupScreen(document);
    await settle();
    expect(text('update-title')).toBe('Проверяем обновления');
    expect(text('update-detail')).toBe('Запускаем Cutloom…');
    expect(bar().hidden).toBe(true);
  });

  it('listens before it asks, and an event beats an older answer', async () => {
    bridge = installMockBridge({}, { window: 'startup' });
    const held = bridge.hold('startup_update_progress');
    startStartupScreen(document);
    await settle();
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['plugin:event|listen', 'startup_update_progress']);
    bridge.emit('startup-update-progress', {
      phase: 'updating',
      version: '0.9.1',
      progress: { phase: 'downloading', downloaded: 1, total: 2 },
    });
    held.release({ phase: 'updating', version: '0.9.0', progress: { phase: 'downloading', downloaded: 0, total: null } });
    await settle();
    expect(text('update-title')).toBe('Новая версия 0.9.1');
    expect(bar().value).toBe(50);
  });
});
