/**
 * The application editor's fields and the `save_application` input made from them.
 *
 * The path field shows the stored executable without its extended-length prefix; the
 * back end skips the existence check only for its stored text byte for byte, so while
 * the field still reads the shown form of the stored path the stored text is sent. Pure.
 */
import { displayPath, fileName } from './paths';
import type { ApplicationInput, LibraryApplication } from './records';

/** An image choice: keep the stored one, remove it, or take a chosen file. */
export type ImageChoice = { kind: 'unchanged' } | { kind: 'removed' } | { kind: 'file'; path: string };

export interface EditorFields {
  name: string;
  developer: string;
  categoryId: string;
  path: string;
  args: string;
  icon: ImageChoice;
  cover: ImageChoice;
  tracking: boolean;
}

export function editorFields(app: LibraryApplication | null): EditorFields {
  return {
    name: app?.name ?? '',
    developer: app?.developer ?? '',
    categoryId: app?.categoryId ?? 'other',
    path: app?.executablePath ? displayPath(app.executablePath) : '',
    args: app?.args.join('\n') ?? '',
    icon: { kind: 'unchanged' },
    cover: { kind: 'unchanged' },
    tracking: app?.tracking ?? true,
  };
}

function imagePath(choice: ImageChoice): string | undefined {
  if (choice.kind === 'unchanged') return undefined;
  return choice.kind === 'removed' ? '' : choice.path;
}

export function applicationInput(fields: EditorFields, app: LibraryApplication | null): ApplicationInput {
  const typed = fields.path.trim();
  const stored = app?.executablePath ?? null;
  const executablePath =
    typed === '' ? null : stored !== null && typed === displayPath(stored) ? stored : typed;
  const input: ApplicationInput = {
    ...(app !== null ? { id: app.id } : {}),
    name: fields.name,
    developer: fields.developer,
    categoryId: fields.categoryId,
    executablePath,
    args: fields.args.split(/\r?\n/).filter((line) => line !== ''),
    tracking: fields.tracking,
  };
  const iconPath = imagePath(fields.icon);
  if (iconPath !== undefined) input.iconPath = iconPath;
  const coverPath = imagePath(fields.cover);
  if (coverPath !== undefined) input.coverPath = coverPath;
  return input;
}

/** The name an empty name field takes from a chosen executable: its file name without ".exe". */
export function nameFromExecutable(path: string): string {
  return fileName(path).replace(/\.exe$/i, '');
}
