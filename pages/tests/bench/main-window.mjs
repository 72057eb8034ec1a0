// Page benchmarks of the main window in Chromium, over a year-sized answer: 1,000 daily
// rows (250 days × 4 editors), 30 applications with icons and covers, 20 projects, 10
// worksets. Each figure is held as a ratio of medians to a bare form of the same work in
// the same Chromium, in the same page (so under the same styles and fonts), measured
// right after it:
//   - first answer to home drawn (from the answer's arrival to the next frame) ≤ 4x the
//     same markup (a copy of what the page drew) put into a bare element to the next
//     frame;
//   - a poll with an equal answer, script time ≤ 8x the same answer text parsed bare and
//     told equal to the last one (JSON.parse, JSON.stringify and a comparison);
//   - a keystroke in the library search, 200 applications, to the next frame ≤ 2x a
//     keystroke into the search field of a bare copy of the same page's markup (the cards
//     the search keeps follow in a render of their own: printed too);
//   - statistics redrawn after a change of period ≤ 2x the statistics page's markup drawn
//     bare;
//   - a history page of 50 rows drawn after its answer ≤ 2x the page's markup with the
//     table drawn bare (the rows below the window's bottom are mounted a frame later:
//     that figure is printed too).
// A bare draw starts at evenly spread moments of the frame interval, as the page's own
// figures start wherever an answer or a key happens to fall. The figures' own medians
// are shown beside (once held to 150, 8, 16, 50 and 30 ms).
//
//   node tests/bench/main-window.mjs <built pages> <embedded_assets.json> <policy text file>
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { installStandIn, scenario } from '../browser/main-window.mjs';
import { appendBenchRows, chromiumOptions, findChromium, servePages } from '../browser/serve.mjs';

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

// From now on, every `event` that reaches `selector` (the document when null), caught in
// its capture phase, pushes onto window[name] the time from the event to the end of the
// next frame.
async function timeEventsToNextFrame(page, selector, event, name) {
  await page.evaluate(
    ([selector, event, name]) => {
      window[name] = [];
      const target = selector ? document.querySelector(selector) : document;
      target.addEventListener(
        event,
        () => {
          const start = performance.now();
          requestAnimationFrame(() => setTimeout(() => window[name].push(performance.now() - start), 0));
        },
        true,
      );
    },
    [selector, event, name],
  );
}

