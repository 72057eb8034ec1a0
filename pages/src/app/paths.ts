/**
 * Paths as the main window shows and compares them.
 *
 * The back end stores executables in the extended-length form ("\\?\C:\..."). Pages show
 * a path without that prefix (`displayPath`) but always send back the text they received,
 * since the back end recognises its stored path byte for byte. `pathKey` is the back end's
 * rule for "same file": two paths name one executable exactly when their keys are equal.
 * Pure functions.
 */

const kVerbatimPrefix = '\\\\?\\';
const kUncPrefix = '\\\\?\\UNC\\';

/** The path as the user reads it: without a leading `\\?\` (`\\?\UNC\` becomes `\\`). */
export function displayPath(path: string): string {
  if (path.startsWith(kUncPrefix)) return '\\\\' + path.slice(kUncPrefix.length);
  if (path.startsWith(kVerbatimPrefix)) return path.slice(kVerbatimPrefix.length);
  return path;
}

/** `/` turned into `\`, the `\\?\` and `\\?\UNC\` prefixes dropped, the rest lower-cased. */
export function pathKey(path: string): string {
  const text = path.replaceAll('/', '\\');
  if (text.startsWith(kUncPrefix)) return '\\\\' + text.slice(kUncPrefix.length).toLowerCase();
  const rest = text.startsWith(kVerbatimPrefix) ? text.slice(kVerbatimPrefix.length) : text;
  return rest.toLowerCase();
}

/** The last component of a path, split at either separator. */
export function fileName(path: string): string {
  const cut = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  return path.slice(cut + 1);
}
