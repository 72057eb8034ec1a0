// Page benchmarks of the main window in Chromium, over a year-sized answer: 1,000 daily
// rows (250 days × 4 editors), 30 applications with icons and covers, 20 projects, 10
// worksets. Prints the median of each figure against its target:
//   - first answer to home drawn (from the answer's arrival to the next frame) ≤ 150 ms
//   - a poll with an equal answer, script time ≤ 8 ms
//   - a keystroke in the library search, 200 applications, to the next frame ≤ 16 ms
//     (the cards the search keeps follow in a render of their own: printed too)
//   - statistics redrawn after a change of period ≤ 50 ms
//   - a history page of 50 rows drawn after its answer ≤ 30 ms (the rows below the window's
//     bottom are mounted a frame later: that figure is printed too)
//
//   node tests/bench/main-window.mjs <built pages> <embedded_assets.json> <policy text file>
import { appendFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { installStandIn, scenario } from '../browser/main-window.mjs';
import { chromiumOptions, findChromium, servePages } from '../browser/serve.mjs';

const [distDir, manifestPath, policyPath] = process.argv.slice(2);
const { server, manifest, origin } = await servePages({ distDir, manifestPath, policyPath });
const icon = `data:image/png;base64,${readFileSync(join(distDir, manifest.assets.find((a) => a.path.endsWith('.png')).path.slice(1))).toString('base64')}`;
const kRuns = Number(process.env.BENCH_REPETITIONS ?? 15);

function yearAnswers(applications) {
  const answers = scenario();
  const overview = answers.overview;
  const ids = Array.from({ length: applications }, (_, i) => `app_${String(i).padStart(3, '0')}`);
  const categories = ['motion', '3d', 'games', 'design', 'vfx', 'audio', 'other'];
  answers.library = ids.map((id, i) => ({
    id,
    name: `Редактор ${i} ${['Pro', 'Studio', 'Suite', 'Lite'][i % 4]}`,
    developer: ['Adobe', 'Blackmagic', 'Maxon', 'SideFX', 'Cockos'][i % 5],
    categoryId: categories[i % 7],
    executablePath: `\\\\?\\C:\\Program Files\\Vendor ${i}\\editor${i}.exe`,
    args: [],
    icon: i < 30 ? icon : null,
    cover: i < 30 ? icon : null,
    tracking: true,
    installed: true,
    pinned: i % 9 === 0,
  }));
  const editors = ids.slice(0, 4);
  const daily = [];
  const today = new Date();
  for (let day = 0; day < 250; day += 1) {
    const date = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 249 + day);
    const key = `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
    for (const appId of editors) daily.push({ date: key, appId, totalSeconds: 7200, activeSeconds: 5400, idleSeconds: 600 });
  }
  overview.report.daily = daily;
  overview.report.totals = ids.map((appId, i) => ({
    appId, name: answers.library[i].name, categoryId: answers.library[i].categoryId,
    totalSeconds: i < 4 ? 250 * 7200 : 0, activeSeconds: i < 4 ? 250 * 5400 : 0, idleSeconds: 0,
    sessionsCount: i < 4 ? 900 : 0, lastLaunch: 1798700000 - i,
  }));
  overview.installedApps = ids;
  const base = overview.projects[1];
  overview.projects = Array.from({ length: 20 }, (_, i) => ({ ...base, id: `p${i}`, name: `Проект ${i}`, dueDate: null }));
  overview.worksets = Array.from({ length: 10 }, (_, i) => ({
    id: `w${i}`, name: `Набор ${i}`, projectId: `p${i}`,
    applications: ids.slice(i, i + 3).map((id) => ({ id, name: id })),
  }));
  overview.live.libraryRevision = 7;
  return answers;
}

/** A stand-in that answers `overview` from a prepared text, released on demand. */
function installTimedStandIn(answers) {
  installStandIn(answers);
  const post = window.webkit.messageHandlers.cutloom.postMessage;
  const overviewText = JSON.stringify({ ok: answers.overview });
  window.__hold = true;
  window.__release = null;
  window.webkit.messageHandlers.cutloom.postMessage = async (text) => {
    if (!text.includes('"cmd":"overview"')) return post(text);
    if (window.__hold) {
      window.__hold = false;
      await new Promise((resolve) => (window.__release = resolve));
    }
    window.__answerAt = performance.now();
    return overviewText;
  };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const profile = mkdtempSync(join(tmpdir(), 'cutloom-chromium-'));
const context = await chromium.launchPersistentContext(profile, { executablePath: findChromium(), ...chromiumOptions });
const year = yearAnswers(30);
const library = yearAnswers(Number(process.env.BENCH_LIBRARY ?? 200));

async function openMain(answers) {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1380, height: 880 });
  // The stand-in runs in the page: both functions go there as source text.
  await page.addInitScript({
    content: `const installStandIn = ${installStandIn}; (${installTimedStandIn})(${JSON.stringify(answers)});`,
  });
  await page.goto(`${origin}/index.html`, { waitUntil: 'load' });
  await page.waitForFunction(() => typeof window.__release === 'function');
  return page;
}

// First answer to home drawn.
const firstDraw = [];
for (let run = 0; run < kRuns; run += 1) {
  const page = await openMain(year);
  const drawn = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const done = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - window.__answerAt), 0));
        const observer = new MutationObserver(() => {
          if (document.querySelector('.home-page .stat-card') !== null) {
            observer.disconnect();
            done();
          }
        });
        observer.observe(document.body, { childList: true, subtree: true });
        window.__release();
      }),
  );
  firstDraw.push(drawn);
  await page.close();
}

// A poll with an equal answer: script time of one refresh, read from the engine's metrics.
const page = await openMain(year);
await page.evaluate(() => window.__release());
await page.waitForSelector('.home-page .stat-card');
const session = await context.newCDPSession(page);
await session.send('Performance.enable');
const scriptTime = async () =>
  (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value * 1000;
const polls = [];
for (let run = 0; run < kRuns; run += 1) {
  const before = await scriptTime();
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        const answered = window.__answerAt;
        document.dispatchEvent(new Event('visibilitychange'));
        const wait = () => (window.__answerAt !== answered ? setTimeout(resolve, 30) : setTimeout(wait, 5));
        wait();
      }),
  );
  polls.push((await scriptTime()) - before);
}
await page.close();

// A keystroke in the library search of 200 applications.
const libraryPage = await openMain(library);
await libraryPage.evaluate(() => window.__release());
await libraryPage.getByRole('button', { name: 'Библиотека', exact: true }).first().click();
const search = libraryPage.getByRole('searchbox', { name: 'Поиск по библиотеке' });
await search.focus();
// Two ends of one keystroke: the next frame (the field's answer), and the frame after
// the cards the search keeps are in the page (they follow in a render of their own, so
// the first frame may or may not hold them).
await libraryPage.evaluate(() => {
  window.__keys = [];
  window.__cards = [];
  const grid = document.querySelector('.card-grid').parentElement;
  document.addEventListener(
    'keydown',
    () => {
      const start = performance.now();
      const afterFrame = (into) => requestAnimationFrame(() => setTimeout(() => into.push(performance.now() - start), 0));
      afterFrame(window.__keys);
      const observer = new MutationObserver(() => {
        observer.disconnect();
        afterFrame(window.__cards);
      });
      observer.observe(grid, { childList: true, subtree: true });
    },
    true,
  );
});
for (let run = 0; run < kRuns; run += 1) {
  await libraryPage.keyboard.press(run % 2 === 0 ? 'KeyP' : 'Backspace');
  await libraryPage.waitForTimeout(150);
}
const keys = await libraryPage.evaluate(() => window.__keys);
const cards = await libraryPage.evaluate(() => window.__cards);
// BENCH_PROFILE=1 adds where a keystroke's time goes, from the engine's own counters.
if (process.env.BENCH_PROFILE) {
  const cdp = await context.newCDPSession(libraryPage);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const a = await metrics();
  for (let run = 0; run < 10; run += 1) {
    await libraryPage.keyboard.press(run % 2 === 0 ? 'KeyP' : 'Backspace');
    await libraryPage.waitForTimeout(60);
  }
  const b = await metrics();
  for (const name of ['ScriptDuration', 'LayoutDuration', 'RecalcStyleDuration', 'TaskDuration']) console.log(name, ((b[name] - a[name]) * 100).toFixed(2), 'ms per key');
}
await libraryPage.close();

// Statistics redrawn after a period change: from the select's change to the next frame.
const statisticsPage = await openMain(year);
await statisticsPage.evaluate(() => window.__release());
await statisticsPage.getByRole('button', { name: 'Статистика', exact: true }).first().click();
await statisticsPage.waitForSelector('.stat-grid');
await statisticsPage.evaluate(() => {
  window.__periods = [];
  document.addEventListener(
    'change',
    () => {
      const start = performance.now();
      requestAnimationFrame(() => setTimeout(() => window.__periods.push(performance.now() - start), 0));
    },
    true,
  );
});
const period = statisticsPage.getByRole('combobox', { name: 'Период статистики' });
for (let run = 0; run < kRuns; run += 1) {
  await period.selectOption(['365', '7', '30'][run % 3]);
  await statisticsPage.waitForTimeout(150);
}
const periods = await statisticsPage.evaluate(() => window.__periods);
await statisticsPage.close();

// A history page of 50 rows drawn after its answer: 51 rows answered (one tells that a
// next page exists). Two figures from the answer's return: to the end of the frame that
// shows the page (its mounted rows reach past the window's bottom, checked once that frame
// is drawn), and to the end of the frame that has all 50 rows mounted.
const historyAnswers = yearAnswers(30);
const template = historyAnswers.overview.report.recent.find((row) => row.endedAt !== null);
historyAnswers.session_history = Array.from({ length: 51 }, (_, i) => ({
  ...template,
  id: 10_000 - i,
  startedAt: template.startedAt - i * 7200,
  endedAt: template.startedAt - i * 7200 + 3600,
  originalEndedAt: template.startedAt - i * 7200 + 3600,
}));
const historyPage = await openMain(historyAnswers);
await historyPage.evaluate(() => {
  const post = window.webkit.messageHandlers.cutloom.postMessage;
  // The answer is held until the page around the table is drawn, so that the figure is
  // the table's alone.
  window.webkit.messageHandlers.cutloom.postMessage = async (text) => {
    const answer = await post(text);
    if (text.includes('"cmd":"session_history"')) {
      await new Promise((resolve) => (window.__releaseHistory = resolve));
      window.__historyAt = performance.now();
    }
    return answer;
  };
  window.__release();
});
await historyPage.waitForSelector('.home-page .stat-card');
const historyDraws = [];
const historyWhole = [];
for (let run = 0; run < kRuns; run += 1) {
  const drawn = historyPage.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const times = {};
        const rows = () => document.querySelectorAll('.history-table tbody tr');
        const afterFrame = (then) => requestAnimationFrame(() => setTimeout(() => then(performance.now() - window.__historyAt), 0));
        const observer = new MutationObserver(() => {
          const count = rows().length;
          if (count > 0 && times.shown === undefined) {
            times.shown = null;
            afterFrame((at) => {
              const mounted = rows();
              const last = mounted[mounted.length - 1].getBoundingClientRect();
              if (mounted.length < 50 && last.bottom < window.innerHeight) reject(new Error(`the first frame left the window's bottom empty (${mounted.length} rows)`));
              times.shown = at;
              if (times.whole !== undefined) resolve(times);
            });
          }
          if (count >= 50) {
            observer.disconnect();
            afterFrame((at) => {
              times.whole = at;
              if (times.shown !== null) resolve(times);
            });
          }
        });
        observer.observe(document.body, { childList: true, subtree: true });
      }),
  );
  await historyPage.evaluate(() => (window.__releaseHistory = null));
  await historyPage.getByRole('button', { name: 'История', exact: true }).first().click();
  await historyPage.waitForFunction(() => typeof window.__releaseHistory === 'function');
  await historyPage.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await historyPage.evaluate(() => window.__releaseHistory());
  const times = await drawn;
  historyDraws.push(times.shown);
  historyWhole.push(times.whole);
  await historyPage.getByRole('button', { name: 'Главная', exact: true }).first().click();
  await historyPage.waitForSelector('.home-page');
}
await historyPage.close();

