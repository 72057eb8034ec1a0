/**
 * The page bridge: the one way a page talks to the back end.
 *
 * Every page and widget calls `invoke` for commands, `listen` for events and passes a
 * `Channel` for progress. On WebKitGTK the bridge posts JSON texts to the script message
 * handler `cutloom` (which answers each with a promise), and the shell calls the global
 * function `window.__cutloomDispatch(text)` that this module installs to deliver events
 * and channel messages. The wire format is written down in PROTOCOL.md beside this file;
 * the shell's C++ side (src/shell/gtk) implements the other end against it, and both
 * sides test against tests/fixtures/ipc/wire.json.
 *
 * Command failures arrive as plain texts (Russian for the program's commands, English
 * for the shell's refusals) and are passed on unchanged as the rejection value.
 */

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** The record a `listen` handler receives. */
export interface BridgeEvent<T = Json> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = Json> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

interface ScriptMessageHandler {
  postMessage(text: string): unknown;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ScriptMessageHandler | undefined> };
    __cutloomDispatch?: (message: unknown) => void;
  }
}

export const kMessageHandlerName = 'cutloom';
export const kDispatchName = '__cutloomDispatch';
export const kChannelKey = '__cutloomChannel';

export const kBridgeUnavailable = 'the page bridge is not available';
export const kInvalidReply = 'the page bridge answered with an unreadable reply';

type Reply = { ok: unknown } | { error: unknown };

/** The text to show for a rejected value: command errors are texts already. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error || Object.prototype.toString.call(error) === '[object Error]') {
    return (error as Error).message;
  }
  return String(error);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function readReply(reply: unknown): Reply | undefined {
  let value = reply;
  if (typeof reply === 'string') {
    try {
      value = JSON.parse(reply);
    } catch {
      return undefined;
    }
  }
  if (!isRecord(value)) return undefined;
  if (Object.hasOwn(value, 'ok')) return { ok: value.ok };
  if (Object.hasOwn(value, 'error')) return { error: value.error };
  return undefined;
}

/**
 * Calls a back-end command. Resolves with its JSON result, rejects with its error value
 * (a text); settles exactly once, also when the shell misbehaves.
 */
export function invoke(command: string, args: Record<string, unknown> = {}): Promise<Json> {
  return new Promise<Json>((resolve, reject) => {
    const handler = window.webkit?.messageHandlers?.[kMessageHandlerName];
    if (handler === undefined || typeof handler.postMessage !== 'function') {
      reject(kBridgeUnavailable);
      return;
    }
    let answer: Promise<unknown>;
    try {
      // Channels serialise themselves through toJSON.
      const text = JSON.stringify({ cmd: command, args });
      answer = Promise.resolve(handler.postMessage(text));
    } catch (error) {
      reject(errorText(error));
      return;
    }
    answer.then(
      (reply) => {
        const read = readReply(reply);
        if (read === undefined) reject(kInvalidReply);
        else if ('ok' in read) resolve(read.ok as Json);
        else reject(read.error);
      },
      (error) => reject(errorText(error)),
    );
  });
}

// ---- events -------------------------------------------------------------------------

interface Subscription {
  event: string;
  handler: EventHandler<never>;
  eventId?: number;
}

const subscriptions = new Map<number, Subscription>();
let nextHandlerNumber = 1;

const kEventName = /^[A-Za-z0-9\-/:_]+$/;

function reportHandlerFailure(error: unknown): void {
  // A failing handler must not stop delivery to the others; it is only reported.
  console.error(error);
}

/**
 * Subscribes to an event addressed to any target. Resolves to the unsubscribe function;
 * rejects (and keeps nothing) when the shell refuses the subscription.
 */
export async function listen<T = Json>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  if (!kEventName.test(event)) throw `invalid event name: ${JSON.stringify(event)}`;
  const number = nextHandlerNumber++;
  const subscription: Subscription = { event, handler: handler as EventHandler<never> };
  // Registered before asking, so an event that overtakes the answer is not lost.
  subscriptions.set(number, subscription);
  let eventId: number;
  try {
    const answer = await invoke('plugin:event|listen', { event, handler: number });
    if (typeof answer !== 'number') throw kInvalidReply;
    eventId = answer;
  } catch (error) {
    subscriptions.delete(number);
    throw error;
  }
  subscription.eventId = eventId;
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    subscriptions.delete(number);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}

function deliverEvent(message: Record<string, unknown>): void {
  if (typeof message.handler !== 'number' || typeof message.event !== 'string') return;
  const subscription = subscriptions.get(message.handler);
  if (subscription === undefined || subscription.event !== message.event) return;
  const id = typeof message.id === 'number' ? message.id : (subscription.eventId ?? 0);
  const record: BridgeEvent<Json> = {
    event: message.event,
    id,
    payload: (message.payload ?? null) as Json,
  };
  try {
    (subscription.handler as EventHandler<Json>)(record);
  } catch (error) {
    reportHandlerFailure(error);
  }
}

// ---- channels -----------------------------------------------------------------------

type Slot<T> = { end: true } | { end: false; message: T };

/** What the dispatcher sees of a channel: the message type is the channel's own business. */
interface Receiver {
  receive(index: number, slot: Slot<unknown>): void;
}

const channels = new Map<number, Receiver>();
let nextChannelId = 1;

/**
 * A one-way progress receiver passed as a command argument. Messages reach `onmessage`
 * once each, in the order the back end sent them; the channel closes after the end mark.
 */
export class Channel<T = Json> {
  readonly id: number;
  onmessage: (message: T) => void;
  #next = 0;
  #pending = new Map<number, Slot<T>>();
  #closed = false;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    channels.set(this.id, this);
  }

  get closed(): boolean {
    return this.#closed;
  }

  toJSON(): Record<string, number> {
    return { [kChannelKey]: this.id };
  }

  /** Delivery from the dispatcher; out-of-order slots wait for their predecessors. */
  receive(index: number, slot: Slot<T>): void {
    if (this.#closed || !Number.isSafeInteger(index) || index < this.#next) return;
    if (this.#pending.has(index)) return;
    this.#pending.set(index, slot);
    for (let ready = this.#pending.get(this.#next); ready !== undefined; ready = this.#pending.get(this.#next)) {
      this.#pending.delete(this.#next);
      this.#next += 1;
      if (ready.end) {
        this.#close();
        return;
      }
      try {
        this.onmessage(ready.message);
      } catch (error) {
        reportHandlerFailure(error);
      }
    }
  }

  #close(): void {
    this.#closed = true;
    this.#pending.clear();
    channels.delete(this.id);
  }
}

function deliverChannel(message: Record<string, unknown>): void {
  if (typeof message.channel !== 'number' || typeof message.index !== 'number') return;
  const channel = channels.get(message.channel);
  if (channel === undefined) return;
  if (message.end === true) channel.receive(message.index, { end: true });
  else if (Object.hasOwn(message, 'message')) {
    channel.receive(message.index, { end: false, message: message.message });
  }
}

// ---- the dispatch function the shell calls --------------------------------------------

function dispatch(message: unknown): void {
  let value: unknown = message;
  if (typeof message === 'string') {
    try {
      value = JSON.parse(message);
    } catch {
      return;
    }
  }
  if (!isRecord(value)) return;
  if (value.kind === 'event') deliverEvent(value);
  else if (value.kind === 'channel') deliverChannel(value);
}

if (typeof window !== 'undefined') window[kDispatchName] = dispatch;
