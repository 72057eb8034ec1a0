/**
 * Decoders: how a page checks a bridge answer before it uses it. The back end's answers
 * are JSON; each record has one decoder (beside the record's type), built from the pieces
 * here, and `ask` runs a command and decodes its answer. A decoder returns the value it
 * read (a fresh copy holding only the record's fields) or throws `DecodeFailure`, which
 * `ask` turns into the page's failure text, so a malformed answer never reaches the page
 * as an English TypeError. Pure functions; page code only.
 */
import { invoke } from './bridge';

/** What a page shows for an answer that is not the record it asked for. */
export const kIncompleteAnswer = 'Трекер прислал неполные данные.';

/** Thrown by a decoder; `where` names the field that did not fit (for tests and logs). */
export class DecodeFailure {
  constructor(readonly where: string) {}
}

export type Decoder<T> = (value: unknown, where?: string) => T;

function fail(where: string): never {
  throw new DecodeFailure(where || 'answer');
}

export const text: Decoder<string> = (value, where = '') => (typeof value === 'string' ? value : fail(where));
export const number: Decoder<number> = (value, where = '') =>
  typeof value === 'number' && Number.isFinite(value) ? value : fail(where);
export const integer: Decoder<number> = (value, where = '') => (Number.isSafeInteger(value) ? (value as number) : fail(where));
export const flag: Decoder<boolean> = (value, where = '') => (typeof value === 'boolean' ? value : fail(where));

export function nullable<T>(decode: Decoder<T>): Decoder<T | null> {
  return (value, where = '') => (value === null ? null : decode(value, where));
}

export function list<T>(decode: Decoder<T>): Decoder<T[]> {
  return (value, where = '') => (Array.isArray(value) ? value.map((item, i) => decode(item, `${where}[${i}]`)) : fail(where));
}

/** One of the given texts. */
export function oneOf<const T extends string>(...choices: readonly T[]): Decoder<T> {
  return (value, where = '') => ((choices as readonly unknown[]).includes(value) ? (value as T) : fail(where));
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

type Fields<T> = { [K in keyof T]-?: Decoder<T[K]> };

/**
 * A record with every field of its type; a field whose decoder accepts undefined may be
 * absent. Fields the record does not name are left out of the copy.
 */
export function record<T>(fields: Fields<T>): Decoder<T> {
  return (value, where = '') => {
    if (!isRecord(value)) fail(where);
    const out: Record<string, unknown> = {};
    for (const [name, decode] of Object.entries(fields) as [string, Decoder<unknown>][]) {
      const read = decode(value[name], where === '' ? name : `${where}.${name}`);
      if (read !== undefined) out[name] = read;
    }
    return out as T;
  };
}

/** A field that may be absent. */
export function optional<T>(decode: Decoder<T>): Decoder<T | undefined> {
  return (value, where = '') => (value === undefined ? undefined : decode(value, where));
}

/** A record of several shapes told apart by its `status` (or another) field. */
export function tagged<T>(tag: string, shapes: Record<string, Decoder<T>>): Decoder<T> {
  return (value, where = '') => {
    if (!isRecord(value)) fail(where);
    const kind = value[tag];
    const decode = typeof kind === 'string' && Object.hasOwn(shapes, kind) ? shapes[kind] : undefined;
    return decode === undefined ? fail(`${where}.${tag}`) : decode(value, where);
  };
}

/** A value the decoder reads, or null for one it does not (event payloads are dropped so). */
export function readIfFits<T>(decode: Decoder<T>, value: unknown): T | null {
  try {
    return decode(value);
  } catch (error) {
    if (error instanceof DecodeFailure) return null;
    throw error;
  }
}

/** Decodes an answer already received; a misfit throws the page's failure text. */
export function decodeAnswer<T>(decode: Decoder<T>, value: unknown, failureText = kIncompleteAnswer): T {
  try {
    return decode(value);
  } catch (error) {
    if (error instanceof DecodeFailure) throw failureText;
    throw error;
  }
}

/** Runs a command and decodes its answer; rejects with the command's error or the failure text. */
export async function ask<T>(
  command: string,
  args: Record<string, unknown>,
  decode: Decoder<T>,
  failureText = kIncompleteAnswer,
): Promise<T> {
  return decodeAnswer(decode, await invoke(command, args), failureText);
}
