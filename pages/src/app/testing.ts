// Test helpers for the main window: a store answer built from the placeholder, and
// answers a test holds back and releases when it wants to.
import type { AppTotals, LibraryApplication, Overview, SessionRow } from './records';
import { placeholderOverview } from './records';

type DeepPartial<T> = { [K in keyof T]?: T[K] extends object[] ? T[K] : T[K] extends object ? DeepPartial<T[K]> : T[K] };

/** An `overview` answer: the placeholder with a real revision and the given changes. */
export function overviewWith(change: DeepPartial<Overview> = {}): Overview {
  const base = placeholderOverview();
  base.live.libraryRevision = 0;
  base.live.settingsRevision = 0;
  return {
    ...base,
    ...change,
    live: { ...base.live, ...change.live },
    settings: { ...base.settings, ...change.settings },
    report: { ...base.report, ...change.report },
  } as Overview;
}

export function app(id: string, change: Partial<LibraryApplication> = {}): LibraryApplication {
  return {
    id,
    name: id,
    developer: '',
    categoryId: 'other',
    executablePath: `C:\\Apps\\${id}.exe`,
    args: [],
    icon: null,
    cover: null,
    tracking: true,
    installed: true,
    pinned: false,
    ...change,
  };
}

export function totals(appId: string, change: Partial<AppTotals> = {}): AppTotals {
  return {
    appId,
    name: appId,
    categoryId: 'other',
    totalSeconds: 0,
    activeSeconds: 0,
    idleSeconds: 0,
    sessionsCount: 0,
    lastLaunch: null,
    ...change,
  };
}

/** A finished hour of Blender without a project, closed normally. */
export function sessionRow(change: Partial<SessionRow> = {}): SessionRow {
  return {
    id: 1,
    appId: 'blender',
    appName: 'Blender',
    categoryId: '3d',
    startedAt: 1_798_700_400,
    endedAt: 1_798_704_000,
    totalSeconds: 3600,
    activeSeconds: 3000,
    idleSeconds: 600,
    launchSource: 'launcher',
    closeReason: 'closed',
    projectId: null,
    projectName: null,
    editId: null,
    excluded: false,
    originalEndedAt: 1_798_704_000,
    projectRevision: 0,
    splitProject: false,
    ...change,
  };
}


export interface Held<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function held<T = unknown>(): Held<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

/** Lets every pending promise chain run (the bridge answers through several). */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}
