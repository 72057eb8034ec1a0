// The palettes and the shared formats in Chromium, under the shell's policy, with the
// mock bridge of each window installed before the page's scripts, locale ru-RU and the
// time zone of the format table. Each palette is driven by keyboard only; screenshots
// of each palette loaded, empty, failed and long go to <screenshots>/chromium-*.png.
//
//   node tests/browser/palettes.mjs <built pages> <embedded_assets.json> <policy> <screenshots> [--bench]
//
// With --bench it measures instead: `launcher-opened` to the drawn list and a keystroke
// to the redrawn list, with the mock answering at once, and prints the medians. Each is
// held as a ratio of medians to its bare form in the same page, sampled at the same
// moments of the frame interval: the list's markup (a copy of the rows the page drew,
// full for the opening, filtered for the keystroke) put into a bare element beside the
// list, to the end of the next frame. Targets: both at most 1.5x; their own medians are
// shown beside (no absolute target before). The rows go to the table of
// scripts/run-bench.sh when CUTLOOM_BENCH_TABLE names it.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { bundleTests } from './bundle.mjs';
import { appendBenchRows, checks, chromiumOptions, findChromium, servePages } from './serve.mjs';

const [distDir, manifestPath, policyPath, shots, mode] = process.argv.slice(2);
const bench = mode === '--bench';
const bundles = mkdtempSync(join(tmpdir(), 'cutloom-bundles-'));
await bundleTests(bundles);
const bundle = (name) => readFileSync(join(bundles, name), 'utf8');
const { server, origin } = await servePages({ distDir, manifestPath, policyPath });

const profile = mkdtempSync(join(tmpdir(), 'cutloom-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: findChromium(),
  ...chromiumOptions,
  locale: 'ru-RU',
  timezoneId: 'Europe/Berlin',
  viewport: { width: 585, height: 365 },
});
context.setDefaultTimeout(15_000);
await context.addInitScript({ content: bundle('mock.js') });

const { check, expect, counts } = checks();

const kSizes = { launcher: { width: 585, height: 365 }, switcher: { width: 540, height: 448 } };

async function openPalette(name, scenario = 'loaded') {
  const page = await context.newPage();
  await page.setViewportSize(kSizes[name]);
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  await page.goto(`${origin}/${name}.html?scenario=${scenario}`, { waitUntil: 'load' });
  await page.evaluate(() => document.fonts.ready);
  return { page, problems };
}

const commands = (page) =>
  page.evaluate(() => window.__mock.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:')));
// The rows in the page: the launcher mounts only those around its view.
const kShownRows = '.palette-results .quick-row';
const currentRowId = (page, selector) => page.evaluate((s) => document.querySelector(s)?.id ?? null, selector);

async function screenshot(page, name) {
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `chromium-${name}.png`) });
}

if (bench) {
  await runBench();
} else {
  await runChecks();
}

