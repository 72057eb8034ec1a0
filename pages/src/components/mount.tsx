// Mounts a page's root component into its #root element. Every page goes through here,
// so every page has the bridge's dispatch function before the shell sends it anything.
import '../bridge/bridge';
import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';

export function mount(page: ReactNode): void {
  const root = document.getElementById('root');
  if (root === null) throw new Error('the page has no #root element');
  createRoot(root).render(<StrictMode>{page}</StrictMode>);
}
