// The newest-answer rule as the components use it: later requests and unmounting make
// earlier answers late.
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useLatestRequest, type RequestCheck } from './latestRequest';

afterEach(cleanup);

function mounted(): { begin: () => RequestCheck; unmount: () => void } {
  let begin: (() => RequestCheck) | undefined;
  function Probe() {
    begin = useLatestRequest();
    return null;
  }
  const { unmount } = render(<Probe />);
  return { begin: begin!, unmount };
}

describe('useLatestRequest', () => {
  it('keeps only the newest request current, until the component leaves', () => {
    const { begin, unmount } = mounted();
    const first = begin();
    expect(first()).toBe(true);
    const second = begin();
    expect([first(), second()]).toEqual([false, true]);
    unmount();
    expect(second()).toBe(false);
  });
});
