/**
 * A stand-in for the shell's side of the page bridge, for page tests.
 *
 * It installs `window.webkit.messageHandlers.cutloom` and speaks the wire format of
 * PROTOCOL.md: it reads each posted JSON text, answers it once with `{"ok":...}` or
 * `{"error":...}`, keeps event subscriptions as the shell does, and delivers events and
 * channel messages through `window.__cutloomDispatch` with JSON texts. So a test drives
 * the real bridge module, not a replacement of it.
 *
 * Given the label of its window, it refuses what that window is not granted, with the
 * shell's text, from the capability files the program's authority reads (acl.ts); only
 * then does an unknown name answer "not found", as in the program.
 */
import { buildGrants, notAllowedText } from './acl';
import { kChannelKey, kDispatchName, kMessageHandlerName, type Json } from './bridge';

export interface MockChannelSender {
  send(message: Json): void;
  end(): void;
}

export interface MockCallContext {
  /** The sender for a channel argument. */
  channel(argument: string): MockChannelSender;
}

/** Answers a command: returns its result (or a promise of it), throws its error value. */
export type Responder = (args: Record<string, unknown>, context: MockCallContext) => unknown;

export interface MockCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface MockOptions {
  /** The window the page runs in; without it every command passes the permission check. */
  window?: string;
}

/** An answer kept back until the test releases it. */
export interface HeldAnswer {
  readonly calls: number;
  release(value?: unknown): void;
  fail(error: unknown): void;
}

export interface MockBridge {
  readonly calls: MockCall[];
  /** The raw texts the page posted, in order. */
  readonly posted: string[];
  respond(command: string, responder: Responder): void;
  /** Emits an event as the shell does: one message per subscription of that name. */
  emit(event: string, payload?: Json): void;
  /** Delivers a raw dispatch message (a record or a JSON text). */
  dispatch(message: unknown): void;
  activeSubscriptions(event?: string): number;
  /** Keeps the next answer of a command back until the test settles it. */
  hold(command: string): HeldAnswer;
  /** Queues what the next open or save dialog answers (a path, or null for cancel). */
  queueDialog(answer: string | null): void;
  uninstall(): void;
}

function notFound(command: string): string {
  return `Command ${command} not found`;
}

export function installMockBridge(responders: Record<string, Responder> = {}, options: MockOptions = {}): MockBridge {
  const table = new Map<string, Responder>(Object.entries(responders));
  const granted = options.window === undefined ? null : (buildGrants().get(options.window) ?? new Set<string>());
  const dialogAnswers: (string | null)[] = [];
  const dialog = () => (dialogAnswers.length > 0 ? dialogAnswers.shift()! : null);
  if (!table.has('plugin:dialog|open')) table.set('plugin:dialog|open', dialog);
  if (!table.has('plugin:dialog|save')) table.set('plugin:dialog|save', dialog);
  const calls: MockCall[] = [];
  const posted: string[] = [];
  const subscriptions = new Map<number, { event: string; handler: number }>();
  let nextEventId = 1;

  const deliver = (message: unknown) => {
    const dispatch = window[kDispatchName];
    if (typeof dispatch === 'function') {
      dispatch(typeof message === 'string' ? message : JSON.stringify(message));
    }
  };

  table.set('plugin:event|listen', (args) => {
    if (typeof args.event !== 'string') throw 'invalid args `event` for command `listen`';
    if (typeof args.handler !== 'number') throw 'invalid args `handler` for command `listen`';
    const id = nextEventId++;
    subscriptions.set(id, { event: args.event, handler: args.handler });
    return id;
  });
  table.set('plugin:event|unlisten', (args) => {
    if (typeof args.eventId === 'number') subscriptions.delete(args.eventId);
    return null;
  });

  const answer = async (text: unknown): Promise<string> => {
    if (typeof text !== 'string') return JSON.stringify({ error: 'message is not a text' });
    posted.push(text);
    const request = JSON.parse(text) as { cmd: string; args: Record<string, unknown> };
    calls.push({ cmd: request.cmd, args: request.args });
    if (granted !== null && !granted.has(request.cmd)) {
      return JSON.stringify({ error: notAllowedText(request.cmd) });
    }
    const responder = table.get(request.cmd);
    if (responder === undefined) return JSON.stringify({ error: notFound(request.cmd) });
    const context: MockCallContext = {
      channel(argument) {
        const value = request.args[argument] as Record<string, unknown> | undefined;
        const id = value?.[kChannelKey];
        if (typeof id !== 'number') throw `argument ${argument} is not a channel`;
        let index = 0;
        return {
          send: (message) => deliver({ kind: 'channel', channel: id, index: index++, message }),
          end: () => deliver({ kind: 'channel', channel: id, index: index++, end: true }),
        };
      },
    };
    try {
      const result = await responder(request.args, context);
      return JSON.stringify({ ok: result === undefined ? null : result });
    } catch (error) {
      return JSON.stringify({ error: error instanceof Error ? error.message : error });
    }
  };

  const previous = window.webkit;
  const handlers = { messageHandlers: { [kMessageHandlerName]: { postMessage: answer } } };
  // WebKit's own `window.webkit` ignores plain assignment; defining it over takes.
  Object.defineProperty(window, 'webkit', { value: handlers, configurable: true, writable: true });

  return {
    calls,
    posted,
    respond: (command, responder) => void table.set(command, responder),
    emit(event, payload = null) {
      for (const [id, subscription] of subscriptions) {
        if (subscription.event === event) {
          deliver({ kind: 'event', event, id, handler: subscription.handler, payload });
        }
      }
    },
    dispatch: deliver,
    activeSubscriptions: (event) =>
      [...subscriptions.values()].filter((s) => event === undefined || s.event === event).length,
    hold(command) {
      const previous = table.get(command);
      let calls = 0;
      let settle: ((outcome: { value?: unknown; error?: unknown }) => void) | null = null;
      const kept = new Promise<{ value?: unknown; error?: unknown }>((resolve) => (settle = resolve));
      table.set(command, async () => {
        calls += 1;
        if (previous !== undefined) table.set(command, previous);
        else table.delete(command);
        const outcome = await kept;
        if ('error' in outcome) throw outcome.error;
        return outcome.value ?? null;
      });
      return {
        get calls() {
          return calls;
        },
        release: (value = null) => settle?.({ value }),
        fail: (error) => settle?.({ error }),
      };
    },
    queueDialog: (answer) => void dialogAnswers.push(answer),
    uninstall() {
      Object.defineProperty(window, 'webkit', { value: previous, configurable: true, writable: true });
    },
  };
}
