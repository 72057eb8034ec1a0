import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import categories from '../../../tests/fixtures/ipc/categories.json';
import wire from '../../../tests/fixtures/ipc/wire.json';
import {
  Channel,
  errorText,
  invoke,
  kBridgeUnavailable,
  kInvalidReply,
  listen,
  type BridgeEvent,
  type Json,
} from './bridge';
import { installMockBridge, type MockBridge } from './mock';

let bridge: MockBridge;

beforeEach(() => {
  bridge = installMockBridge();
});

afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

// Settles within a few turns of the event loop or fails: a promise that never settles
// is the fault these tests look for.
async function settled<T>(promise: Promise<T>): Promise<{ value?: T; error?: unknown }> {
  const timeout = new Promise<never>((_, reject) => setTimeout(() => reject(new Error('never settled')), 200));
  try {
    return { value: await Promise.race([promise, timeout]) };
  } catch (error) {
    if (error instanceof Error && error.message === 'never settled') throw error;
    return { error };
  }
}

describe('invoke', () => {
  it('sends the command as one JSON text and resolves with the result', async () => {
    bridge.respond('select_project', () => null);
    bridge.respond('categories', () => categories);

    await expect(invoke('select_project', { id: 'a5c1' })).resolves.toBeNull();
    await expect(invoke('categories')).resolves.toEqual(categories);

    expect(JSON.parse(bridge.posted[0])).toEqual(wire.command.request);
    expect(JSON.parse(bridge.posted[1])).toEqual(wire.command_without_arguments.request);
    expect(bridge.posted.every((text) => typeof text === 'string')).toBe(true);
  });

  it('rejects with the error text unchanged', async () => {
    const cases = [wire.command_failure, wire.unknown_command, wire.refused_command];
    bridge.respond('open_launcher', () => {
      throw wire.command_failure.reply.error;
    });
    bridge.respond('account_begin', () => {
      throw wire.refused_command.reply.error;
    });
    for (const example of cases) {
      const outcome = await settled(invoke(example.request.cmd, example.request.args));
      expect(outcome.error).toBe(example.reply.error);
      expect(errorText(outcome.error)).toBe(example.reply.error);
    }
  });

  it('settles exactly once however the shell misbehaves', async () => {
    const replies: Array<[string, () => unknown, string]> = [
      ['a reply that is not JSON', () => Promise.resolve('{"ok":'), kInvalidReply],
      ['a reply with neither ok nor error', () => Promise.resolve('{"value":1}'), kInvalidReply],
      ['a reply that is not an object', () => Promise.resolve('[1]'), kInvalidReply],
      ['a rejected reply', () => Promise.reject(new Error('bridge message refused')), 'bridge message refused'],
      ['a throwing postMessage', () => {
        throw new Error('handler gone');
      }, 'handler gone'],
    ];
    for (const [what, reply, text] of replies) {
      const post = vi.fn(reply);
      window.webkit = { messageHandlers: { cutloom: { postMessage: post } } };
      const outcome = await settled(invoke('categories'));
      expect(outcome.error, what).toBe(text);
      expect(post, what).toHaveBeenCalledTimes(1);
    }
    // An object reply (a shell that skips the JSON text) is still read.
    window.webkit = { messageHandlers: { cutloom: { postMessage: () => Promise.resolve({ ok: 3 }) } } };
    await expect(invoke('categories')).resolves.toBe(3);
  });

  it('rejects at once without the shell', async () => {
    window.webkit = undefined;
    expect((await settled(invoke('categories'))).error).toBe(kBridgeUnavailable);
  });

  it('rejects, without sending, arguments that cannot be written as JSON', async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const outcome = await settled(invoke('save_application', { input: cyclic }));
    expect(typeof outcome.error).toBe('string');
    expect(bridge.posted).toHaveLength(0);
  });
});

