/**
 * `notifyError`: the one way a page of the main window reports a failed command. It
 * hands `errorText` of the value to the sink the main window's store installs (its red
 * notice); until a sink is installed the text goes to the console, so nothing is lost.
 */
import { errorText } from '../bridge/bridge';

export type ErrorSink = (text: string) => void;

let sink: ErrorSink | null = null;

/** Installs the sink; returns a function that removes it again (when still installed). */
export function setErrorSink(next: ErrorSink): () => void {
  sink = next;
  return () => {
    if (sink === next) sink = null;
  };
}

export function notifyError(error: unknown): void {
  const text = errorText(error);
  if (sink !== null) sink(text);
  else console.error(text);
}