async function runChecks() {
  await check('the format table gives its texts in Chromium', async () => {
    const page = await context.newPage();
    await page.goto(`${origin}/launcher.html?scenario=empty`, { waitUntil: 'load' });
    const result = await page.evaluate(`${bundle('formats.js')}; window.__formatOutcomes`);
    expect(result.timeZone === result.expectedTimeZone, `time zone ${result.timeZone}`);
    const wrong = result.outcomes.filter((o) => !o.ok);
    expect(wrong.length === 0, wrong.map((o) => `${o.name}: ${JSON.stringify(o.actual)}`).join('; '));
    await page.close();
  });

  await check('the launcher by keyboard: search focused, arrows wrap, Enter runs and hides it', async () => {
    const { page, problems } = await openPalette('launcher');
    await page.waitForSelector('.quick-row.current');
    const focused = await page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
    expect(focused === 'Поиск программ, проектов и наборов', `focus on ${focused}`);
    const first = await currentRowId(page, '.quick-row.current');
    await page.keyboard.press('ArrowUp');
    const last = await page.evaluate((rows) => [...document.querySelectorAll(rows)].at(-1).id, kShownRows);
    expect((await currentRowId(page, '.quick-row.current')) === last, 'arrow up on the first row did not wrap');
    await page.keyboard.press('ArrowDown');
    expect((await currentRowId(page, '.quick-row.current')) === first, 'arrow down on the last row did not wrap');
    await page.keyboard.type('resolve blackmagic');
    expect((await currentRowId(page, '.quick-row.current')) === 'quick-app-davinci_resolve', 'filter');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === 'close_launcher'));
    const seen = await commands(page);
    expect(seen.join() === 'launcher_state,activate_application,close_launcher', seen.join());
    expect(problems.length === 0, problems.join('; '));
    await page.close();
  });

  await check('the launcher mounts a long list around its view and scrolls whole rows into it', async () => {
    const { page, problems } = await openPalette('launcher', 'long');
    await page.waitForSelector('.quick-row.current');
    const view = () =>
      page.evaluate(() => {
        const results = document.querySelector('.palette-results');
        const box = results.getBoundingClientRect();
        const current = document.querySelector('.quick-row.current').getBoundingClientRect();
        return {
          mounted: results.querySelectorAll('.quick-row').length,
          inView: current.top >= box.top && current.bottom <= box.bottom,
          // The list's height from the drawn rows (505 of them, the first two groups
          // headed, 3 px apart) against the one the spacers give it.
          lengthOff: (() => {
            const entries = [...results.querySelectorAll('.quick-entry')].map((e) => e.getBoundingClientRect().height);
            const headed = Math.max(...entries);
            const plain = Math.min(...entries);
            return results.scrollHeight - (503 * plain + 2 * headed + 504 * 3);
          })(),
        };
      });
    const opened = await view();
    expect(opened.mounted > 0 && opened.mounted <= 20, `${opened.mounted} rows mounted at opening`);
    await page.keyboard.press('ArrowUp');
    const wrapped = await view();
    expect(wrapped.inView, 'the last row is not scrolled into view');
    expect(Math.abs(opened.lengthOff) < 1, `the spacers make the list ${opened.lengthOff} px off its rows`);
    for (let i = 0; i < 3; i += 1) await page.keyboard.press('ArrowUp');
    expect((await view()).inView, 'a row above the view was not scrolled into it');
    await page.keyboard.press('ArrowDown');
    expect((await view()).inView, 'the first row is not scrolled back into view');
    await page.mouse.move(290, 200);
    await page.mouse.wheel(0, 2000);
    await page.waitForFunction(() => document.querySelector('.palette-results').scrollTop > 1000);
    const wheeled = await page.evaluate(() => {
      const results = document.querySelector('.palette-results');
      const box = results.getBoundingClientRect();
      const at = document.elementFromPoint(box.left + 100, box.top + box.height / 2);
      return at?.closest('.quick-row') !== null;
    });
    expect(wheeled, 'the wheel scrolled to an empty stretch of the list');
    expect(problems.length === 0, problems.join('; '));
    await page.close();
  });

  await check('the launcher keeps a failed workset open with its line; Esc closes it', async () => {
    const { page } = await openPalette('launcher');
    await page.keyboard.type('монтаж');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.palette-error');
    const line = await page.textContent('.palette-error');
    expect(line === 'Photoshop · Укажите существующий EXE-файл.', line);
    await screenshot(page, 'launcher-action-failed');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === 'close_launcher'));
    await page.close();
  });

  await check('the switcher by keyboard: "Без проекта" chosen by Enter closes it', async () => {
    const { page, problems } = await openPalette('switcher');
    await page.waitForSelector('.switcher-choice.current');
    await page.keyboard.type('без');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__mock.calls.some((c) => c.cmd === 'close_switcher'));
    const select = await page.evaluate(() => window.__mock.calls.find((c) => c.cmd === 'select_project')?.args);
    expect(JSON.stringify(select) === '{"id":null}', JSON.stringify(select));
    expect(problems.length === 0, problems.join('; '));
    await page.close();
  });

  await check('the palettes fail loudly and cut long texts without growing', async () => {
    for (const name of ['launcher', 'switcher']) {
      for (const scenario of ['loaded', 'empty', 'failed', 'long']) {
        const { page } = await openPalette(name, scenario);
        await page.waitForFunction(() => !document.body.textContent.includes('Загрузка…'));
        const facts = await page.evaluate(() => ({
          width: document.documentElement.scrollWidth,
          height: document.documentElement.scrollHeight,
          text: document.querySelector('.palette-results')?.textContent ?? '',
          error: document.querySelector('[role="alert"]')?.textContent ?? '',
          bold: document.querySelectorAll('.palette-results b').length,
        }));
        const size = kSizes[name];
        expect(facts.width <= size.width && facts.height <= size.height, `${name} ${scenario} grew: ${facts.width}×${facts.height}`);
        expect(facts.bold === 0, `${name} ${scenario}: markup in a name was drawn`);
        if (scenario === 'failed') expect(facts.error === 'Хранилище трекера временно недоступно.', `${name}: ${facts.error}`);
        if (scenario === 'empty' && name === 'launcher') expect(facts.text.includes('Добавьте программу, проект или набор'), facts.text);
        await screenshot(page, `${name}-${scenario}`);
        await page.close();
      }
    }
  });

  await check('a Modal in Chromium: Esc asks to close, never closes it, and does nothing while busy', async () => {
    const page = await context.newPage();
    await page.goto(`${origin}/launcher.html?scenario=empty`, { waitUntil: 'load' });
    await page.evaluate(bundle('modal.js'));
    await page.click('dialog input');
    for (let i = 0; i < 3; i += 1) await page.keyboard.press('Escape');
    const idle = await page.evaluate(() => ({ closes: window.__modal.closes, open: window.__modal.open() }));
    await page.evaluate(() => window.__modal.setBusy(true));
    await page.waitForSelector('dialog button[aria-label="Закрыть"][disabled]');
    await page.keyboard.press('Escape');
    const busy = await page.evaluate(() => ({ closes: window.__modal.closes, open: window.__modal.open() }));
    expect(idle.open && idle.closes === 3, `idle ${JSON.stringify(idle)}`);
    expect(busy.open && busy.closes === 3, `busy ${JSON.stringify(busy)}`);
    await page.close();
  });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Each sample starts at its own moment of the display's frame interval, spread evenly
