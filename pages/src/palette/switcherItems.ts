/**
 * The switcher's list, built from a `SwitcherState`: the open projects in the answer's
 * order, "Без проекта", then the listed worksets; and the rows the query leaves.
 */
import type { Project, SwitcherState, Workset } from '../components/records';
import { listOf, matchesTerms, queryTerms } from './palette';
import { openProjectIds, worksetAppNames, worksetListed } from './launcherItems';

export interface SwitcherItem {
  kind: 'project' | 'workset';
  /** null for "Без проекта". */
  id: string | null;
  name: string;
  detail: string;
  chosen: boolean;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function switcherElementId(item: SwitcherItem): string {
  return `switch-${item.kind}-${item.id ?? 'none'}`;
}

export function buildSwitcherItems(state: SwitcherState): SwitcherItem[] {
  const projects = listOf<Project>(state.projects);
  const open = openProjectIds(projects);
  const active = typeof state.activeProject === 'string' ? state.activeProject : null;
  const items: SwitcherItem[] = projects
    .filter((project) => open.has(project.id))
    .map((project) => ({
      kind: 'project',
      id: project.id,
      name: text(project.name),
      detail: text(project.client),
      chosen: project.id === active,
    }));
  items.push({ kind: 'project', id: null, name: 'Без проекта', detail: 'Работать без привязки', chosen: active === null });
  const names = new Map(projects.map((p) => [p.id, text(p.name)]));
  for (const workset of listOf<Workset>(state.worksets)) {
    if (!worksetListed(workset, open)) continue;
    const bound = typeof workset.projectId === 'string' && workset.projectId !== '';
    items.push({
      kind: 'workset',
      id: workset.id,
      name: text(workset.name),
      detail: bound ? (names.get(workset.projectId as string) ?? '') : worksetAppNames(workset),
      chosen: false,
    });
  }
  return items;
}

export function switcherDisplay(state: SwitcherState, query: string): SwitcherItem[] {
  const terms = queryTerms(query);
  return buildSwitcherItems(state).filter((item) => matchesTerms(item.name, item.detail, terms));
}
