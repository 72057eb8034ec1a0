import { describe, expect, it } from 'vitest';
import type { LauncherApplication, LauncherState, Project, Workset } from '../components/records';
import { fixture } from '../../tests/mock/fixtures';
import { buildItems, displayList, runPlan } from './launcherItems';

const hour = 3600_000;
const now = 1772719620000;

function app(id: string, name: string, more: Partial<LauncherApplication> = {}): LauncherApplication {
  return { id, name, developer: '', categoryId: 'other', icon: null, installed: true, pinned: false, lastLaunch: 0, ...more };
}
function project(id: string, name: string, more: Partial<Project> = {}): Project {
  return {
    id,
    name,
    client: '',
    pricing: { hourlyRateMinor: null, moneyBudgetMinor: null, timeBudgetMinutes: null, currency: 'EUR' },
    archivedAt: null,
    dueDate: null,
    workspace: { projectFile: null, sourceFolder: null, exportFolder: null },
    lastUsedAt: null,
    ...more,
  };
}
function state(more: Partial<LauncherState>): LauncherState {
  return { apps: [], running: [], projects: [], worksets: [], recents: [], ...more };
}
const names = (s: LauncherState, q: string) => displayList(s, q).rows.map((r) => r.name);

describe('the launcher list', () => {
  const base = state({
    apps: [
      app('yesterday', 'Яндекс', { lastLaunch: (now - 24 * hour) / 1000 }),
      app('zed', 'Zed', { pinned: true, developer: 'Zed Industries' }),
      app('ae', 'Ёжик', { developer: 'Студия Ёж' }),
      app('b', 'Blender', { developer: 'Blender Foundation' }),
    ],
    projects: [project('p1', 'Клип', { lastUsedAt: now - hour }), project('old', 'Архив', { archivedAt: 1 })],
    worksets: [
      { id: 'w1', name: 'Монтаж', projectId: null, applications: [{ id: 'b', name: 'Blender' }] },
      { id: 'w2', name: 'Старый набор', projectId: 'old', applications: [] },
      { id: 'w3', name: 'Клиповый', projectId: 'p1', applications: [] },
    ],
  });

  it('puts recent items first, newest first, then pinned applications and the rest in Russian name order', () => {
    const list = displayList(base, '');
    expect(list.recentCount).toBe(2);
    expect(list.rows.map((r) => r.name)).toEqual(['Клип', 'Яндекс', 'Zed', 'Ёжик', 'Клиповый', 'Монтаж', 'Blender']);
  });

  it('leaves out archived projects and the worksets bound to them', () => {
    const keys = buildItems(base).map((i) => i.key);
    expect(keys).not.toContain('project-old');
    expect(keys).not.toContain('workset-w2');
    expect(keys).toContain('workset-w3');
  });

  it.each([
    ['blender', ['Монтаж', 'Blender']],
    ['foundation', ['Blender']],
    ['FOUNDATION   blender', ['Blender']],
    ['ёж студия', ['Ёжик']],
    ['клип', ['Клип', 'Клиповый']],
    ['zed industries', ['Zed']],
    ['nothing', []],
    ['<b>', []],
  ])('a query %j finds %j, with no recent group', (query, expected) => {
    expect(displayList(base, query).recentCount).toBe(0);
    expect(names(base, query)).toEqual(expected);
  });

  it('keeps at most six recent items; a seventh goes to the rest in name order', () => {
    const apps = ['a', 'b', 'c', 'd', 'e', 'f', 'g'].map((id, i) =>
      app(id, `Прог ${id}`, { lastLaunch: (now - (i + 1) * hour) / 1000 }),
    );
    const s = state({ apps: [app('x', 'Ааа'), ...apps] });
    const list = displayList(s, '');
    expect(list.recentCount).toBe(6);
    expect(list.rows.map((r) => r.id)).toEqual(['a', 'b', 'c', 'd', 'e', 'f', 'x', 'g']);
  });

  it('takes the later of a recent record and the fallback time', () => {
    const s = state({
      apps: [app('a', 'A', { lastLaunch: (now - 5 * hour) / 1000 }), app('b', 'B', { lastLaunch: (now - 2 * hour) / 1000 })],
      recents: [{ kind: 'app', itemId: 'a', usedAt: now - hour }, { kind: 'project', itemId: 'b', usedAt: now }],
    });
    expect(names(s, '')).toEqual(['A', 'B']);
  });

  it('lists the fixture answer without headings lost', () => {
    const list = displayList(fixture<LauncherState>('launcher_state'), '');
    expect(list.rows[0].name).toBe('Клип «Ёлка»');
    expect(list.rows[1].name).toBe('Adobe After Effects');
    expect(list.rows.some((r) => r.name === 'Архивный ролик' || r.name === 'Набор архива')).toBe(false);
  });

  it.each([
    ['a running application', app('r', 'R', { installed: false }), false, 'activate_application'],
    ['an installed application', app('i', 'I'), false, 'activate_application'],
    ['an application neither running nor installed', app('n', 'N', { installed: false }), false, 'repair_from_launcher'],
  ])('runs %s with %s', (_, application, selectOnly, command) => {
    const s = state({ apps: [application], running: ['r'] });
    expect(runPlan(buildItems(s)[0], s, selectOnly)).toEqual({ command, args: { id: application.id } });
  });

  it.each([
    ['with a project file', 'C:\\a.aep', false, 'continue_project'],
    ['with a project file, select only', 'C:\\a.aep', true, 'select_project'],
    ['without a project file', null, false, 'select_project'],
  ])('runs a project %s with %s', (_, file, selectOnly, command) => {
    const s = state({ projects: [project('p', 'P', { workspace: { projectFile: file, sourceFolder: null, exportFolder: null } })] });
    expect(runPlan(buildItems(s)[0], s, selectOnly)).toEqual({ command, args: { id: 'p' } });
  });

  it('runs a workset with run_workset and survives a malformed answer', () => {
    const workset: Workset = { id: 'w', name: 'W', projectId: null, applications: [] };
    const s = state({ worksets: [workset] });
    expect(runPlan(buildItems(s)[0], s)).toEqual({ command: 'run_workset', args: { id: 'w' } });
    const odd = { apps: 'nope', projects: [null], worksets: {}, recents: 5 } as unknown as LauncherState;
    expect(displayList(odd, '').rows).toEqual([]);
  });
});
