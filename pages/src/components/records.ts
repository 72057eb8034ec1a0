/**
 * The back end's records as the pages receive them (JSON from the command bridge).
 * Field names and kinds are the wire's; instants are Unix seconds unless named as
 * milliseconds (`lastUsedAt`, `usedAt`). Each record's decoder follows its type: an answer
 * is used only once its decoder has read it.
 */
import { flag, integer, list, nullable, number, oneOf, record, text, type Decoder } from '../bridge/decode';

export type CategoryId = 'motion' | '3d' | 'games' | 'design' | 'vfx' | 'audio' | 'other' | (string & {});

export interface Category {
  id: CategoryId;
  name: string;
  color: string;
}
export const readCategory = record<Category>({ id: text, name: text, color: text });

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

export const readLibraryApplication = record<LibraryApplication>({
  id: text,
  name: text,
  developer: text,
  categoryId: text,
  executablePath: nullable(text),
  args: list(text),
  icon: nullable(text),
  cover: nullable(text),
  tracking: flag,
  installed: flag,
  pinned: flag,
});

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

const readLauncherApplication = record<LauncherApplication>({
  id: text,
  name: text,
  developer: text,
  categoryId: text,
  icon: nullable(text),
  installed: flag,
  pinned: flag,
  lastLaunch: number,
});

export type LauncherRecentKind = 'app' | 'project' | 'workset';

export interface LauncherRecent {
  kind: LauncherRecentKind;
  itemId: string;
  /** Unix milliseconds. */
  usedAt: number;
}

const readLauncherRecent = record<LauncherRecent>({ kind: oneOf('app', 'project', 'workset'), itemId: text, usedAt: number });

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

export const readProject = record<Project>({
  id: text,
  name: text,
  client: text,
  pricing: record<Pricing>({
    hourlyRateMinor: nullable(integer),
    moneyBudgetMinor: nullable(integer),
    timeBudgetMinutes: nullable(integer),
    currency: oneOf('EUR', 'RUB', 'USD'),
  }),
  archivedAt: nullable(number),
  dueDate: nullable(text),
  workspace: record<Workspace>({ projectFile: nullable(text), sourceFolder: nullable(text), exportFolder: nullable(text) }),
  lastUsedAt: nullable(number),
});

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

export const readWorkset = record<Workset>({
  id: text,
  name: text,
  projectId: nullable(text),
  applications: list(record<WorksetApplication>({ id: text, name: text })),
});

export interface LauncherState {
  apps: LauncherApplication[];
  running: string[];
  projects: Project[];
  worksets: Workset[];
  recents: LauncherRecent[];
}

export const readLauncherState = record<LauncherState>({
  apps: list(readLauncherApplication),
  running: list(text),
  projects: list(readProject),
  worksets: list(readWorkset),
  recents: list(readLauncherRecent),
});

export interface SwitcherState {
  projects: Project[];
  activeProject: string | null;
  worksets: Workset[];
}

export const readSwitcherState = record<SwitcherState>({
  projects: list(readProject),
  activeProject: nullable(text),
  worksets: list(readWorkset),
});

export interface WorksetRunItem {
  appId: string;
  name: string;
  status: 'running' | 'started' | 'failed';
  error: string | null;
}

export interface WorksetRunResult {
  results: WorksetRunItem[];
}

export const readWorksetRunResult = record<WorksetRunResult>({
  results: list(
    record<WorksetRunItem>({ appId: text, name: text, status: oneOf('running', 'started', 'failed'), error: nullable(text) }),
  ),
});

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

export const readSessionRow = record<SessionRow>({
  id: integer,
  appId: text,
  appName: text,
  categoryId: text,
  startedAt: number,
  endedAt: nullable(number),
  totalSeconds: number,
  activeSeconds: number,
  idleSeconds: number,
  launchSource: oneOf('external', 'launcher', 'resumed'),
  closeReason: nullable(text),
  projectId: nullable(text),
  projectName: nullable(text),
  editId: nullable(integer),
  excluded: flag,
  originalEndedAt: nullable(number),
  projectRevision: integer,
  splitProject: flag,
});
export const readSessionRows: Decoder<SessionRow[]> = list(readSessionRow);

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

export const readProjectReport = record<ProjectReport>({
  days: list(
    record<ReportDay>({ date: text, appId: text, appName: text, totalSeconds: number, activeSeconds: number, idleSeconds: number }),
  ),
  periodAmountMinor: nullable(number),
  remainingSeconds: nullable(number),
  remainingBudgetMinor: nullable(number),
  overBudget: flag,
});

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

export const readSpans: Decoder<Span[]> = list(record<Span>({ from: number, to: number, projectId: nullable(text) }));

export const readBackupStatus = record<BackupStatus>({
  entries: list(record<BackupEntry>({ id: text, kind: oneOf('automatic', 'beforeRestore'), createdAt: number })),
  automaticError: nullable(text),
});
