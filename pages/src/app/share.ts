/**
 * Structural sharing for polled records: parts of a new answer that equal the previous
 * answer are replaced by the previous objects, so a poll that brings nothing new keeps
 * every reference and the pages' memoised views do no work. Pure; any caller. The main
 * window polls a year's report every 2.2 s: nothing is allocated for the parts that did
 * not change, so an unchanged answer leaves no garbage behind.
 */
export function shareEqual<T>(previous: T, next: T): T {
  if (Object.is(previous, next)) return previous;
  if (typeof previous !== 'object' || typeof next !== 'object' || previous === null || next === null) {
    return next;
  }
  if (Array.isArray(previous) !== Array.isArray(next)) return next;
  if (Array.isArray(previous) && Array.isArray(next)) return shareArray(previous, next) as T;
  return shareRecord(previous as Record<string, unknown>, next as Record<string, unknown>) as T;
}

function shareArray(before: unknown[], after: unknown[]): unknown[] {
  let out: unknown[] | null = before.length === after.length ? null : after.slice(0, 0);
  for (let index = 0; index < after.length; index++) {
    const shared = index < before.length ? shareEqual(before[index], after[index]) : after[index];
    // The items before the first difference are the previous ones.
    if (out === null && shared !== before[index]) out = before.slice(0, index);
    if (out !== null) out.push(shared);
  }
  return out ?? before;
}

function shareRecord(before: Record<string, unknown>, after: Record<string, unknown>): Record<string, unknown> {
  const keys = Object.keys(after);
  let out: Record<string, unknown> | null = null;
  for (let index = 0; index < keys.length; index++) {
    const key = keys[index];
    const had = Object.hasOwn(before, key);
    const shared = had ? shareEqual(before[key], after[key]) : after[key];
    if (out === null && (!had || shared !== before[key])) {
      out = {};
      for (const earlier of keys.slice(0, index)) out[earlier] = before[earlier];
    }
    if (out !== null) out[key] = shared;
  }
  if (out !== null) return out;
  if (keys.length === Object.keys(before).length) return before;
  // Keys went away and every remaining one is unchanged.
  return Object.fromEntries(keys.map((key) => [key, before[key]]));
}
