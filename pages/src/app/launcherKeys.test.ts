import { expect, it } from 'vitest';
import { inPageShortcutActive, isLauncherKeyPress, launcherKeys } from './launcherKeys';
import { overviewWith } from './testing';

it('labels the button and steps aside for the same global keys', () => {
  const cases: [string, boolean, string, boolean][] = [
    // stored shortcut, registered, label, in-page shortcut active
    ['Ctrl+K', true, 'Ctrl+K', false],
    ['Ctrl+Shift+K', true, 'Ctrl+Shift+K', true],
    ['Ctrl+K', false, 'Ctrl+K', true], // registration failed: the page serves the keys
    ['', false, 'Ctrl+K', true], // switched off
  ];
  for (const [launcherShortcut, launcherShortcutRegistered, label, active] of cases) {
    const overview = overviewWith({ settings: { launcherShortcut }, launcherShortcutRegistered });
    expect([launcherKeys(overview), inPageShortcutActive(overview)]).toEqual([label, active]);
  }
});

it('takes Ctrl and the physical K alone, not auto-repeated', () => {
  const press = { ctrlKey: true, altKey: false, shiftKey: false, code: 'KeyK', key: 'k', repeat: false };
  const cases: [Partial<typeof press>, boolean][] = [
    [{}, true],
    [{ key: 'л' }, true], // a Russian layout: the same physical key
    [{ code: 'KeyL', key: 'k' }, false], // another key that types k in some layout
    [{ shiftKey: true }, false],
    [{ altKey: true }, false],
    [{ ctrlKey: false }, false],
    [{ repeat: true }, false],
  ];
  for (const [change, taken] of cases) expect(isLauncherKeyPress({ ...press, ...change }), JSON.stringify(change)).toBe(taken);
});
