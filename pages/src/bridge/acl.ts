/**
 * Which commands a window may call, read from the same capability and permission files
 * in config/ that the program's C++ authority is built from (src/commands/authority.cpp),
 * by the same rules: a capability grants its permissions to its windows; a plain
 * permission names the program's own manifest, "key:identifier" a shell manifest, whose
 * commands reach the check as "plugin:<key without core:>|<command or its alias>".
 * Used by the mock bridge, so a page calling a command its window lacks fails its tests.
 */
import appManifest from '../../../config/permissions/app.json';
import shellManifests from '../../../config/permissions/shell.json';
import launcher from '../../../config/capabilities/launcher.json';
import main from '../../../config/capabilities/main.json';
import startup from '../../../config/capabilities/startup.json';
import switcher from '../../../config/capabilities/switcher.json';

interface Entry {
  allow: string[];
  deny: string[];
}

interface Capability {
  windows: string[];
  permissions: string[];
}

interface ShellManifest {
  key: string;
  commands?: string[];
  aliases?: { permission: string; command: string }[];
}

const kAppKey = '__app-acl__';

function buildManifests(): Map<string, Map<string, Entry>> {
  const manifests = new Map<string, Map<string, Entry>>();
  const own = new Map<string, Entry>();
  for (const permission of appManifest.permissions as { identifier: string; allow?: string[]; deny?: string[] }[]) {
    own.set(permission.identifier, { allow: permission.allow ?? [], deny: permission.deny ?? [] });
  }
  manifests.set(kAppKey, own);
  for (const manifest of shellManifests.manifests as ShellManifest[]) {
    const plugin = manifest.key.startsWith('core:') ? manifest.key.slice(5) : manifest.key;
    const entries = new Map<string, Entry>();
    for (const command of manifest.commands ?? []) {
      const alias = manifest.aliases?.find((each) => each.permission === command);
      const granted = `plugin:${plugin}|${alias?.command ?? command}`;
      const name = command.replaceAll('_', '-');
      entries.set(`allow-${name}`, { allow: [granted], deny: [] });
      entries.set(`deny-${name}`, { allow: [], deny: [granted] });
    }
    manifests.set(manifest.key, entries);
  }
  return manifests;
}

export const builtInCapabilities: Capability[] = [launcher, main, startup, switcher];

/** The commands each window label may call. */
export function buildGrants(capabilities: Capability[] = builtInCapabilities): Map<string, Set<string>> {
  const manifests = buildManifests();
  const granted = new Map<string, Set<string>>();
  const denied = new Set<string>();
  for (const capability of capabilities) {
    for (const reference of capability.permissions) {
      const split = reference.lastIndexOf(':');
      const key = split < 0 ? kAppKey : reference.slice(0, split);
      const identifier = split < 0 ? reference : reference.slice(split + 1);
      const entry = manifests.get(key)?.get(identifier);
      if (entry === undefined) throw new Error(`unknown permission ${reference}`);
      for (const command of entry.deny) denied.add(command);
      for (const window of capability.windows) {
        const commands = granted.get(window) ?? new Set<string>();
        for (const command of entry.allow) commands.add(command);
        granted.set(window, commands);
      }
    }
  }
  for (const commands of granted.values()) for (const command of denied) commands.delete(command);
  return granted;
}

export function notAllowedText(command: string): string {
  return `Command ${command} not allowed by ACL`;
}
