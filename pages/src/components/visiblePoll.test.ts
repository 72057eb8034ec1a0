import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pollWhileVisible } from './visiblePoll';
import { setVisibility } from './visibilityTesting';

beforeEach(() => {
  vi.useFakeTimers();
  setVisibility('visible');
});
afterEach(() => {
  setVisibility('visible');
  vi.useRealTimers();
});

describe('pollWhileVisible', () => {
  it('polls while shown, keeps no timer while hidden and catches up the moment it is shown', () => {
    const poll = vi.fn();
    const stop = pollWhileVisible(poll, 1000);
    vi.advanceTimersByTime(3000);
    expect(poll).toHaveBeenCalledTimes(3);

    setVisibility('hidden');
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(10_000);
    expect(poll).toHaveBeenCalledTimes(3);

    setVisibility('visible');
    expect(poll).toHaveBeenCalledTimes(4);
    vi.advanceTimersByTime(1000);
    expect(poll).toHaveBeenCalledTimes(5);

    stop();
    expect(vi.getTimerCount()).toBe(0);
    setVisibility('hidden');
    setVisibility('visible');
    vi.advanceTimersByTime(5000);
    expect(poll).toHaveBeenCalledTimes(5);
  });

  it('starts hidden without a timer and runs its own catch-up when shown', () => {
    setVisibility('hidden');
    const poll = vi.fn();
    const shown = vi.fn();
    const stop = pollWhileVisible(poll, 1000, shown);
    expect(vi.getTimerCount()).toBe(0);
    setVisibility('visible');
    expect(shown).toHaveBeenCalledTimes(1);
    expect(poll).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1000);
    expect(poll).toHaveBeenCalledTimes(1);
    // A second "visible" (the engine may repeat it) starts no second timer.
    setVisibility('visible');
    vi.advanceTimersByTime(1000);
    expect(poll).toHaveBeenCalledTimes(2);
    stop();
  });
});
