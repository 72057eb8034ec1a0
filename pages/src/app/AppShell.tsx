/**
 * `AppShell`: the main window's frame. It owns the page's one `AppStore` (polling while
 * mounted), draws the sidebar, the top bar and the page of the route, opens the first-run
 * dialog while the back end asks for onboarding, the replacement dialog the launcher asks
 * for, and shows the toast. Listens to `navigate` and `launcher-repair`.
 */
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { invoke, listen, type UnlistenFn } from '../bridge/bridge';
import { createPortal } from 'react-dom';
import { useTopDialog } from '../components/Modal';
import { readIfFits } from '../bridge/decode';
import { setErrorSink } from '../components/notify';
import { readLibraryApplication } from '../components/records';
import { accountName } from './AccountCard';
import { AccountPoller, AccountProvider, useAccount } from './AccountPoller';
import { AccountStore } from './accountStore';
import { AchievementsPage } from './AchievementsPage';
import { ApplicationPage } from './ApplicationPage';
import { HistoryPage } from './HistoryPage';
import { HomePage } from './HomePage';
import { LibraryPage } from './LibraryPage';
import { ProfilePage } from './ProfilePage';
import { ProjectsPage } from './ProjectsPage';
import { ReplacementDialog } from './ReplacementDialog';
import { ScanDialog } from './ScanDialog';
import { Backdrop, ProfileAvatar } from './SiteMedia';
import { SettingsPage } from './SettingsPage';
import { SoftwarePage } from './SoftwarePage';
import { StatisticsPage } from './StatisticsPage';
import { WorksetsPage } from './WorksetsPage';
import {
  AchievementsIcon,
  AlertIcon,
  CrownIcon,
  HistoryIcon,
  HomeIcon,
  LayersIcon,
  LibraryIcon,
  ProjectsIcon,
  SettingsIcon,
  SoftwareIcon,
  StatisticsIcon,
  SuccessIcon,
  CloseIcon,
  type IconComponent,
} from './appIcons';
import { inPageShortcutActive, isLauncherKeyPress, launcherKeys } from './launcherKeys';
import { profileColours } from './profileMedia';
import type { LibraryApplication } from './records';
import { AppStore, isLoaded, navigateRoute, type Route } from './store';
import { StoreProvider, useAppSelector, useAppState, useAppStore } from './storeContext';
import { trackerPill } from './trackerPill';
import { UnassignedTimeNotice } from './UnassignedTimeNotice';
import { UpdatePill, UpdateProvider } from './UpdateControls';
import { UpdateStore } from './updateStore';
import './app.css';

interface Entry {
  route: Route;
  title: string;
  icon: IconComponent;
}

export const kSidebarEntries: readonly Entry[] = [
  { route: 'home', title: 'Главная', icon: HomeIcon },
  { route: 'library', title: 'Библиотека', icon: LibraryIcon },
  { route: 'activity', title: 'История', icon: HistoryIcon },
  { route: 'projects', title: 'Проекты', icon: ProjectsIcon },
  { route: 'worksets', title: 'Наборы', icon: LayersIcon },
  { route: 'statistics', title: 'Статистика', icon: StatisticsIcon },
  { route: 'achievements', title: 'Достижения', icon: AchievementsIcon },
  { route: 'software', title: 'Программы и скрипты', icon: SoftwareIcon },
];

/** The top bar's title; the application page counts as the library. */
export function routeTitle(route: Route): string {
  if (route === 'profile') return 'Профиль';
  if (route === 'settings') return 'Настройки';
  const shown = route === 'app' ? 'library' : route;
  return kSidebarEntries.find((entry) => entry.route === shown)?.title ?? '';
}

export function AppShell({ store }: { store?: AppStore }) {
  const [own] = useState(() => store ?? new AppStore());
  const [updates] = useState(() => new UpdateStore((text) => own.notify(text, true)));
  const [account] = useState(() => new AccountStore());
  return (
    <StoreProvider store={own}>
      <UpdateProvider store={updates}>
        <AccountProvider store={account}>
          <Frame />
        </AccountProvider>
      </UpdateProvider>
    </StoreProvider>
  );
}

function useFrameEvents(onRepair: (app: LibraryApplication) => void): void {
  const store = useAppStore();
  const repair = useRef(onRepair);
  repair.current = onRepair;
  useEffect(() => {
    const stopPolling = store.startPolling();
    const dropSink = setErrorSink((text) => store.notify(text, true));
    const unlisteners: Promise<UnlistenFn | null>[] = [
      listen('navigate', (event) => {
        const route = navigateRoute(event.payload);
        if (route !== null) store.navigate(route);
      }).catch(() => null),
      listen('launcher-repair', (event) => {
        const app = readIfFits(readLibraryApplication, event.payload);
        if (app !== null && app.id !== '') repair.current(app);
      }).catch(() => null),
    ];
    return () => {
      stopPolling();
      dropSink();
      for (const pending of unlisteners) void pending.then((unlisten) => unlisten?.().catch(() => {}));
    };
  }, [store]);
}

