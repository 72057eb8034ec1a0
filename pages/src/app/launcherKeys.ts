/**
 * The launcher button's key label and the in-page launcher shortcut of the main window.
 * The in-page Ctrl+K steps aside when the global launcher shortcut is registered as the
 * same keys, and matches the physical key, so it works whatever the keyboard layout
 * (a Russian layout types "л" on that key). Pure; called by the frame.
 */
import type { Overview } from './records';

export const kDefaultLauncherKeys = 'Ctrl+K';

export function launcherKeys(overview: Overview): string {
  return overview.launcherShortcutRegistered ? overview.settings.launcherShortcut : kDefaultLauncherKeys;
}

export function inPageShortcutActive(overview: Overview): boolean {
  return !(overview.launcherShortcutRegistered && overview.settings.launcherShortcut === kDefaultLauncherKeys);
}

export interface KeyPress {
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  code: string;
  repeat: boolean;
}

export function isLauncherKeyPress(event: KeyPress): boolean {
  return event.ctrlKey && !event.altKey && !event.shiftKey && event.code === 'KeyK' && !event.repeat;
}
