// The palettes and the shared formats in Chromium, under the shell's policy, with the
// mock bridge of each window installed before the page's scripts, locale ru-RU and the
// time zone of the format table. Each palette is driven by keyboard only; screenshots
// of each palette loaded, empty, failed and long go to <screenshots>/chromium-*.png.
//
//   node tests/browser/palettes.mjs <built pages> <embedded_assets.json> <policy> <screenshots> [--bench]
//
// With --bench it measures instead: `launcher-opened` to the drawn list and a keystroke
// to the redrawn list, with the mock answering at once, and prints the medians.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { bundleTests } from './bundle.mjs';
import { checks, chromiumOptions, findChromium, servePages } from './serve.mjs';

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
    const last = await page.evaluate(() => [...document.querySelectorAll('.quick-row')].at(-1).id);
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

async function runBench() {
  const { page } = await openPalette('launcher', 'bench');
  await page.waitForSelector('.quick-row');
  const result = await page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const drawn = (count) => document.querySelectorAll('.quick-row').length === count;
    const until = async (test) => {
      while (!test()) await new Promise((resolve) => setTimeout(resolve, 0));
    };
    const opened = [];
    const typed = [];
    const input = document.querySelector('input[type="search"]');
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const type = (text) => {
      setter.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    // The row counts of the full and the filtered list, taken once before timing.
    const full = document.querySelectorAll('.quick-row').length;
    type('программа 1');
    await new Promise((resolve) => setTimeout(resolve, 200));
    const filtered = document.querySelectorAll('.quick-row').length;
    for (let i = 0; i < 30; i += 1) {
      await frame();
      let start = performance.now();
      window.__mock.emit('launcher-opened');
      await until(() => input.value === '' && drawn(full));
      await frame();
      opened.push(performance.now() - start);
      start = performance.now();
      type('программа 1');
      await until(() => drawn(filtered));
      await frame();
      typed.push(performance.now() - start);
    }
    return { opened, typed, full, filtered };
  });
  console.log(`launcher-opened to the drawn list (${result.full} rows): median ${median(result.opened).toFixed(1)} ms`);
  console.log(`keystroke to the redrawn list (${result.filtered} rows): median ${median(result.typed).toFixed(1)} ms`);
  await page.close();
}

await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });
rmSync(bundles, { recursive: true, force: true });
if (!bench) console.log(`${counts.passed} passed, ${counts.failed} failed`);
process.exit(counts.failed === 0 ? 0 : 1);
