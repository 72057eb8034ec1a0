/**
 * Reading event payloads the frame acts on. A payload of the wrong shape is ignored
 * rather than drawn half-filled. Pure.
 */
import type { LibraryApplication } from './records';

const isText = (value: unknown): value is string => typeof value === 'string';
const isTextOrNull = (value: unknown) => value === null || isText(value);

/** The `launcher-repair` payload as an application record, or null. */
export function readLibraryApplication(payload: unknown): LibraryApplication | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null;
  const app = payload as Record<string, unknown>;
  const ok =
    isText(app.id) &&
    app.id !== '' &&
    isText(app.name) &&
    isText(app.developer) &&
    isText(app.categoryId) &&
    isTextOrNull(app.executablePath) &&
    Array.isArray(app.args) &&
    app.args.every(isText) &&
    isTextOrNull(app.icon) &&
    isTextOrNull(app.cover) &&
    typeof app.tracking === 'boolean' &&
    typeof app.installed === 'boolean' &&
    typeof app.pinned === 'boolean';
  return ok ? (app as unknown as LibraryApplication) : null;
}
