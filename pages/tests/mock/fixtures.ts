/**
 * The real answers of tests/fixtures/ipc/, shared with the C++ tests that hold them to
 * the back end. Each call gives a fresh copy, so a test may change its own.
 */
const files = import.meta.glob<{ default: unknown }>('../../../tests/fixtures/ipc/*.json', { eager: true });

export function fixture<T>(name: string): T {
  const found = files[`../../../tests/fixtures/ipc/${name}.json`];
  if (found === undefined) throw new Error(`no fixture ${name}.json`);
  return structuredClone(found.default) as T;
}
