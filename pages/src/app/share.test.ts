import { describe, expect, it } from 'vitest';
import { shareEqual } from './share';

const row = (id: number, seconds = 60) => ({ id, seconds, tags: ['a', 'b'] });

describe('shareEqual', () => {
  it('keeps the previous object whole when nothing changed', () => {
    const previous = { live: { seconds: 4 }, rows: [row(1), row(2)], name: 'x', none: null };
    const next = structuredClone(previous);
    expect(shareEqual(previous, next)).toBe(previous);
  });

  it.each([
    ['a leaf of one row', { rows: [row(1), row(2, 61)], live: { seconds: 4 } }, ['live'], [0]],
    ['a row added', { rows: [row(1), row(2), row(3)], live: { seconds: 4 } }, ['live'], [0, 1]],
    ['a row removed', { rows: [row(1)], live: { seconds: 4 } }, ['live'], [0]],
    ['the first row', { rows: [row(9), row(2)], live: { seconds: 4 } }, ['live'], [1]],
    ['the live part', { rows: [row(1), row(2)], live: { seconds: 5 } }, ['rows'], [0, 1]],
  ])('after a change of %s, answers the new values and reuses every unchanged part', (_, next, keptKeys, keptRows) => {
    const previous = { rows: [row(1), row(2)], live: { seconds: 4 } };
    const shared = shareEqual(previous, structuredClone(next));
    expect(shared).not.toBe(previous);
    expect(shared).toEqual(next);
    expect(Object.keys(shared)).toEqual(Object.keys(next));
    for (const key of keptKeys) expect(shared[key as keyof typeof shared]).toBe(previous[key as keyof typeof previous]);
    for (const index of keptRows) expect(shared.rows[index]).toBe(previous.rows[index]);
  });

  it('drops keys the new answer no longer has, keeping the values of the others', () => {
    const previous: Record<string, unknown> = { a: { x: 1 }, b: 2 };
    const shared = shareEqual(previous, { a: { x: 1 } });
    expect(shared).toEqual({ a: { x: 1 } });
    expect(shared.a).toBe(previous.a);
  });

  it('takes the new value where the kind changed', () => {
    expect(shareEqual<unknown>([1], { 0: 1 })).toEqual({ 0: 1 });
    expect(shareEqual<unknown>({ a: 1 }, null)).toBeNull();
    expect(shareEqual<unknown>(null, { a: 1 })).toEqual({ a: 1 });
    expect(shareEqual<unknown>({ a: [1] }, { a: 'x' })).toEqual({ a: 'x' });
  });
});
