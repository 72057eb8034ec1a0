import { afterEach, describe, expect, it } from 'vitest';
import { installMockBridge, type MockBridge } from '../bridge/mock';
import { listenThenAsk } from './listenThenAsk';

let bridge: MockBridge;
afterEach(() => bridge.uninstall());
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('listen, then ask', () => {
  it('drops the getter\u2019s answer when an event came while it was under way', async () => {
    bridge = installMockBridge({}, { window: 'startup' });
    const held = bridge.hold('startup_update_progress');
    const shown: unknown[] = [];
    listenThenAsk({ event: 'startup-update-progress', getter: 'startup_update_progress', decode: (v) => v, show: (v) => shown.push(v), skipNull: true });
    await settle();
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['plugin:event|listen', 'startup_update_progress']);
    bridge.emit('startup-update-progress', { phase: 'updating', version: '0.9.0' });
    held.release({ phase: 'checking' });
    await settle();
    expect(shown).toEqual([{ phase: 'updating', version: '0.9.0' }]);
  });

  it('shows the answer when no event came, skips null, and ignores failures', async () => {
    bridge = installMockBridge({ startup_update_progress: () => ({ phase: 'checking' }) }, { window: 'startup' });
    const shown: unknown[] = [];
    listenThenAsk({ event: 'startup-update-progress', getter: 'startup_update_progress', decode: (v) => v, show: (v) => shown.push(v) });
    await settle();
    bridge.respond('startup_update_progress', () => null);
    listenThenAsk({ event: 'x-never', getter: 'startup_update_progress', decode: (v) => v, show: (v) => shown.push(v), skipNull: true });
    await settle();
    // Refused for this window: both the subscription and the getter fail, quietly.
    listenThenAsk({ event: 'desktop-update-status', getter: 'desktop_update_status', decode: (v) => v, show: (v) => shown.push(v) });
    await settle();
    expect(shown).toEqual([{ phase: 'checking' }]);
  });

  it('shows nothing once stopped and ends its subscription', async () => {
    bridge = installMockBridge({}, { window: 'main' });
    const held = bridge.hold('desktop_update_status');
    const shown: unknown[] = [];
    const stop = listenThenAsk({ event: 'desktop-update-status', getter: 'desktop_update_status', decode: (v) => v, show: (v) => shown.push(v) });
    await settle();
    stop();
    held.release({ phase: 'checking' });
    bridge.emit('desktop-update-status', { phase: 'checking' });
    await settle();
    expect(shown).toEqual([]);
    expect(bridge.activeSubscriptions('desktop-update-status')).toBe(0);
  });
});
