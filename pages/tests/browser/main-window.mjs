// The main window in Chromium against a stand-in back end: every route at the two
// window sizes the program uses, the first-run flow and the in-page launcher keys, with
// no console error and no policy violation. Screenshots go to build/screenshots/.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const fixtures = join(import.meta.dirname, '../../../tests/fixtures/ipc');
const read = (name) => JSON.parse(readFileSync(join(fixtures, name), 'utf8'));

const kLibrary = [
  ['adobe_after_effects', 'After Effects', 'Adobe', 'motion', '\\\\?\\C:\\Program Files\\Adobe\\After Effects 2024\\AfterFX.exe'],
  ['blender', 'Blender', 'Blender Foundation', '3d', '\\\\?\\C:\\Program Files\\Blender Foundation\\Blender 4.2\\blender.exe'],
  ['davinci_resolve', 'DaVinci Resolve', 'Blackmagic Design', 'motion', '\\\\?\\C:\\Program Files\\Blackmagic Design\\DaVinci Resolve\\Resolve.exe'],
  ['photoshop', 'Photoshop', 'Adobe', 'design', null],
  ['reaper', 'REAPER', 'Cockos', 'audio', '\\\\?\\C:\\Program Files\\REAPER (x64)\\reaper.exe'],
].map(([id, name, developer, categoryId, executablePath]) => ({
  id, name, developer, categoryId, executablePath, args: id === 'blender' ? ['--factory-startup'] : [],
  icon: null, cover: null, tracking: true, installed: executablePath !== null, pinned: id === 'blender',
}));

/** The answers of one scenario; dates of the usage rows moved to end today. */
export function scenario({ firstRun = false, empty = false } = {}) {
  const overview = read('overview.json');
  const today = new Date();
  const last = overview.report.daily.at(-1).date;
  const shift = Math.round((Date.UTC(today.getFullYear(), today.getMonth(), today.getDate()) - Date.parse(last)) / 86400000);
  for (const row of overview.report.daily) {
    const d = new Date(Date.parse(row.date) + shift * 86400000);
    row.date = d.toISOString().slice(0, 10);
  }
  overview.needsOnboarding = firstRun;
  if (empty) {
    Object.assign(overview.report, { daily: [], totals: [], recent: [], longest: [], achievements: [] });
    Object.assign(overview, { projects: [], activeProject: null, installedApps: [], worksets: [], deadlines: [] });
    Object.assign(overview.live, { running: [], foreground: null, foregroundName: null, currentSeconds: 0 });
  }
  return {
    overview,
    library: empty ? [] : kLibrary,
    categories: read('categories.json'),
    scan_applications: read('scan_applications.json'),
    find_replacement: read('find_replacement.json'),
    session_history: overview.report.recent,
    complete_onboarding: null,
    open_launcher: null,
    session_project_spans: overview.report.recent
      .filter((row) => row.endedAt !== null)
      .slice(0, 1)
      .map((row) => ({ from: row.startedAt, to: row.endedAt, projectId: row.projectId })),
    project_report: {
      days: overview.report.daily.slice(-5).map((row) => ({ ...row, appName: kLibrary.find((a) => a.id === row.appId)?.name ?? row.appId })),
      periodAmountMinor: 1_254_050,
      remainingSeconds: 61_200,
      remainingBudgetMinor: -25_000,
      overBudget: true,
    },
    backup_status: {
      entries: [
        { id: 'cutloom-auto-1.sqlite3', kind: 'automatic', createdAt: Math.floor(Date.now() / 1000) - 3600 },
        { id: 'before-restore-1.sqlite3', kind: 'beforeRestore', createdAt: Math.floor(Date.now() / 1000) - 90_000 },
      ],
      automaticError: 'Диск заполнен.',
    },
  };
}

/** Runs in the page before its scripts: answers commands from `answers`, counts calls. */
export function installStandIn(answers) {
  const subscriptions = new Map();
  let nextId = 1;
  window.__calls = [];
  window.__emit = (event, payload) => {
    for (const [id, s] of subscriptions) {
      if (s.event === event) window.__cutloomDispatch(JSON.stringify({ kind: 'event', event, id, handler: s.handler, payload }));
    }
  };
  window.webkit = {
    messageHandlers: {
      cutloom: {
        postMessage: async (text) => {
          const { cmd, args } = JSON.parse(text);
          window.__calls.push(cmd);
          if (cmd === 'plugin:event|listen') {
            const id = nextId++;
            subscriptions.set(id, { event: args.event, handler: args.handler });
            return JSON.stringify({ ok: id });
          }
          if (cmd === 'plugin:event|unlisten') return JSON.stringify({ ok: null });
          if (cmd === 'complete_onboarding') answers.overview.needsOnboarding = false;
          if (!(cmd in answers)) return JSON.stringify({ error: `Command ${cmd} not found` });
          return JSON.stringify({ ok: answers[cmd] });
        },
      },
    },
  };
}

