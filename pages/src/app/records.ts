/**
 * The records the main window reads from the back end, as the commands answer them.
 *
 * Field names and meanings are the back end's (`overview`, `library`, `categories`,
 * `session_history`, `scan_applications` and the workset commands); the pages never add
 * fields of their own to them. Instants are Unix seconds unless a field says otherwise.
 */
import type { Project, SessionRow, Workset } from '../components/records';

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

export interface ReplacementResult {
  paths: string[];
  limited: boolean;
}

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
