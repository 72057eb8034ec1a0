/**
 * The launcher's list, built from a `LauncherState` each time it is drawn: the items,
 * the recent group and the rest as the query filters and sorts them, and which command
 * runs an item. Pure functions, tested as tables.
 */
import type { LauncherApplication, LauncherState, Project, Workset } from '../components/records';
import { compareNames, listOf, matchesTerms, queryTerms } from './palette';

export type PaletteItem =
  | { kind: 'app'; key: string; id: string; name: string; detail: string; fallback: number; app: LauncherApplication }
  | { kind: 'project'; key: string; id: string; name: string; detail: string; fallback: number; project: Project }
  | { kind: 'workset'; key: string; id: string; name: string; detail: string; fallback: number; workset: Workset };

export const kMaxRecent = 6;

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const number = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** The open projects' ids: a workset bound to any other project is not listed. */
export function openProjectIds(projects: readonly Project[]): Set<string> {
  return new Set(projects.filter((p) => p.archivedAt === null || p.archivedAt === undefined).map((p) => p.id));
}

export function worksetListed(workset: Workset, open: Set<string>): boolean {
  return workset.projectId === null || workset.projectId === undefined || workset.projectId === '' || open.has(workset.projectId);
}

export function worksetAppNames(workset: Workset): string {
  return listOf<{ name: string }>(workset.applications)
    .map((a) => text(a.name))
    .join(' · ');
}

export function buildItems(state: LauncherState | null): PaletteItem[] {
  if (state === null) return [];
  const projects = listOf<Project>(state.projects);
  const open = openProjectIds(projects);
  const items: PaletteItem[] = [];
  for (const app of listOf<LauncherApplication>(state.apps)) {
    items.push({
      kind: 'app',
      key: `app-${app.id}`,
      id: app.id,
      name: text(app.name),
      detail: text(app.developer),
      fallback: number(app.lastLaunch) * 1000,
      app,
    });
  }
  for (const project of projects) {
    if (!open.has(project.id)) continue;
    items.push({
      kind: 'project',
      key: `project-${project.id}`,
      id: project.id,
      name: text(project.name),
      detail: text(project.client),
      fallback: number(project.lastUsedAt),
      project,
    });
  }
  for (const workset of listOf<Workset>(state.worksets)) {
    if (!worksetListed(workset, open)) continue;
    items.push({
      kind: 'workset',
      key: `workset-${workset.id}`,
      id: workset.id,
      name: text(workset.name),
      detail: worksetAppNames(workset),
      fallback: 0,
      workset,
    });
  }
  return items;
}

export interface DisplayList {
  rows: PaletteItem[];
  /** How many of the first rows are the recent group. */
  recentCount: number;
}

function recencies(state: LauncherState | null, items: readonly PaletteItem[]): Map<string, number> {
  const used = new Map<string, number>();
  for (const recent of listOf<{ kind: string; itemId: string; usedAt: number }>(state?.recents)) {
    const key = `${recent.kind}-${recent.itemId}`;
    used.set(key, Math.max(used.get(key) ?? 0, number(recent.usedAt)));
  }
  return new Map(items.map((item) => [item.key, Math.max(used.get(item.key) ?? 0, item.fallback)]));
}

const pinned = (item: PaletteItem) => item.kind === 'app' && item.app.pinned === true;

/**
 * Every item as the palette draws it: the recent group, then every item in the order of
 * the rest, each marked whether it is shown there (the query keeps it and it is not in
 * the recent group). The shown ones in this order are the displayed list.
 */
export interface DrawnRows {
  recent: PaletteItem[];
  rest: { item: PaletteItem; shown: boolean }[];
}

export function drawnRows(state: LauncherState | null, query: string): DrawnRows {
  const items = buildItems(state);
  const recency = recencies(state, items);
  const recent =
    query.trim() === ''
      ? items
          .filter((item) => (recency.get(item.key) ?? 0) > 0)
          .sort((a, b) => (recency.get(b.key) ?? 0) - (recency.get(a.key) ?? 0))
          .slice(0, kMaxRecent)
      : [];
  const inRecent = new Set(recent);
  const terms = queryTerms(query);
  const rest = items
    .sort((a, b) => Number(pinned(b)) - Number(pinned(a)) || compareNames(a.name, b.name))
    .map((item) => ({ item, shown: !inRecent.has(item) && matchesTerms(item.name, item.detail, terms) }));
  return { recent, rest };
}

export function shownList(drawn: DrawnRows): DisplayList {
  const rest = drawn.rest.filter((row) => row.shown).map((row) => row.item);
  return { rows: [...drawn.recent, ...rest], recentCount: drawn.recent.length };
}

export function displayList(state: LauncherState | null, query: string): DisplayList {
  return shownList(drawnRows(state, query));
}

export interface RunPlan {
  command: string;
  args: Record<string, unknown>;
}

export function hasProjectFile(project: Project): boolean {
  const file = project.workspace?.projectFile;
  return typeof file === 'string' && file !== '';
}

export function isRunning(state: LauncherState | null, id: string): boolean {
  return Array.isArray(state?.running) && state.running.includes(id);
}

export function runPlan(item: PaletteItem, state: LauncherState | null, selectOnly = false): RunPlan {
  switch (item.kind) {
    case 'app':
      if (!isRunning(state, item.id) && item.app.installed !== true) {
        return { command: 'repair_from_launcher', args: { id: item.id } };
      }
      return { command: 'activate_application', args: { id: item.id } };
    case 'project':
      if (!selectOnly && hasProjectFile(item.project)) return { command: 'continue_project', args: { id: item.id } };
      return { command: 'select_project', args: { id: item.id } };
    case 'workset':
      return { command: 'run_workset', args: { id: item.id } };
  }
}