describe('listen and unlisten', () => {
  it('subscribes, delivers event records and unsubscribes with the subscription id', async () => {
    const seen: BridgeEvent[] = [];
    const stop = await listen('navigate', (event) => seen.push(event));

    const listenCall = bridge.calls.find((c) => c.cmd === 'plugin:event|listen');
    expect(listenCall?.args).toEqual({ event: 'navigate', handler: expect.any(Number) });
    const eventId = 1; // the mock numbers its subscriptions from 1

    bridge.emit('navigate', 'settings');
    bridge.emit('switcher-opened');
    expect(seen).toEqual([{ event: 'navigate', id: eventId, payload: 'settings' }]);

    await stop();
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'plugin:event|unlisten', args: { event: 'navigate', eventId } });
    bridge.emit('navigate', 'home');
    expect(seen).toHaveLength(1);

    await stop(); // a second call is a no-op
    expect(bridge.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(1);
  });

  it('delivers the wire examples, with null for an event without payload', async () => {
    const navigate: Json[] = [];
    const opened: Json[] = [];
    bridge.respond('plugin:event|listen', (args) => (args.event === 'navigate' ? 7 : 8));
    await listen('navigate', (e) => navigate.push(e.payload));
    await listen('switcher-opened', (e) => opened.push(e.payload));
    const [first, second] = bridge.calls.map((c) => c.args.handler as number);

    bridge.dispatch({ ...wire.event, handler: first });
    bridge.dispatch({ ...wire.event_without_payload, handler: second });
    // A message naming another event for the same handler is not this subscription's.
    bridge.dispatch({ ...wire.event, event: 'launcher-opened', handler: first });
    expect(navigate).toEqual(['settings']);
    expect(opened).toEqual([null]);
  });

  it('keeps an event that arrives before the subscription is answered', async () => {
    const seen: Json[] = [];
    bridge.respond('plugin:event|listen', (args) => {
      bridge.dispatch({ kind: 'event', event: args.event, id: 4, handler: args.handler, payload: 'early' });
      return 4;
    });
    await listen('navigate', (e) => seen.push(e.payload));
    expect(seen).toEqual(['early']);
  });

  it('keeps nothing when the subscription is refused', async () => {
    bridge.respond('plugin:event|listen', () => {
      throw 'Command plugin:event|listen not allowed by ACL';
    });
    const handler = vi.fn();
    const outcome = await settled(listen('navigate', handler));
    expect(outcome.error).toBe('Command plugin:event|listen not allowed by ACL');
    const number = bridge.calls[0].args.handler;
    bridge.dispatch({ kind: 'event', event: 'navigate', id: 1, handler: number, payload: null });
    expect(handler).not.toHaveBeenCalled();
  });

  it('refuses event names the shell does not accept, without sending', async () => {
    for (const name of ['', 'navigate now', 'nav"igate', 'навигация']) {
      expect(typeof (await settled(listen(name, () => {}))).error).toBe('string');
    }
    expect(bridge.calls).toHaveLength(0);
  });

  it('goes on delivering when a handler throws', async () => {
    const report = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: Json[] = [];
    await listen('navigate', () => {
      throw new Error('page bug');
    });
    await listen('navigate', (e) => seen.push(e.payload));
    bridge.emit('navigate', 'library');
    expect(seen).toEqual(['library']);
    expect(report).toHaveBeenCalledTimes(1);
  });
});

describe('Channel', () => {
  function channelMessages(channel: Channel) {
    return wire.channel.messages.map((m) => ({ ...m, channel: channel.id }));
  }

  it('is passed as an argument and receives each message once, in order', async () => {
    const received: Json[] = [];
    const progress = new Channel((m) => received.push(m));
    bridge.respond('install_desktop_update', (_args, call) => {
      const sender = call.channel('progress');
      for (const m of wire.channel.messages) {
        if ('message' in m) sender.send(m.message as Json);
      }
      sender.end();
      return null;
    });
    await expect(invoke('install_desktop_update', { version: '0.9.0', progress })).resolves.toBeNull();
    expect(JSON.parse(bridge.posted[0])).toEqual({
      ...wire.channel.request,
      args: { ...wire.channel.request.args, progress: { __cutloomChannel: progress.id } },
    });
    expect(received).toEqual(wire.channel.messages.filter((m) => 'message' in m).map((m) => m.message));
    expect(progress.closed).toBe(true);
  });

  it('puts out-of-order and repeated messages back in order and closes after the end mark', () => {
    const received: Json[] = [];
    const progress = new Channel((m) => received.push(m));
    const [m0, m1, m2, end] = channelMessages(progress);
    for (const message of [end, m2, m0, m2, m0]) bridge.dispatch(message);
    expect(received).toEqual([m0.message]);
    expect(progress.closed).toBe(false);
    bridge.dispatch(m1);
    expect(received).toEqual([m0.message, m1.message, m2.message]);
    expect(progress.closed).toBe(true);
    bridge.dispatch({ ...m0, index: 4 });
    expect(received).toHaveLength(3);
  });

  it('goes on after a throwing handler, and keeps channels apart', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const first: Json[] = [];
    const second: Json[] = [];
    const a = new Channel((m) => {
      first.push(m);
      if (first.length === 1) throw new Error('page bug');
    });
    const b = new Channel((m) => second.push(m));
    bridge.dispatch({ kind: 'channel', channel: a.id, index: 0, message: 1 });
    bridge.dispatch({ kind: 'channel', channel: b.id, index: 0, message: 'b' });
    bridge.dispatch({ kind: 'channel', channel: a.id, index: 1, message: 2 });
    expect(first).toEqual([1, 2]);
    expect(second).toEqual(['b']);
  });
});

describe('dispatch', () => {
  it('ignores what it does not understand', () => {
    const handler = vi.fn();
    const progress = new Channel(handler);
    for (const message of ['{not json', '[1,2]', 'null', '42', { kind: 'other' }, { kind: 'channel', channel: progress.id },
      { kind: 'channel', channel: progress.id, index: 'x', message: 1 }, { kind: 'channel', channel: progress.id, index: -1, message: 1 },
      { kind: 'event', event: 'navigate' }]) {
      expect(() => window.__cutloomDispatch?.(message)).not.toThrow();
    }
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('errorText', () => {
  it.each([
    ['Хранилище трекера временно недоступно.', 'Хранилище трекера временно недоступно.'],
    [new Error('Command x not found'), 'Command x not found'],
    [new TypeError('boom'), 'boom'],
    [42, '42'],
    [null, 'null'],
    [undefined, 'undefined'],
  ])('%o gives %s', (value, text) => {
    expect(errorText(value)).toBe(text);
  });
});
