/**
 * What the two palettes share: the search (terms in lower case, every term a substring),
 * the row movement with wrap-around, the input-composition test for Enter, and the text
 * of a workset run in which applications failed. Lower-casing and name order use the
 * explicit locale "ru", so they never depend on the language of the environment.
 */
import type { WorksetRunResult } from '../components/records';

export const kPaletteLocale = 'ru';

const collator = new Intl.Collator(kPaletteLocale);

export function compareNames(a: string, b: string): number {
  return collator.compare(a, b);
}

export function lowerCase(text: string): string {
  return text.toLocaleLowerCase(kPaletteLocale);
}

/** The query's terms; an empty query gives one empty term, which every text contains. */
export function queryTerms(query: string): string[] {
  const trimmed = lowerCase(query).trim();
  return trimmed === '' ? [''] : trimmed.split(/\s+/u);
}

/** Whether "name detail" contains every term. */
export function matchesTerms(name: string, detail: string, terms: readonly string[]): boolean {
  const text = lowerCase(`${name} ${detail}`);
  return terms.every((term) => text.includes(term));
}

/** The next row with wrap-around; the selection stays on an empty list. */
export function moveSelection(current: number, length: number, delta: 1 | -1): number {
  if (length <= 0) return current;
  return (((current + length + delta) % length) + length) % length;
}

export function currentRow(selection: number, length: number): number {
  return Math.min(selection, Math.max(0, length - 1));
}

/** Enter belongs to an open input-method composition, not to the palette. */
export function isComposing(event: { isComposing?: boolean; keyCode?: number; nativeEvent?: unknown }): boolean {
  const native = (event.nativeEvent ?? event) as { isComposing?: boolean; keyCode?: number };
  return native.isComposing === true || native.keyCode === 229 || event.isComposing === true || event.keyCode === 229;
}

/** One line per failed application of a workset run; null when none failed. */
export function worksetFailureText(result: WorksetRunResult | null | undefined): string | null {
  const results = Array.isArray(result?.results) ? result.results : [];
  const lines = results
    .filter((item) => item?.status === 'failed')
    .map((item) => `${String(item.name)} · ${typeof item.error === 'string' && item.error !== '' ? item.error : 'Не удалось запустить'}`);
  return lines.length > 0 ? lines.join('\n') : null;
}

/** Lists that arrive in a palette's answer, with anything that is not a list taken as empty. */
export function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter((v) => v !== null && typeof v === 'object') as T[]) : [];
}
