// Installed into Chromium before the page's own scripts (a test bundle, never part of
// the program's pages): the mock bridge of the window the page belongs to, answering
// from the fixtures. `?scenario=` picks the data: loaded (default), empty, failed, long
// or bench. The test drives it through window.__mock.
import { kMessageHandlerName } from '../../src/bridge/bridge';
import { installMockBridge } from '../../src/bridge/mock';
import type { LauncherState, SwitcherState } from '../../src/components/records';
import { fixture } from '../mock/fixtures';
import { bigLauncherState, longLauncherState, longSwitcherState } from './scenarios';

declare global {
  interface Window {
    __mock: ReturnType<typeof installMockBridge>;
  }
}

const page = location.pathname.replace(/^\//, '').replace(/\.html$/, '');
const scenario = new URLSearchParams(location.search).get('scenario') ?? 'loaded';
const kLocked = 'Хранилище трекера временно недоступно.';

// Built once: the benchmark times the page's answer, not the making of its 640 KB.
const benchState = scenario === 'bench' ? bigLauncherState() : null;

function launcherState(): LauncherState {
  if (scenario === 'empty') return { apps: [], running: [], projects: [], worksets: [], recents: [] };
  if (scenario === 'long') return longLauncherState();
  if (benchState !== null) return benchState;
  return fixture<LauncherState>('launcher_state');
}

function switcherState(): SwitcherState {
  if (scenario === 'empty') return { projects: [], worksets: [], activeProject: null };
  if (scenario === 'long') return longSwitcherState();
  return fixture<SwitcherState>('switcher_state');
}

const failing = () => {
  throw kLocked;
};

// The main window's answers, for its screenshots in WebKitGTK: the dashboard of the
// fixtures, its recent sessions as the history, two stored copies.
function mainWindowAnswers() {
  const overview = fixture<{ report: { recent: unknown[] } }>('overview');
  const now = Math.floor(Date.now() / 1000);
  return {
    overview: () => overview,
    categories: () => fixture('categories'),
    library: () => [],
    session_history: () => overview.report.recent,
    account_connection: () => ({ status: 'signedOut' }),
    desktop_update_status: () => ({ release: null, checked: true, startupFailed: false }),
    'plugin:app|version': () => '0.8.5',
    backup_status: () => ({
      entries: [
        { id: 'cutloom-auto-1.sqlite3', kind: 'automatic', createdAt: now - 3600 },
        { id: 'before-restore-1.sqlite3', kind: 'beforeRestore', createdAt: now - 90_000 },
      ],
      automaticError: null,
    }),
  };
}

window.__mock = installMockBridge(
  {
    ...(page === 'index' ? mainWindowAnswers() : {}),
    launcher_state: scenario === 'failed' ? failing : launcherState,
    switcher_state: scenario === 'failed' ? failing : switcherState,
    close_launcher: () => null,
    close_switcher: () => null,
    activate_application: () => fixture('activate_application'),
    repair_from_launcher: () => null,
    continue_project: () => null,
    select_project: () => null,
    pin_application: () => null,
    run_workset: () => fixture('run_workset'),
  },
  { window: page === 'index' ? 'main' : page },
);

// In the program the shell hands the page the answer as a finished text, made off the
// page's thread; the benchmark's answer is written once likewise, so what it times is
// the page's own work (reading the text and drawing), not the mock serialising 640 KB.
if (benchState !== null) {
  const handler = window.webkit!.messageHandlers![kMessageHandlerName]!;
  const post = handler.postMessage.bind(handler);
  const answer = JSON.stringify({ ok: benchState });
  handler.postMessage = (text: string) => {
    if (!text.includes('"cmd":"launcher_state"')) return post(text);
    window.__mock.calls.push({ cmd: 'launcher_state', args: {} });
    return Promise.resolve(answer);
  };
}
