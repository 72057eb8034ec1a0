/**
 * `useLatestRequest`: how a component keeps only the newest answer of a request it may ask
 * again before the last one answered (a new key, a reload, a new search, a poll). Each
 * `begin()` starts a request and returns its check, true while no later request began and
 * the component is still mounted; an answer whose check is false is dropped. A `begin()`
 * whose check is never read just makes every request on its way late. Page code only;
 * the page is single-threaded.
 */
import { useCallback, useEffect, useRef } from 'react';

export type RequestCheck = () => boolean;

export function useLatestRequest(): () => RequestCheck {
  const latest = useRef(0);
  // Leaving makes every answer still on its way late.
  useEffect(
    () => () => {
      latest.current += 1;
    },
    [],
  );
  return useCallback(() => {
    const mine = ++latest.current;
    return () => mine === latest.current;
  }, []);
}