function useLauncherShortcut(): void {
  const store = useAppStore();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { overview } = store.state;
      if (!isLoaded(store.state) || !inPageShortcutActive(overview) || !isLauncherKeyPress(event)) return;
      event.preventDefault();
      if (document.querySelector('dialog[open]') !== null) return;
      invoke('open_launcher').catch((error) => store.notifyError(error));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store]);
}

function Frame() {
  const page = useAppSelector((state) => state.page);
  const routeId = useAppSelector((state) => state.routeId);
  const connectionError = useAppSelector((state) => state.connectionError);
  const loaded = useAppSelector(isLoaded);
  const needsOnboarding = useAppSelector((state) => state.overview.needsOnboarding);
  const [scanOpen, setScanOpen] = useState(false);
  // Each request gets its own dialog (and so its own search): a request for another
  // application while one is open must not keep the first one's results.
  const [repair, setRepair] = useState<{ app: LibraryApplication; request: number } | null>(null);
  const repairRequests = useRef(0);
  const setRepairApp = (app: LibraryApplication) => setRepair({ app, request: ++repairRequests.current });
  const content = useRef<HTMLDivElement>(null);
  useFrameEvents(setRepairApp);
  useLauncherShortcut();

  useEffect(() => {
    content.current?.scrollTo?.({ top: 0 });
  }, [page, routeId]);

  const firstRun = loaded && needsOnboarding;
  const openScan = () => setScanOpen(true);

  return (
    <div className="app-frame">
      <AccountPoller />
      <Sidebar />
      <div className="workspace">
        <Wallpaper />
        <TopBar />
        <div className="content" ref={content}>
          {loaded ? (
            <>
              {connectionError !== '' && (
                <div className="connection-error" role="alert">
                  <AlertIcon size={16} aria-hidden /> <span>{connectionError}</span>
                </div>
              )}
              <UnassignedTimeNotice />
              <RoutePage onScan={openScan} onRepair={setRepairApp} />
            </>
          ) : (
            <StartStatus />
          )}
        </div>
      </div>
      {firstRun ? (
        <ScanDialog firstRun onClose={() => {}} />
      ) : (
        scanOpen && <ScanDialog firstRun={false} onClose={() => setScanOpen(false)} />
      )}
      {repair !== null && <ReplacementDialog key={repair.request} app={repair.app} onClose={() => setRepair(null)} />}
      <Toast />
    </div>
  );
}

function StartStatus() {
  const store = useAppStore();
  const state = useAppState();
  if (state.connectionError === '') return <p className="start-status">Открываем рабочее пространство…</p>;
  return (
    <div className="start-status" role="alert">
      <p>Не удалось подключиться к локальному трекеру.</p>
      <p className="error-text">{state.connectionError}</p>
      <button type="button" className="btn primary" onClick={() => void store.refresh()}>
        Повторить
      </button>
    </div>
  );
}

function RoutePage({ onScan, onRepair }: { onScan: () => void; onRepair: (app: LibraryApplication) => void }) {
  const page = useAppSelector((state) => state.page);
  const routeId = useAppSelector((state) => state.routeId);
  switch (page) {
    case 'home':
      return <HomePage onScan={onScan} />;
    case 'library':
      return <LibraryPage onScan={onScan} onRepair={onRepair} />;
    case 'app':
      return routeId === null ? null : <ApplicationPage key={routeId} appId={routeId} onRepair={onRepair} />;
    case 'activity':
      return <HistoryPage />;
    case 'projects':
      return <ProjectsPage key={routeId ?? ''} routeId={routeId} />;
    case 'settings':
      return <SettingsPage />;
    case 'profile':
      return <ProfilePage />;
    case 'worksets':
      return <WorksetsPage />;
    case 'statistics':
      return <StatisticsPage />;
    case 'achievements':
      return <AchievementsPage />;
    case 'software':
      return <SoftwarePage />;
  }
}

function Sidebar() {
  const store = useAppStore();
  const page = useAppSelector((state) => state.page);
  const selected = page === 'app' ? 'library' : page;
  const entry = (item: Entry) => (
    <li key={item.route}>
      <button
        type="button"
        className={`nav-entry${selected === item.route ? ' selected' : ''}`}
        aria-current={selected === item.route ? 'page' : undefined}
        onClick={() => store.navigate(item.route)}
      >
        <item.icon size={17} aria-hidden />
        <span>{item.title}</span>
      </button>
    </li>
  );
  return (
    <aside className="sidebar">
      <button type="button" className="brand-button" aria-label="Cutloom · Главная" onClick={() => store.navigate('home')}>
        <span className="logo-mark">QZ.</span>
        <span className="brand">Cutloom</span>
      </button>
      <nav aria-label="Разделы">
        <ul className="nav-list">{kSidebarEntries.map(entry)}</ul>
      </nav>
      <div className="sidebar-bottom">
        <button
          type="button"
          className={`nav-entry${page === 'settings' ? ' selected' : ''}`}
          aria-current={page === 'settings' ? 'page' : undefined}
          onClick={() => store.navigate('settings')}
        >
          <SettingsIcon size={17} aria-hidden />
          <span>Настройки</span>
        </button>
        <AccountEntry selected={page === 'profile'} onOpen={() => store.navigate('profile')} />
      </div>
    </aside>
  );
}

