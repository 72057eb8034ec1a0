import { afterEach, describe, expect, it } from 'vitest';
import { invoke } from './bridge';
import { installMockBridge, type MockBridge } from './mock';

let bridge: MockBridge | null = null;
afterEach(() => bridge?.uninstall());

describe('the mock bridge of a window', () => {
  it.each([
    ['launcher', 'launcher_state', 'ok'],
    ['launcher', 'activate_application', 'ok'],
    ['launcher', 'switcher_state', 'Command switcher_state not allowed by ACL'],
    ['switcher', 'select_project', 'ok'],
    ['switcher', 'pin_application', 'Command pin_application not allowed by ACL'],
    ['switcher', 'plugin:event|listen', 'ok'],
    ['launcher', 'plugin:dialog|open', 'Command plugin:dialog|open not allowed by ACL'],
    ['main', 'plugin:dialog|open', 'ok'],
    ['main', 'no_such_command', 'Command no_such_command not allowed by ACL'],
    ['main', 'plugin:window|close', 'Command plugin:window|close not allowed by ACL'],
    ['main', 'plugin:dialog|message', 'Command plugin:dialog|message not allowed by ACL'],
    ['startup', 'plugin:event|emit', 'Command plugin:event|emit not allowed by ACL'],
  ])('%s calling %s: %s', async (window, command, outcome) => {
    bridge = installMockBridge({ [command]: () => null }, { window });
    const answer = await invoke(command, { event: 'x', handler: 1 }).then(
      () => 'ok',
      (error) => error,
    );
    expect(answer).toBe(outcome);
  });

  it('answers a granted command it has no answer for as the program does', async () => {
    bridge = installMockBridge({}, { window: 'switcher' });
    await expect(invoke('switcher_state')).rejects.toBe('Command switcher_state not found');
  });

  it('holds an answer until released and answers dialogs from its queue', async () => {
    bridge = installMockBridge({ overview: () => 'later' }, { window: 'main' });
    const held = bridge.hold('overview');
    bridge.queueDialog('/home/u/a.blend');
    let settled = false;
    const first = invoke('overview').then((v) => ((settled = true), v));
    await new Promise((r) => setTimeout(r, 5));
    expect(settled).toBe(false);
    held.release('now');
    expect(await first).toBe('now');
    expect(await invoke('overview')).toBe('later');
    expect(await invoke('plugin:dialog|open', {})).toBe('/home/u/a.blend');
    expect(await invoke('plugin:dialog|save', {})).toBeNull();
  });
});
