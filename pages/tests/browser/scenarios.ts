// Data of the palettes' browser runs: long texts and many rows, and the benchmark's
// 50 applications (10 with 64 KB icons), 20 projects and 10 worksets.
import type { LauncherApplication, LauncherState, Project, SwitcherState, Workset } from '../../src/components/records';

const categories = ['motion', '3d', 'games', 'design', 'vfx', 'audio', 'other'];

function project(i: number, name: string, client: string): Project {
  return {
    id: `p${i}`,
    name,
    client,
    pricing: { hourlyRateMinor: 250000, moneyBudgetMinor: null, timeBudgetMinutes: null, currency: 'RUB' },
    archivedAt: null,
    dueDate: null,
    workspace: { projectFile: i % 3 === 0 ? `C:\\Work\\p${i}.aep` : null, sourceFolder: null, exportFolder: null },
    lastUsedAt: i < 3 ? 1772719620000 - i * 3600_000 : null,
  };
}

function app(i: number, name: string, developer: string, icon: string | null = null): LauncherApplication {
  return {
    id: `app${i}`,
    name,
    developer,
    categoryId: categories[i % categories.length],
    icon,
    installed: i % 9 !== 4,
    pinned: i % 11 === 0,
    lastLaunch: i < 4 ? 1772719620 - i * 7200 : 0,
  };
}

/** A PNG data address of about 64 KB: a 1 × 1 image with bytes after its end. */
function bigIcon(seed: number): string {
  const png = atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==');
  return `data:image/png;base64,${btoa(png + String.fromCharCode(seed % 256).repeat(48 * 1024 - png.length))}`;
}

function worksets(count: number, size: number, apps: LauncherApplication[]): Workset[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `w${i}`,
    name: `Набор ${i + 1}`,
    projectId: i % 4 === 1 ? 'p1' : null,
    applications: apps.slice(0, size).map((a) => ({ id: a.id, name: a.name })),
  }));
}

export function bigLauncherState(): LauncherState {
  const apps = Array.from({ length: 50 }, (_, i) =>
    app(i, `Программа ${i + 1}`, `Разработчик ${i % 7}`, i < 10 ? bigIcon(i) : null),
  );
  const projects = Array.from({ length: 20 }, (_, i) => project(i, `Проект ${i + 1}`, `Клиент ${i % 5}`));
  return {
    apps,
    running: ['app1', 'app7'],
    projects,
    worksets: worksets(10, 5, apps),
    recents: [{ kind: 'project', itemId: 'p2', usedAt: 1772719620000 }],
  };
}

const longName = (prefix: string) =>
  `${prefix} <b>не жирный</b> ёлка «кавычки» ₽ € ${'очень длинное название '.repeat(12)}`.slice(0, 300);

export function longLauncherState(): LauncherState {
  const apps = Array.from({ length: 500 }, (_, i) => app(i, i === 0 ? longName('Ёжик') : `Программа ${i + 1}`, `Студия «Ёлка» ${i}`));
  const projects = [project(0, longName('Проект'), longName('Клиент')), project(1, 'Клип', 'Ёлкин ₽')];
  return { apps, running: ['app2'], projects, worksets: worksets(3, 50, apps), recents: [] };
}

export function longSwitcherState(): SwitcherState {
  const apps = Array.from({ length: 50 }, (_, i) => app(i, `Программа ${i + 1}`, ''));
  const projects = Array.from({ length: 40 }, (_, i) =>
    project(i, i === 0 ? longName('Проект') : `Проект ${i + 1}`, i === 0 ? longName('Клиент') : `Клиент «${i}» €`),
  );
  return { projects, activeProject: 'p0', worksets: worksets(5, 50, apps) };
}
