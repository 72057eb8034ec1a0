// The main window in Chromium against a stand-in back end: every route at the two
// window sizes the program uses, the first-run flow and the in-page launcher keys, with
// no console error and no policy violation. Screenshots go to build/screenshots/.
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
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
          // A held command answers when the test settles it (window.__held[cmd].settle).
          if ((answers.__held ?? []).includes(cmd)) {
            return new Promise((settle) => ((window.__held ??= {})[cmd] = { args, settle: (reply) => settle(JSON.stringify(reply)) }));
          }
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

/** A short WebM made by Chromium itself: a real video for the profile's media places. */
async function recordWebm(page) {
  return page.evaluate(async () => {
    const canvas = Object.assign(document.createElement('canvas'), { width: 320, height: 180 });
    const draw = canvas.getContext('2d');
    const recorder = new MediaRecorder(canvas.captureStream(25), { mimeType: 'video/webm;codecs=vp8' });
    const parts = [];
    recorder.ondataavailable = (event) => parts.push(event.data);
    const stopped = new Promise((resolve) => (recorder.onstop = resolve));
    recorder.start();
    let frame = 0;
    const timer = setInterval(() => {
      draw.fillStyle = `hsl(${(frame += 9) % 360} 55% 35%)`;
      draw.fillRect(0, 0, 320, 180);
    }, 40);
    await new Promise((resolve) => setTimeout(resolve, 700));
    recorder.stop();
    clearInterval(timer);
    await stopped;
    const bytes = new Uint8Array(await new Blob(parts).arrayBuffer());
    let text = '';
    for (const byte of bytes) text += String.fromCharCode(byte);
    return btoa(text);
  });
}