await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });

const rows = [
  ['first answer to home drawn', median(firstDraw), 150],
  ['poll with an equal answer (script)', median(polls), 8],
  ['keystroke in a library of 200', median(keys), 16],
  ['  … and the cards it keeps drawn', median(cards), null],
  ['statistics redrawn after a period change', median(periods), 50],
  ['history page of 50 rows drawn', median(historyDraws), 30],
  ['  … and all 50 rows mounted', median(historyWhole), null],
];
console.log('=== main window in Chromium (medians of %d runs)', kRuns);
for (const [name, value, target] of rows) {
  const verdict = target === null ? '' : `   target ≤ ${target} ms   ${value <= target ? 'ok' : 'OVER'}`;
  console.log(`${name.padEnd(40)} ${value.toFixed(2).padStart(8)} ms${verdict}`);
}
// The rows of scripts/run-bench.sh's table (figure, value, target, held).
if (process.env.CUTLOOM_BENCH_TABLE) {
  const lines = rows
    .filter(([, , target]) => target !== null)
    .map(([name, value, target]) =>
      [`main window: ${name}`, `${value.toFixed(2)} ms`, `<= ${target} ms`, value <= target ? 'yes' : 'no'].join('\t'),
    );
  appendFileSync(process.env.CUTLOOM_BENCH_TABLE, lines.map((line) => line + '\n').join(''));
}