// The bare form of drawing what `page` shows now: a copy of its root's markup put into a
// bare element beside the root (hidden meanwhile), from the change to the end of the next
// frame; the samples start at evenly spread moments of the frame interval.
async function bareDraws(page) {
  return page.evaluate(async (runs) => {
    const root = document.getElementById('root');
    const markup = root.innerHTML;
    const bare = document.createElement('div');
    root.after(bare);
    root.hidden = true;
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const frames = [];
    for (let i = 0; i < 11; i += 1) frames.push(await frame());
    const interval = (frames.at(-1) - frames[0]) / 10;
    const times = [];
    for (let run = 0; run < runs; run += 1) {
      bare.replaceChildren();
      await frame();
      let moment = (await frame()) + (((run * 7) % runs) / runs) * interval;
      while (moment < performance.now()) moment += interval;
      while (performance.now() < moment) {
        // Waiting on the thread itself: a timer is not exact to the millisecond.
      }
      const start = performance.now();
      bare.innerHTML = markup;
      times.push(await new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0))));
    }
    bare.remove();
    root.hidden = false;
    return times;
  }, kRuns);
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
const firstDrawBare = [];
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
  if (run === kRuns - 1) firstDrawBare.push(...(await bareDraws(page)));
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
// The bare form: the same answer text parsed and told equal to the last one (written out
// again and compared), ten times per sample for the timer's grain.
const overviewText = JSON.stringify({ ok: year.overview });
const pollsBare = await page.evaluate(
  ({ text, runs }) =>
    Array.from({ length: runs }, () => {
      const start = performance.now();
      let equal = 0;
      for (let i = 0; i < 10; i += 1) equal += JSON.stringify(JSON.parse(text)) === text ? 1 : 0;
      if (equal !== 10) throw new Error('the bare comparison found the answers unequal');
      return (performance.now() - start) / 10;
    }),
  { text: overviewText, runs: kRuns },
);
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
// The bare form: the same keys into the search field of a copy of the page's markup, with
// no script behind it, each to the next frame.
await libraryPage.evaluate(() => {
  const root = document.getElementById('root');
  const bare = document.createElement('div');
  bare.id = 'bare-copy';
  bare.innerHTML = root.innerHTML;
  root.after(bare);
  root.hidden = true;
});
await timeEventsToNextFrame(libraryPage, '#bare-copy', 'keydown', '__bareKeys');
await libraryPage.locator('#bare-copy input[type="search"]').focus();
for (let run = 0; run < kRuns; run += 1) {
  await libraryPage.keyboard.press(run % 2 === 0 ? 'KeyP' : 'Backspace');
  await libraryPage.waitForTimeout(150);
}
const keysBare = await libraryPage.evaluate(() => {
  document.getElementById('bare-copy').remove();
  document.getElementById('root').hidden = false;
  return window.__bareKeys;
});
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
await timeEventsToNextFrame(statisticsPage, null, 'change', '__periods');
const period = statisticsPage.getByRole('combobox', { name: 'Период статистики' });
for (let run = 0; run < kRuns; run += 1) {
  await period.selectOption(['365', '7', '30'][run % 3]);
  await statisticsPage.waitForTimeout(150);
}
const periods = await statisticsPage.evaluate(() => window.__periods);
const periodsBare = await bareDraws(statisticsPage);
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
const historyBare = [];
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
  if (run === kRuns - 1) historyBare.push(...(await bareDraws(historyPage)));
  await historyPage.getByRole('button', { name: 'Главная', exact: true }).first().click();
  await historyPage.waitForSelector('.home-page');
}
await historyPage.close();

await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });

// Each row: name, the page's samples, the bare form's samples (or null), the ratio's
// limit, the bare form's name, and the absolute target it was once held to (ms).
const rows = [
  ['first answer to home drawn', firstDraw, firstDrawBare, 4, 'its markup drawn bare', 150],
  ['poll with an equal answer (script)', polls, pollsBare, 8, 'its answer parsed and compared bare', 8],
  ['keystroke in a library of 200', keys, keysBare, 2, 'a keystroke into a bare copy', 16],
  ['  … and the cards it keeps drawn', cards, null],
  ['statistics redrawn after a period change', periods, periodsBare, 2, 'its markup drawn bare', 50],
  ['history page of 50 rows drawn', historyDraws, historyBare, 2, 'its markup drawn bare', 30],
  ['  … and all 50 rows mounted', historyWhole, null],
];
console.log('=== main window in Chromium (medians of %d runs)', kRuns);
const table = [];
for (const [name, samples, bareSamples, limit, bareName, was] of rows) {
  const value = median(samples);
  if (bareSamples === null) {
    console.log(`${name.padEnd(40)} ${value.toFixed(2).padStart(8)} ms`);
    continue;
  }
  const bare = median(bareSamples);
  const ratio = value / bare;
  const held = ratio <= limit;
  console.log(
    `${name.padEnd(40)} ${value.toFixed(2).padStart(8)} ms   ${bareName} ${bare.toFixed(2)} ms   ` +
      `${ratio.toFixed(2)}x, target ≤ ${limit}x   ${held ? 'ok' : 'OVER'}`,
  );
  table.push([`main window: ${name} / ${bareName}`, `${ratio.toFixed(2)}x`, `<= ${limit}x`, held ? 'yes' : 'no']);
  table.push([`main window: ${name}`, `${value.toFixed(2)} ms`, `(shown; was <= ${was} ms)`, '-']);
}
appendBenchRows(table);
