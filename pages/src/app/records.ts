/**
 * The records the main window reads from the back end, as the commands answer them.
 *
 * Field names and meanings are the back end's (`overview`, `library`, `categories`,
 * `session_history`, `scan_applications` and the workset commands); the pages never add
 * fields of their own to them. Instants are Unix seconds unless a field says otherwise.
 */
import { flag, integer, list, nullable, number, record, text } from '../bridge/decode';
import { readProject, readSessionRow, readWorkset, type Project, type SessionRow, type Workset } from '../components/records';

export type {
  BackupEntry,
  BackupStatus,
  Category,
  LibraryApplication,
  Project,
  ProjectReport,
  ReportDay,
  SessionRow,
  Span,
  Workset,
  WorksetRunItem,
  WorksetRunResult,
} from '../components/records';

export interface Settings {
  tracking: boolean;
  paused: boolean;
  pauseUntil: number | null;
  activeIdleMinutes: number;
  sessionIdleMinutes: number;
  autostart: boolean;
  profileName: string;
  weeklyGoalHours: number;
  automaticBackups: boolean;
  globalShortcut: string;
  launcherShortcut: string;
  unassignedReminders: boolean;
}

export const readSettings = record<Settings>({
  tracking: flag,
  paused: flag,
  pauseUntil: nullable(number),
  activeIdleMinutes: integer,
  sessionIdleMinutes: integer,
  autostart: flag,
  profileName: text,
  weeklyGoalHours: integer,
  automaticBackups: flag,
  globalShortcut: text,
  launcherShortcut: text,
  unassignedReminders: flag,
});

export interface LiveStatus {
  running: string[];
  foreground: string | null;
  foregroundName: string | null;
  currentSeconds: number;
  idle: boolean;
  available: boolean;
  libraryRevision: number;
  settingsRevision: number;
  historyRevision: number;
  minimized: string[];
  withoutWindow: string[];
  rejectedProcesses: string[];
  idleSeconds: number | null;
  observedAt: number | null;
  observationFailed: boolean;
}

export interface DailyUsage {
  date: string;
  appId: string;
  totalSeconds: number;
  activeSeconds: number;
  idleSeconds: number;
}

export interface AppTotals {
  appId: string;
  name: string;
  categoryId: string;
  totalSeconds: number;
  activeSeconds: number;
  idleSeconds: number;
  sessionsCount: number;
  lastLaunch: number | null;
}

export interface UnlockedAchievement {
  id: string;
  unlockedAt: number;
}

export interface UsageReport {
  daily: DailyUsage[];
  totals: AppTotals[];
  recent: SessionRow[];
  longest: SessionRow[];
  achievements: UnlockedAchievement[];
}

export interface Deadline {
  projectId: string;
  name: string;
  dueDate: string;
  remainingSeconds: number | null;
  overBudget: boolean;
}

export interface Overview {
  live: LiveStatus;
  settings: Settings;
  report: UsageReport;
  projects: Project[];
  activeProject: string | null;
  installedApps: string[];
  worksets: Workset[];
  deadlines: Deadline[];
  globalShortcutRegistered: boolean;
  launcherShortcutRegistered: boolean;
  unassignedSession: SessionRow | null;
  needsOnboarding: boolean;
}

const readUsageReport = record<UsageReport>({
  daily: list(record<DailyUsage>({ date: text, appId: text, totalSeconds: number, activeSeconds: number, idleSeconds: number })),
  totals: list(
    record<AppTotals>({
      appId: text,
      name: text,
      categoryId: text,
      totalSeconds: number,
      activeSeconds: number,
      idleSeconds: number,
      sessionsCount: integer,
      lastLaunch: nullable(number),
    }),
  ),
  recent: list(readSessionRow),
  longest: list(readSessionRow),
  achievements: list(record<UnlockedAchievement>({ id: text, unlockedAt: number })),
});

export const readOverview = record<Overview>({
  live: record<LiveStatus>({
    running: list(text),
    foreground: nullable(text),
    foregroundName: nullable(text),
    currentSeconds: number,
    idle: flag,
    available: flag,
    libraryRevision: integer,
    settingsRevision: integer,
    historyRevision: integer,
    minimized: list(text),
    withoutWindow: list(text),
    rejectedProcesses: list(text),
    idleSeconds: nullable(number),
    observedAt: nullable(number),
    observationFailed: flag,
  }),
  settings: readSettings,
  report: readUsageReport,
  projects: list(readProject),
  activeProject: nullable(text),
  installedApps: list(text),
  worksets: list(readWorkset),
  deadlines: list(
    record<Deadline>({ projectId: text, name: text, dueDate: text, remainingSeconds: nullable(number), overBudget: flag }),
  ),
  globalShortcutRegistered: flag,
  launcherShortcutRegistered: flag,
  unassignedSession: nullable(readSessionRow),
  needsOnboarding: flag,
});

export interface ApplicationInput {
  id?: string;
  name: string;
  developer: string;
  categoryId: string;
  executablePath: string | null;
  args: string[];
  iconPath?: string;
  coverPath?: string;
  tracking: boolean;
}

export interface Candidate {
  appId: string;
  name: string;
  categoryId: string;
  path: string;
}

export interface ScanResult {
  candidates: Candidate[];
  limited: boolean;
}

export const readScanResult = record<ScanResult>({
  candidates: list(record<Candidate>({ appId: text, name: text, categoryId: text, path: text })),
  limited: flag,
});

export interface ReplacementResult {
  paths: string[];
  limited: boolean;
}

export const readReplacementResult = record<ReplacementResult>({ paths: list(text), limited: flag });

export const kDefaultSettings: Settings = {
  tracking: true,
  paused: false,
  pauseUntil: null,
  activeIdleMinutes: 5,
  sessionIdleMinutes: 15,
  autostart: false,
  profileName: 'Монтажёр',
  weeklyGoalHours: 10,
  automaticBackups: true,
  globalShortcut: 'Ctrl+Alt+K',
  launcherShortcut: 'Ctrl+K',
  unassignedReminders: true,
};

/**
 * What the window shows until the first answer comes. The library revision -1 marks
 * "nothing received yet": the back end never sends a negative one.
 */
export function placeholderOverview(): Overview {
  return {
    live: {
      running: [],
      foreground: null,
      foregroundName: null,
      currentSeconds: 0,
      idle: false,
      available: false,
      libraryRevision: -1,
      settingsRevision: -1,
      historyRevision: 0,
      minimized: [],
      withoutWindow: [],
      rejectedProcesses: [],
      idleSeconds: null,
      observedAt: null,
      observationFailed: false,
    },
    settings: { ...kDefaultSettings },
    report: { daily: [], totals: [], recent: [], longest: [], achievements: [] },
    projects: [],
    activeProject: null,
    installedApps: [],
    worksets: [],
    deadlines: [],
    globalShortcutRegistered: false,
    launcherShortcutRegistered: false,
    unassignedSession: null,
    needsOnboarding: false,
  };
}
