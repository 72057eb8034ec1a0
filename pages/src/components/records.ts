/**
 * The back end's records as the pages receive them (JSON from the command bridge).
 * Field names and kinds are the wire's; instants are Unix seconds unless named as
 * milliseconds (`lastUsedAt`, `usedAt`).
 */

export type CategoryId = 'motion' | '3d' | 'games' | 'design' | 'vfx' | 'audio' | 'other' | (string & {});

export interface Category {
  id: CategoryId;
  name: string;
  color: string;
}

export interface LibraryApplication {
  id: string;
  name: string;
  developer: string;
  categoryId: CategoryId;
  executablePath: string | null;
  args: string[];
  icon: string | null;
  cover: string | null;
  tracking: boolean;
  installed: boolean;
  pinned: boolean;
}

export interface LauncherApplication {
  id: string;
  name: string;
  developer: string;
  categoryId: CategoryId;
  icon: string | null;
  installed: boolean;
  pinned: boolean;
  /** Unix seconds; 0 when never launched. */
  lastLaunch: number;
}

export type LauncherRecentKind = 'app' | 'project' | 'workset';

export interface LauncherRecent {
  kind: LauncherRecentKind;
  itemId: string;
  /** Unix milliseconds. */
  usedAt: number;
}

export interface Pricing {
  hourlyRateMinor: number | null;
  moneyBudgetMinor: number | null;
  timeBudgetMinutes: number | null;
  currency: 'EUR' | 'RUB' | 'USD';
}

export interface Workspace {
  projectFile: string | null;
  sourceFolder: string | null;
  exportFolder: string | null;
}

export interface Project {
  id: string;
  name: string;
  client: string;
  pricing: Pricing;
  archivedAt: number | null;
  dueDate: string | null;
  workspace: Workspace;
  /** Unix milliseconds or null. */
  lastUsedAt: number | null;
}

export interface WorksetApplication {
  id: string;
  name: string;
}

export interface Workset {
  id: string;
  name: string;
  projectId: string | null;
  applications: WorksetApplication[];
}

export interface LauncherState {
  apps: LauncherApplication[];
  running: string[];
  projects: Project[];
  worksets: Workset[];
  recents: LauncherRecent[];
}

export interface SwitcherState {
  projects: Project[];
  activeProject: string | null;
  worksets: Workset[];
}

export interface WorksetRunItem {
  appId: string;
  name: string;
  status: 'running' | 'started' | 'failed';
  error: string | null;
}

export interface WorksetRunResult {
  results: WorksetRunItem[];
}

export interface SessionRow {
  id: number;
  appId: string;
  appName: string;
  categoryId: CategoryId;
  startedAt: number;
  endedAt: number | null;
  totalSeconds: number;
  activeSeconds: number;
  idleSeconds: number;
  launchSource: 'external' | 'launcher' | 'resumed';
  closeReason: string | null;
  projectId: string | null;
  projectName: string | null;
  editId: number | null;
  excluded: boolean;
  originalEndedAt: number | null;
  projectRevision: number;
  splitProject: boolean;
}

/** A day's time of one application in a project's report (`project_report`). */
export interface ReportDay {
  date: string;
  appId: string;
  appName: string;
  totalSeconds: number;
  activeSeconds: number;
  idleSeconds: number;
}

/** `project_report`: the period's days, its amount and what is left of the budgets. */
export interface ProjectReport {
  days: ReportDay[];
  periodAmountMinor: number | null;
  remainingSeconds: number | null;
  remainingBudgetMinor: number | null;
  overBudget: boolean;
}

/** A stretch of a session bound to one project, or to none (`session_project_spans`). */
export interface Span {
  from: number;
  to: number;
  projectId: string | null;
}

export interface BackupEntry {
  id: string;
  kind: 'automatic' | 'beforeRestore';
  createdAt: number;
}

/** `backup_status`: the stored copies, newest first, and the last automatic copy's failure. */
export interface BackupStatus {
  entries: BackupEntry[];
  automaticError: string | null;
}
