/**
 * Listen, then ask: how a page shows a state that the back end both answers on request
 * and pushes as events (start-up progress, update status). The subscription comes
 * first, so no event is missed; the getter's answer is shown only when no event came
 * while it was under way (an event is newer), and nothing at all once the caller has
 * stopped. Failures to subscribe and of the getter are ignored: the page keeps what it
 * shows. Returns the stop function, which also ends the subscription.
 */
import { invoke, listen, type UnlistenFn } from '../bridge/bridge';
import type { Decoder } from '../bridge/decode';

export interface ListenThenAskOptions<T> {
  event: string;
  getter: string;
  show: (value: T) => void;
  /** Reads the getter's answer and the events' payloads; a misfit is ignored like a failure. */
  decode: Decoder<T>;
  /** For getters that answer null while there is nothing to show. */
  skipNull?: boolean;
}

export function listenThenAsk<T>({ event, getter, show, decode, skipNull = false }: ListenThenAskOptions<T>): () => void {
  let stopped = false;
  let eventCame = false;
  let unlisten: UnlistenFn | null = null;
  const subscribed = listen(event, (record) => {
    if (stopped) return;
    let value: T;
    try {
      value = decode(record.payload);
    } catch {
      return;
    }
    eventCame = true;
    show(value);
  }).then(
    (stop) => {
      if (stopped) stop().catch(() => {});
      else unlisten = stop;
    },
    () => {},
  );
  void subscribed.then(async () => {
    if (stopped) return;
    try {
      const answer = await invoke(getter);
      if (stopped || eventCame || (skipNull && answer === null)) return;
      show(decode(answer));
    } catch {
      // The page keeps its markup.
    }
  });
  return () => {
    stopped = true;
    unlisten?.().catch(() => {});
  };
}
