// Test helper: the main window's frame over the mock bridge, answered from the shared
// fixtures unless a test says otherwise.
import { configure, render } from '@testing-library/react';
import { installMockBridge, type MockBridge, type Responder } from '../bridge/mock';
import { fixture } from '../../tests/mock/fixtures';
import { AppShell } from './AppShell';
import type { Category, LibraryApplication, Overview } from './records';
import { AppStore } from './store';

// The machine the suites run on is shared: give the frame's answers time to arrive.
configure({ asyncUtilTimeout: 4000 });

export function shellFixtures(): { overview: Overview; categories: Category[] } {
  return { overview: fixture<Overview>('overview'), categories: fixture<Category[]>('categories') };
}

export function renderShell(
  responders: Record<string, Responder>,
  { overview, library }: { overview?: Overview; library?: LibraryApplication[] } = {},
): { bridge: MockBridge; store: AppStore } {
  const { overview: fromFixture, categories } = shellFixtures();
  const bridge = installMockBridge({
    overview: () => overview ?? fromFixture,
    library: () => library ?? [],
    categories: () => categories,
    session_history: () => [],
    // A new user: no site account linked and no pairing waiting.
    account_connection: () => ({ status: 'signedOut' }),
    ...responders,
  });
  const store = new AppStore();
  render(<AppShell store={store} />);
  return { bridge, store };
}