// over it: the shell emits `launcher-opened` whenever the window is shown, not just after
// a frame, and a start pinned right after one would always wait almost a whole interval
// for the next. A sample ends once the frame that draws the committed list is done (the
// frame is asked for as soon as the list is in the page, so it is that very frame).
async function runBench() {
  const { page } = await openPalette('launcher', 'bench');
  await page.waitForSelector('.quick-row');
  const result = await page.evaluate(async (shownRows) => {
    const kRuns = 30;
    const frame = () => new Promise((resolve) => requestAnimationFrame((at) => setTimeout(() => resolve(at), 0)));
    const results = document.querySelector('.palette-results');
    const rows = () => document.querySelectorAll(shownRows).length;
    // Resolves right after the page commits a change that passes `test`.
    const committed = (test) =>
      new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (!test()) return;
          observer.disconnect();
          resolve(performance.now());
        });
        observer.observe(results, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });
      });
    // Runs `change` at `phase` of a frame interval; answers the span to the end of the
    // frame drawing the change, and how much of it was script and the frame's work.
    let interval = 1000 / 60;
    const sample = async (phase, change, test) => {
      const at = await frame();
      let moment = at + phase * interval;
      while (moment < performance.now()) moment += interval;
      while (performance.now() < moment) {
        // Waiting on the thread itself: a timer is not exact to the millisecond.
      }
      const start = performance.now();
      const ready = committed(test);
      change();
      const inPage = await ready;
      const drawing = await new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
      const end = await new Promise((resolve) => setTimeout(() => resolve(performance.now()), 0));
      return { total: end - start, script: inPage - start, frame: end - drawing };
    };
    const input = document.querySelector('input[type="search"]');
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const type = (text) => {
      setter.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const frames = [];
    for (let i = 0; i < 11; i += 1) frames.push(await new Promise((resolve) => requestAnimationFrame(resolve)));
    interval = (frames.at(-1) - frames[0]) / 10;
    // The row counts of the full and the filtered list, taken once before timing.
    const full = rows();
    const fullMarkup = results.innerHTML;
    type('программа 1');
    await new Promise((resolve) => setTimeout(resolve, 200));
    const filtered = rows();
    const filteredMarkup = results.innerHTML;
    const opened = [];
    const typed = [];
    for (let i = 0; i < kRuns; i += 1) {
      const phase = ((i * 7) % kRuns) / kRuns;
      opened.push(await sample(phase, () => window.__mock.emit('launcher-opened'), () => input.value === '' && rows() === full));
      typed.push(await sample(phase, () => type('программа 1'), () => rows() === filtered));
    }
    // The bare forms: the same markup put into a bare element beside the list (which is
    // hidden meanwhile), at the same moments of the frame interval.
    const bare = document.createElement('div');
    bare.className = results.className;
    results.after(bare);
    results.hidden = true;
    const bareSample = async (phase, markup) => {
      bare.replaceChildren();
      await frame();
      const at = await frame();
      let moment = at + phase * interval;
      while (moment < performance.now()) moment += interval;
      while (performance.now() < moment) {
        // As above: waiting on the thread itself.
      }
      const start = performance.now();
      bare.innerHTML = markup;
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const end = await new Promise((resolve) => setTimeout(() => resolve(performance.now()), 0));
      return end - start;
    };
    const openedBare = [];
    const typedBare = [];
    for (let i = 0; i < kRuns; i += 1) {
      const phase = ((i * 7) % kRuns) / kRuns;
      openedBare.push(await bareSample(phase, fullMarkup));
      typedBare.push(await bareSample(phase, filteredMarkup));
    }
    bare.remove();
    results.hidden = false;
    return { opened, typed, openedBare, typedBare, full, filtered, interval };
  }, kShownRows);
  const line = (name, samples) => {
    const of = (key) => median(samples.map((s) => s[key])).toFixed(1);
    console.log(`${name}: median ${of('total')} ms (script ${of('script')} ms, frame ${of('frame')} ms)`);
  };
  console.log(`frame interval ${result.interval.toFixed(1)} ms; starts spread over it`);
  line(`launcher-opened to the drawn list (${result.full} rows mounted)`, result.opened);
  line(`keystroke to the redrawn list (${result.filtered} rows mounted)`, result.typed);
  const kLimit = 1.5;
  const table = [];
  for (const [name, samples, bareSamples] of [
    ['launcher: launcher-opened to the drawn list', result.opened, result.openedBare],
    ['launcher: keystroke to the redrawn list', result.typed, result.typedBare],
  ]) {
    const value = median(samples.map((s) => s.total));
    const bareValue = median(bareSamples);
    const ratio = value / bareValue;
    console.log(`${name}: ${ratio.toFixed(2)}x its list's markup drawn bare (${bareValue.toFixed(1)} ms), target ≤ ${kLimit}x`);
    table.push([`${name} / its list's markup drawn bare`, `${ratio.toFixed(2)}x`, `<= ${kLimit}x`, ratio <= kLimit ? 'yes' : 'no']);
    table.push([name, `${value.toFixed(1)} ms`, '(shown)', '-']);
  }
  appendBenchRows(table);
  await page.close();
}

await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });
rmSync(bundles, { recursive: true, force: true });
if (!bench) console.log(`${counts.passed} passed, ${counts.failed} failed`);
process.exit(counts.failed === 0 ? 0 : 1);