const kConnectionTexts = {
  checking: 'Проверяем вход…',
  unavailable: 'Проверить вход',
  signedOut: 'Войти через сайт',
  linked: 'Аккаунт сайта',
} as const;

/** The sidebar's account button: who is linked, or how to link. */
function AccountEntry({ selected, onOpen }: { selected: boolean; onOpen: () => void }) {
  const [, account] = useAccount();
  const profileName = useAppSelector((state) => state.overview.settings.profileName);
  const name = accountName(account, profileName);
  return (
    <button
      type="button"
      className={`account-entry${selected ? ' selected' : ''}`}
      aria-current={selected ? 'page' : undefined}
      onClick={onOpen}
    >
      <ProfileAvatar profile={account.profile} colours={profileColours(account.profile)} full={false} />
      <span className="account-text">
        <span className="account-name cut">{name}</span>
        <span className="account-state">
          {kConnectionTexts[account.connection]}
          {account.profile?.pro === true && (
            <span className="pro-mark">
              {' · '}
              <CrownIcon size={11} aria-hidden /> Pro
            </span>
          )}
        </span>
      </span>
    </button>
  );
}

/** The linked profile's background behind the workspace. */
function Wallpaper() {
  const [, { profile }] = useAccount();
  if (profile === null) return null;
  return <Backdrop background={profile.background ?? null} wallpaper reducedMotion={profile.reducedMotion === true} />;
}

function TopBar() {
  const page = useAppSelector((state) => state.page);
  const pillOn = useAppSelector((state) => trackerPill(state.overview.settings, state.overview.live).on);
  const pillText = useAppSelector((state) => trackerPill(state.overview.settings, state.overview.live).text);
  return (
    <header className="top-bar">
      <h2 className="top-title">{routeTitle(page)}</h2>
      <div className="top-actions">
        <ProjectPicker />
        <LauncherButton />
        <span className={`tracker-pill${pillOn ? ' on' : ''}`}>{pillText}</span>
        <UpdatePill />
      </div>
    </header>
  );
}

function LauncherButton() {
  const store = useAppStore();
  const loaded = useAppSelector(isLoaded);
  const keys = useAppSelector((state) => launcherKeys(state.overview));
  return (
    <button
      type="button"
      className="btn subtle launcher-button"
      disabled={!loaded}
      onClick={() => invoke('open_launcher').catch((error) => store.notifyError(error))}
    >
      Быстрый запуск <kbd className="kbd">{keys}</kbd>
    </button>
  );
}

function ProjectPicker() {
  const store = useAppStore();
  const projects = useAppSelector((state) => state.overview.projects);
  const activeProject = useAppSelector((state) => state.overview.activeProject);
  const [busy, setBusy] = useState(false);
  const open = projects.filter((project) => project.archivedAt === null);
  if (open.length === 0) return null;
  const choose = (value: string) => {
    setBusy(true);
    store
      .invokeAndRefresh('select_project', { id: value === '' ? null : value })
      .catch((error) => store.notifyError(error))
      .finally(() => setBusy(false));
  };
  return (
    <select
      className="project-picker"
      title="Проект для новых сессий"
      aria-label="Активный проект"
      value={activeProject ?? ''}
      disabled={busy}
      onChange={(event) => choose(event.target.value)}
    >
      <option value="">Без проекта</option>
      {open.map((project) => (
        <option key={project.id} value={project.id}>
          {project.client === '' ? project.name : `${project.name} · ${project.client}`}
        </option>
      ))}
    </select>
  );
}

function Toast() {
  const store = useAppStore();
  const notice = useAppSelector((state) => state.notice);
  const dialog = useTopDialog();
  if (notice === null) return null;
  // Closed inside a dialog, the focus stays in the dialog (its keys, Esc included, are the
  // dialog's own), on its first control.
  const close = () => {
    store.clearNotice();
    dialog?.querySelector<HTMLElement>('button:not(:disabled), input, select, textarea')?.focus();
  };
  const Icon = notice.error ? AlertIcon : SuccessIcon;
  const body: ReactNode = (
    <>
      <Icon size={17} className="toast-icon" aria-hidden />
      <span className="toast-text">{notice.text}</span>
      <button type="button" className="icon-btn" aria-label="Закрыть уведомление" title="Закрыть уведомление" onClick={close}>
        <CloseIcon size={15} aria-hidden />
      </button>
    </>
  );
  const toast = notice.error ? (
    <div className="toast error" role="alert" key={notice.id}>
      {body}
    </div>
  ) : (
    <div className="toast" role="status" key={notice.id}>
      {body}
    </div>
  );
  // Outside an open modal dialog the toast would be dimmed by its backdrop and inert.
  return dialog === null ? toast : createPortal(toast, dialog);
}
