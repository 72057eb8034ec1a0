/**
 * Structural sharing for polled records: parts of a new answer that equal the previous
 * answer are replaced by the previous objects, so a poll that brings nothing new keeps
 * every reference and the pages' memoised views do no work. Pure; any caller.
 */
export function shareEqual<T>(previous: T, next: T): T {
  if (Object.is(previous, next)) return previous;
  if (typeof previous !== 'object' || typeof next !== 'object' || previous === null || next === null) {
    return next;
  }
  if (Array.isArray(previous) !== Array.isArray(next)) return next;
  if (Array.isArray(previous) && Array.isArray(next)) {
    let same = previous.length === next.length;
    const out = next.map((item, index) => {
      const shared = index < previous.length ? shareEqual(previous[index], item) : item;
      if (shared !== previous[index]) same = false;
      return shared;
    });
    return (same ? previous : out) as T;
  }
  const before = previous as Record<string, unknown>;
  const after = next as Record<string, unknown>;
  const keys = Object.keys(after);
  let same = keys.length === Object.keys(before).length;
  const out: Record<string, unknown> = {};
  for (const key of keys) {
    const shared = Object.hasOwn(before, key) ? shareEqual(before[key], after[key]) : after[key];
    if (shared !== before[key] || !Object.hasOwn(before, key)) same = false;
    out[key] = shared;
  }
  return (same ? previous : out) as T;
}
