// Test helper: the document shown or hidden, as the engine reports a window shown or
// hidden, with the event pages listen to.
export function setVisibility(state: 'visible' | 'hidden'): void {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  document.dispatchEvent(new Event('visibilitychange'));
}
