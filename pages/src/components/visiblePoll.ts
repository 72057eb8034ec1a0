/**
 * `pollWhileVisible`: a poll that runs only while the document is shown. Its timer is
 * stopped while the window is hidden, so a hidden page wakes its web process for
 * nothing, and the page catches up the moment it is shown again. Page code, single
 * thread.
 */

/**
 * Calls `poll` every `everyMs` while the document is visible and `onShown` (the poll by
 * default) each time it becomes visible again; returns the function that stops it.
 */
export function pollWhileVisible(poll: () => void, everyMs: number, onShown: () => void = poll): () => void {
  let timer: ReturnType<typeof setInterval> | undefined;
  const start = () => {
    if (timer === undefined) timer = setInterval(poll, everyMs);
  };
  const halt = () => {
    clearInterval(timer);
    timer = undefined;
  };
  const changed = () => {
    if (document.visibilityState === 'hidden') {
      halt();
      return;
    }
    start();
    onShown();
  };
  if (document.visibilityState !== 'hidden') start();
  document.addEventListener('visibilitychange', changed);
  return () => {
    halt();
    document.removeEventListener('visibilitychange', changed);
  };
}
