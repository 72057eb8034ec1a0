// Every section of the main window as a screen reader meets it: no empty heading, every
// progress bar named, no menu role without menu keys.
import { act, cleanup, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { MockBridge } from '../bridge/mock';
import { fixture } from '../../tests/mock/fixtures';
import type { Route } from './store';
import { renderShell, shellFixtures } from './renderShell';
import { settle } from './testing';

let bridge: MockBridge | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

const kRoutes: Route[] = ['home', 'library', 'activity', 'projects', 'worksets', 'statistics', 'achievements', 'software', 'profile', 'settings'];

describe('main window sections', { timeout: 20000 }, () => {
  it.each(kRoutes)('%s has no empty heading, names its progress bars and uses no menu role', async (route) => {
    const { overview } = shellFixtures();
    overview.settings = { ...overview.settings, weeklyGoalHours: 10 };
    let store;
    ({ bridge, store } = renderShell(
      {
        backup_status: () => ({ entries: [], automaticError: null }),
        account_status: () => fixture('account_status_linked'),
        account_connection: () => ({ status: 'linked', username: 'x' }),
        project_report: () => ({ days: [], periodAmountMinor: 0, remainingSeconds: null, remainingBudgetMinor: null, overBudget: false }),
      },
      { overview },
    ));
    await screen.findByRole('heading', { name: 'Рабочий стол' });
    act(() => store.navigate(route));
    await act(settle);
    // The pause choices are drawn only while open.
    const pauseChoices = screen.queryByRole('button', { name: 'Пауза на время' });
    if (pauseChoices !== null) act(() => pauseChoices.click());
    const empty = [...document.querySelectorAll('h1, h2, h3')].filter((heading) => heading.textContent?.trim() === '');
    expect(empty.map((heading) => heading.outerHTML)).toStrictEqual([]);
    const unnamed = [...document.querySelectorAll('[role=progressbar]')].filter((bar) => !bar.getAttribute('aria-label'));
    expect(unnamed).toHaveLength(0);
    expect(document.querySelector('[role=menu], [role=menuitem]')).toBeNull();
  });
});