export async function checkMainWindow({ openPage, check, expect, root, distDir }) {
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

  await check('main window at 940 × 620: the history table fits, switches, dark selects, one-line titles, the toast above a dialog', async () => {
    const answers = scenario();
    answers.session_history = answers.overview.report.recent.map((row) => ({
      ...row,
      endedAt: row.endedAt ?? row.startedAt + 3600,
      originalEndedAt: row.originalEndedAt ?? row.startedAt + 3600,
    }));
    const opened = await open(answers, { width: 940, height: 620 });
    const { page } = opened;
    const homeTitle = await page.evaluate(() => {
      const title = [...document.querySelectorAll('.panel-head h2')].find((h) => h.textContent === 'Активность за неделю');
      // A line is about 1.2 font sizes high; two lines are past 2.
      return title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).fontSize);
    });
    expect(homeTitle < 1.8, `the week panel's title is ${homeTitle.toFixed(1)} font sizes high`);
    await page.getByRole('button', { name: 'История', exact: true }).first().click();
    await page.waitForSelector('.history-table tbody tr');
    const table = await page.evaluate(() => {
      const box = document.querySelector('.table-scroll').getBoundingClientRect();
      const buttons = [...document.querySelectorAll('.history-table .row-actions button')];
      return {
        buttons: buttons.length,
        hidden: buttons.filter((b) => b.getBoundingClientRect().right > box.right + 0.5).length,
        selects: [...document.querySelectorAll('select')].map((s) => getComputedStyle(s).appearance),
      };
    });
    expect(table.buttons > 0 && table.hidden === 0, `${table.hidden} of ${table.buttons} row buttons out of the table's box`);
    expect(table.selects.length > 0 && table.selects.every((a) => a === 'none'), `select appearance ${table.selects}`);
    // A dialog open and a red toast: the toast is the topmost thing at its close button.
    const first = answers.session_history[0].appName;
    await page.getByRole('button', { name: `Правка сессии ${first}` }).first().click();
    await page.waitForSelector('dialog[open]');
    await page.evaluate(() => window.__emit('account-revoke-failed', null));
    const close = page.getByRole('button', { name: 'Закрыть уведомление' });
    await close.waitFor();
    const topmost = await close.evaluate((button) => {
      const box = button.getBoundingClientRect();
      return button.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));
    });
    expect(topmost, 'the toast is under the dialog layer');
    await page.screenshot({ path: join(shots, 'main-toast-over-dialog-940x620.png') });
    await close.click({ timeout: 2000 });
    await page.waitForSelector('.toast', { state: 'detached', timeout: 2000 });
    // The focus stayed in the dialog: its Esc still closes it.
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog[open]', { state: 'detached', timeout: 2000 });
    await page.getByRole('button', { name: 'Настройки', exact: true }).first().click();
    await page.waitForSelector('input.switch');
    const switches = await page.evaluate(() =>
      [...document.querySelectorAll('input.switch')].map((s) => `${s.offsetWidth}x${s.offsetHeight} ${getComputedStyle(s).appearance}`),
    );
    expect(switches.length === 4 && switches.every((s) => s === '36x20 none'), `switches ${switches}`);
    await clean(opened);
    await page.close();
  });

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

  await check('main window: a library of 200 mounts the cards in view; scrolling, Tab and focus keep working', async () => {
    const answers = scenario();
    // A list of its own: another check grows the shared one.
    answers.library = [
      ...answers.library.slice(0, 5),
      ...Array.from({ length: 195 }, (_, i) => ({ ...answers.library[0], id: `extra_${i}`, name: `Редактор ${String(i).padStart(3, '0')}` })),
    ];
    const opened = await open(answers, { width: 1380, height: 880 });
    const { page } = opened;
    await page.getByRole('button', { name: 'Библиотека', exact: true }).first().click();
    await page.waitForSelector('.app-card');
    const state = () =>
      page.evaluate(() => {
        const cards = [...document.querySelectorAll('.card-grid .app-card')];
        const content = document.querySelector('.content');
        return {
          mounted: cards.length,
          height: document.querySelector('.card-grid').getBoundingClientRect().height,
          sizes: [...new Set(cards.map((card) => card.getAttribute('aria-setsize')))],
          last: cards.at(-1)?.getAttribute('aria-posinset'),
          focused: document.activeElement?.closest('.app-card')?.getAttribute('aria-posinset') ?? null,
          columns: getComputedStyle(document.querySelector('.card-grid')).gridTemplateColumns.split(' ').length,
          // Every cell in view holds its card: no blank gaps while scrolling.
          inView: cards.filter((card) => {
            const box = card.getBoundingClientRect();
            return box.bottom > 0 && box.top < content.getBoundingClientRect().bottom;
          }).length,
        };
      });
    const top = await state();
    expect(top.mounted > 0 && top.mounted <= 40, `${top.mounted} cards mounted at the top`);
    // Rows of 292 px cards with 12 px between them, as tall as if all 200 were there.
    expect(top.height === Math.ceil(200 / top.columns) * 304 - 12, `the grid is ${top.height} px tall in ${top.columns} columns`);
    expect(top.sizes.length === 1 && top.sizes[0] === '200', `set sizes ${top.sizes}`);
    // Tab walks the cards past the last mounted one without leaving the grid.
    await page.locator('.card-grid .cover-button').first().focus();
    // Three buttons a card: four presses a card go well past the cards mounted at first.
    for (let i = 0; i < 4 * top.mounted; i += 1) await page.keyboard.press('Tab');
    const walked = await state();
    expect(walked.focused !== null && Number(walked.focused) > top.mounted, `Tab ended on card ${walked.focused}`);
    // The wheel takes the focused card far out of view: it stays, and so does focus.
    await page.mouse.move(800, 500);
    for (let i = 0; i < 40; i += 1) await page.mouse.wheel(0, 1200);
    await page.waitForTimeout(200);
    const end = await state();
    expect(end.last === '200', `the last card shown is ${end.last}`);
    expect(end.focused === walked.focused, `focus moved from card ${walked.focused} to ${end.focused}`);
    expect(end.mounted <= 41, `${end.mounted} cards mounted at the end`);
    expect(end.inView >= top.columns * 2, `${end.inView} cards in view at the end`);
    // A search keeps the cards in view drawn whatever the scroll offset was.
    await page.getByRole('searchbox', { name: 'Поиск по библиотеке' }).fill('Редактор 19');
    await page.waitForTimeout(200);
    const found = await page.evaluate(() => document.querySelectorAll('.card-grid .app-card').length);
    expect(found >= 5, `${found} cards after the search`);
    await page.screenshot({ path: join(shots, 'main-library-200.png') });
    await clean(opened);
    await page.close();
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

  await check('main window: the profile page, not linked and linked with its site media under the policy', async () => {
    const distFile = (pattern) => {
      const dir = join(distDir, 'assets');
      return readFileSync(join(dir, readdirSync(dir).find((name) => pattern.test(name))));
    };
    const hero = distFile(/^timeline-hero-.*\.webp$/);
    const icon = distFile(/^icon-.*\.png$/);
    const probe = await open(scenario(), { width: 940, height: 620 });
    const webm = Buffer.from(await recordWebm(probe.page), 'base64');
    await probe.page.close();
    // The site's hosts answer: videos with the WebM, avatars with the icon, the rest with
    // the hero picture; a "missing" address fails.
    const outside = (route) => {
      const url = route.request().url();
      if (url.includes('missing')) return route.fulfill({ status: 404, body: '' });
      if (url.endsWith('.webm')) return route.fulfill({ status: 200, contentType: 'video/webm', body: webm });
      if (url.includes('avatar')) return route.fulfill({ status: 200, contentType: 'image/png', body: icon });
      return route.fulfill({ status: 200, contentType: 'image/webp', body: hero });
    };
    const linked = read('account_status_linked.json');
    const hostile = structuredClone(linked);
    Object.assign(hostile.profile, {
      username: 'очень_длинное_имя_' + 'x'.repeat(60),
      avatar: 'https://www.gravatar.com/avatar/42',
      avatarVideo: 'https://www.gravatar.com/avatar/42.webm',
      bannerVideo: 'https://media.cutloom.com/missing.webm',
      bannerFocalY: 255,
      accent: 'red',
      nameColor: 'white',
      nameEffect: 'glow',
      avatarFrame: 'neon',
      bio: '<b>Строка</b> с переносом\n'.repeat(4) + 'я'.repeat(10_000),
      badges: Array.from({ length: 100 }, (_, i) => ({ key: `b${i}`, title: i === 1 ? 'Очень длинный значок '.repeat(20) : `<u>Значок ${i}</u>`, tier: ['legendary', 'rare', 'epic', 'x'][i % 4], icon: i % 5 ? 'zap' : 'bomb' })),
      background: { image: 'https://media.cutloom.com/bg.webp', video: null, blur: 0, dim: 0 },
    });
    const cases = [
      ['signed-out', { account_connection: { status: 'signedOut' } }],
      ['linked', { account_connection: { status: 'linked', username: linked.profile.username }, account_status: linked }],
      ['hostile', { account_connection: { status: 'linked', username: 'x' }, account_status: hostile }],
    ];
    for (const [name, account] of cases) {
      for (const [width, height] of kSizes) {
        const answers = Object.assign(scenario(), account);
        const opened = await openPage('/index.html', { script: installStandIn, arg: answers, viewport: { width, height }, outside });
        const { page, problems } = opened;
        await page.waitForSelector('.app-frame .page', { state: 'visible' });
        await page.locator('.account-entry').click();
        await page.waitForSelector('text=Мой профиль');
        if (name === 'signed-out') await page.waitForSelector('text=Войти через сайт >> nth=1');
        else await page.waitForSelector('.account-card .badge-row');
        // Give the media time to load, play or fail.
        await page.waitForTimeout(name === 'signed-out' ? 150 : 900);
        const facts = await page.evaluate(() => {
          const card = document.querySelector('.account-card');
          const bio = card.querySelector('.bio');
          const lines = bio === null ? 0 : Math.round(bio.getBoundingClientRect().height / parseFloat(getComputedStyle(bio).lineHeight));
          const video = (selector) => {
            const element = document.querySelector(selector);
            return element === null ? 'none' : element.readyState >= 2 && !element.paused ? 'playing' : 'stalled';
          };
          const cardRight = card.getBoundingClientRect().right;
          const badgesInside = [...card.querySelectorAll('.badge')].every((badge) => badge.getBoundingClientRect().right <= cardRight);
          return {
            lines,
            bannerVideo: video('.card-banner video'),
            bannerImage: document.querySelector('.card-banner img')?.naturalWidth ?? 0,
            avatarVideo: video('.account-card .account-avatar video'),
            avatarImage: document.querySelector('.account-card .account-avatar img')?.naturalWidth ?? 0,
            sidebarAvatar: document.querySelector('.account-entry img')?.naturalWidth ?? 0,
            wallpaper: document.querySelector('.workspace > .backdrop img')?.naturalWidth ?? 0,
            markup: card.querySelectorAll('b, u').length,
            badgesInside,
            violations: window.__violations,
          };
        });
        await page.screenshot({ path: join(shots, `main-profile-${name}-${width}x${height}.png`), fullPage: true });
        expect(facts.markup === 0, `${name}: markup drawn`);
        expect(facts.badgesInside, `${name}: the badges leave the card`);
        if (name === 'linked') {
          expect(facts.bannerVideo === 'playing' && facts.avatarVideo === 'playing', `${name}: videos ${facts.bannerVideo}, ${facts.avatarVideo}`);
          expect(facts.sidebarAvatar > 0 && facts.wallpaper > 0, `${name}: sidebar avatar ${facts.sidebarAvatar}, wallpaper ${facts.wallpaper}`);
          expect(facts.lines === 2, `${name}: bio of ${facts.lines} lines`);
        }
        if (name === 'hostile') {
          // The avatar service may serve images but never media: the policy refuses its
          // video and the image shows; the content host's failing video gives way to the banner.
          const refused = facts.violations.filter((v) => v.directive === 'media-src' && v.blocked.startsWith('https://www.gravatar.com'));
          expect(refused.length > 0 && refused.length === facts.violations.length, `violations ${JSON.stringify(facts.violations)}`);
          expect(facts.avatarVideo === 'none' && facts.avatarImage > 0, `avatar: video ${facts.avatarVideo}, image ${facts.avatarImage}`);
          expect(facts.bannerVideo === 'none' && facts.bannerImage > 0, `banner: video ${facts.bannerVideo}, image ${facts.bannerImage}`);
          expect(facts.lines === 3, `${name}: bio of ${facts.lines} lines`);
        } else {
          expect(facts.violations.length === 0, `${name}: violations ${JSON.stringify(facts.violations)}`);
        }
        const unexpected = problems.filter((p) => !(name === 'hostile' && /missing\.webm|gravatar|status of 404/.test(p)));
        expect(unexpected.length === 0, unexpected.join('; '));
        const wide = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
        expect(!wide, `${name}: the page is wider than the window`);
        await page.close();
      }
    }
  });

  await check('main window: the update dialog offers, installs with progress and shows a failure', async () => {
    const answers = scenario();
    answers.desktop_update_status = {
      release: { version: '0.9.0', notes: 'Что нового:\n• быстрее открывается история;\n• PDF-отчёт для клиента с программами.\n'.repeat(3) },
      checked: true,
      startupFailed: false,
    };
    answers['plugin:app|version'] = '0.8.5';
    answers.__held = ['install_desktop_update'];
    for (const [width, height] of kSizes) {
      const opened = await open(answers, { width, height });
      const { page } = opened;
      await page.getByRole('button', { name: 'Настройки', exact: true }).first().click();
      await page.waitForSelector('text=Установлена версия 0.8.5');
      await page.getByRole('button', { name: 'Версия 0.9.0' }).click();
      await page.waitForSelector('dialog[open] >> text=Cutloom перезапустится после установки.');
      await page.screenshot({ path: join(shots, `main-update-offer-${width}x${height}.png`) });
      await page.getByRole('button', { name: 'Установить и перезапустить' }).click();
      await page.waitForFunction(() => window.__held?.install_desktop_update !== undefined);
      await page.evaluate(() => {
        const channel = window.__held.install_desktop_update.args.progress.__cutloomChannel;
        const message = { phase: 'downloading', downloaded: 512, total: 1024 };
        window.__cutloomDispatch(JSON.stringify({ kind: 'channel', channel, index: 0, message }));
      });
      await page.waitForSelector('dialog[open] >> text=Загружаем обновление · 50%');
      await page.keyboard.press('Escape');
      await page.waitForTimeout(100);
      const stays = await page.evaluate(() => document.querySelector('dialog')?.open === true);
      expect(stays, 'the dialog closed while installing');
      await page.screenshot({ path: join(shots, `main-update-installing-${width}x${height}.png`) });
      await page.evaluate(() => window.__held.install_desktop_update.settle({ error: 'Подпись установщика не совпадает.' }));
      await page.waitForSelector('dialog[open] >> text=Не удалось установить обновление. Подпись установщика не совпадает.');
      await page.screenshot({ path: join(shots, `main-update-failed-${width}x${height}.png`) });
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