const kRoutes = ['Главная', 'Библиотека', 'История', 'Проекты', 'Наборы', 'Статистика', 'Достижения', 'Программы и скрипты', 'Настройки'];
const kSizes = [
  [940, 620],
  [1380, 880],
];

export async function checkMainWindow({ openPage, check, expect, root }) {
  const shots = join(root, 'build/screenshots');
  mkdirSync(shots, { recursive: true });
  const open = async (answers, size) => {
    const opened = await openPage('/index.html', { script: installStandIn, arg: answers, viewport: size });
    await opened.page.waitForSelector('.app-frame .page', { state: 'visible' });
    return opened;
  };
  const clean = async ({ page, problems }) => {
    const violations = await page.evaluate(() => window.__violations);
    expect(violations.length === 0, `violations ${JSON.stringify(violations)}`);
    expect(problems.length === 0, problems.join('; '));
    const wide = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
    expect(!wide, 'the page is wider than the window');
  };

  for (const [width, height] of kSizes) {
    await check(`main window: every route at ${width} × ${height}`, async () => {
      const opened = await open(scenario(), { width, height });
      const { page } = opened;
      for (const title of kRoutes) {
        await page.getByRole('button', { name: title, exact: true }).first().click();
        await page.waitForTimeout(120);
        await page.screenshot({ path: join(shots, `main-${title}-${width}x${height}.png`) });
      }
      await page.getByRole('button', { name: 'Открыть Blender' }).first().click().catch(async () => {
        await page.getByRole('button', { name: 'Библиотека', exact: true }).first().click();
        await page.getByRole('button', { name: 'Открыть Blender' }).click();
      });
      await page.waitForSelector('text=Диагностика трекера');
      await page.screenshot({ path: join(shots, `main-app-${width}x${height}.png`), fullPage: true });
      await clean(opened);
      await page.close();
    });
  }

  await check('main window: huge names, paths and arguments wrap or are cut; markup stays text', async () => {
    const answers = scenario();
    const huge = answers.library[1];
    huge.name = '<b>Blender</b> ' + 'Очень длинное название редактора '.repeat(3).slice(0, 86);
    huge.developer = 'D'.repeat(100);
    huge.executablePath = '\\\\?\\C:\\' + 'папка\\'.repeat(5458) + 'b.exe';
    huge.args = Array.from({ length: 100 }, (_, i) => `--option-${i}=${'x'.repeat(60)}`);
    answers.library.push(
      ...Array.from({ length: 195 }, (_, i) => ({ ...answers.library[0], id: `extra_${i}`, name: `Редактор ${i}` })),
    );
    for (const [width, height] of kSizes) {
      const opened = await open(answers, { width, height });
      const { page } = opened;
      await page.getByRole('button', { name: 'Библиотека', exact: true }).first().click();
      await page.getByRole('button', { name: /^Открыть <b>Blender<\/b>/ }).click();
      await page.waitForSelector('text=Параметры запуска');
      const bold = await page.evaluate(() => document.querySelectorAll('.page b').length);
      expect(bold === 0, 'markup in a name was drawn as markup');
      await page.screenshot({ path: join(shots, `main-app-huge-${width}x${height}.png`) });
      await clean(opened);
      await page.close();
    }
  });

  await check('main window: history, projects and settings dialogs by keyboard', async () => {
    const answers = scenario();
    answers.session_history = answers.overview.report.recent.map((row, i) => ({
      ...row,
      endedAt: row.endedAt ?? row.startedAt + 3600,
      originalEndedAt: row.originalEndedAt ?? row.startedAt + 3600,
      excluded: i === 2,
      editId: i === 1 ? 5 : null,
    }));
    answers.overview.unassignedSession = answers.session_history[0];
    const [firstRow] = answers.session_history;
    answers.session_project_spans = [
      { from: firstRow.startedAt, to: firstRow.startedAt + 1200, projectId: null },
      { from: firstRow.startedAt + 1200, to: firstRow.endedAt, projectId: firstRow.projectId },
    ];
    answers['plugin:dialog|save'] = 'C:\\Отчёты\\report.pdf';
    answers.save_project_pdf = null;
    for (const [width, height] of kSizes) {
      const opened = await open(answers, { width, height });
      const { page } = opened;
      await page.getByRole('button', { name: 'История', exact: true }).first().click();
      await page.waitForSelector('.history-table');
      await page.screenshot({ path: join(shots, `main-history-${width}x${height}.png`) });
      const first = answers.session_history[0].appName;
      await page.getByRole('button', { name: `Правка сессии ${first}` }).first().focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('dialog[open] >> text=Убрать с конца сессии');
      await page.screenshot({ path: join(shots, `main-history-edit-${width}x${height}.png`) });
      await page.keyboard.press('Escape');
      await page.waitForSelector('dialog[open]', { state: 'detached' });
      await page.getByRole('button', { name: `Перенести время · ${first}` }).first().focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('dialog[open] [aria-label="Текущая привязка времени"]');
      await page.screenshot({ path: join(shots, `main-history-transfer-${width}x${height}.png`) });
      await page.keyboard.press('Escape');
      await page.waitForSelector('dialog[open]', { state: 'detached' });
      await page.getByRole('button', { name: 'Проекты', exact: true }).first().click();
      await page.waitForSelector('text=Время по дням и программам');
      await page.waitForSelector('.history-table');
      await page.screenshot({ path: join(shots, `main-projects-${width}x${height}.png`), fullPage: true });
      await page.getByRole('button', { name: 'Редактировать проект' }).focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('dialog[open] >> text=Ставка и бюджет');
      const focused = await page.evaluate(() => document.activeElement?.closest('label')?.textContent ?? '');
      expect(focused.startsWith('Название'), `focus on opening: ${focused}`);
      await page.screenshot({ path: join(shots, `main-projects-dialog-${width}x${height}.png`) });
      await page.keyboard.press('Escape');
      await page.waitForSelector('dialog[open]', { state: 'detached' });
      const early = await page.evaluate(() => performance.getEntriesByType('resource').filter((e) => e.name.includes('clientReportPdf')).length);
      expect(early === 0, 'the PDF file was loaded before the first PDF');
      await page.getByRole('button', { name: 'PDF для клиента' }).click();
      await page.getByRole('checkbox', { name: 'Показывать программы' }).check();
      await page.getByRole('button', { name: 'Сохранить PDF' }).click();
      await page.waitForSelector('text=PDF-отчёт сохранён');
      const saved = await page.evaluate(() => window.__calls.filter((c) => c === 'save_project_pdf').length);
      expect(saved === 1, `save_project_pdf called ${saved} times`);
      await page.getByRole('button', { name: 'Настройки', exact: true }).first().click();
      await page.waitForSelector('select[aria-label="Сохранённая копия"]');
      await page.screenshot({ path: join(shots, `main-settings-${width}x${height}.png`), fullPage: true });
      await clean(opened);
      await page.close();
    }
  });

  await check('main window: first run opens the scan dialog and "Позже" records onboarding', async () => {
    const opened = await open(scenario({ firstRun: true, empty: true }), { width: 940, height: 620 });
    const { page } = opened;
    await page.waitForSelector('dialog[open] >> text=Настроить быстрый запуск');
    await page.waitForSelector('dialog[open] select[aria-label="Установка Blender"]');
    await page.screenshot({ path: join(shots, 'main-first-run-940x620.png') });
    await page.getByRole('button', { name: 'Позже' }).click();
    await page.waitForSelector('dialog[open]', { state: 'detached' });
    const calls = await page.evaluate(() => window.__calls);
    expect(calls.includes('complete_onboarding'), 'complete_onboarding was not called');
    await page.screenshot({ path: join(shots, 'main-empty-home-940x620.png') });
    await clean(opened);
    await page.close();
  });

  await check('main window: Ctrl+K by physical key opens the launcher unless the global keys serve it', async () => {
    const cases = [
      // stored launcher keys, registered, calls expected
      ['Ctrl+K', true, 0],
      ['Ctrl+Shift+K', true, 1],
      ['', false, 1],
    ];
    for (const [launcherShortcut, registered, expected] of cases) {
      const answers = scenario();
      answers.overview.settings.launcherShortcut = launcherShortcut;
      answers.overview.launcherShortcutRegistered = registered;
      const opened = await open(answers, { width: 940, height: 620 });
      const { page } = opened;
      // A Russian layout: the key types "л", the physical key stays KeyK.
      await page.keyboard.down('Control');
      await page.keyboard.press('KeyK');
      await page.keyboard.up('Control');
      await page.waitForTimeout(100);
      const launches = await page.evaluate(() => window.__calls.filter((c) => c === 'open_launcher').length);
      expect(launches === expected, `${launcherShortcut || 'off'}: ${launches} launches`);
      await clean(opened);
      await page.close();
    }
  });
}
