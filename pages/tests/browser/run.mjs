// Loads the built pages in Chromium under the content security policy the shell sends
// and checks that they come up clean, and that the policy allows and refuses what it
// should.
//
//   node tests/browser/run.mjs <built pages> <embedded_assets.json> <policy text file>
//
// The pages are served by a small local server from this process; Chromium is the one on
// PATH (or $CHROMIUM). Ends with "N passed, N failed".
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { checkMainWindow } from './main-window.mjs';
import { checks, chromiumOptions, findChromium, servePages } from './serve.mjs';

const [distDir, manifestPath, policyPath] = process.argv.slice(2);
// A same-origin script for the probes that must run as the page's own code (code that
// the test evaluates through the browser's debugging channel is not held to the policy).
const kProbe = `
  try { new Function('return 1')(); window.__generated = 'allowed'; }
  catch { window.__generated = 'refused'; }
  try { eval('1'); window.__evaluated = 'allowed'; }
  catch { window.__evaluated = 'refused'; }
`;

const { server, manifest, basePolicy, origin } = await servePages({
  distDir,
  manifestPath,
  policyPath,
  extra: { '/__probe.js': kProbe },
});
const sources = (directive) =>
  basePolicy.split('; ').find((d) => d.startsWith(directive + ' ')).split(' ').filter((s) => s.startsWith('https://'));
// img-src: the service's three hosts and the avatar service; media-src: the three only.
const [avatarHost] = sources('img-src').filter((h) => !sources('media-src').includes(h));
const contentHost = sources('media-src').at(-1);

const profile = mkdtempSync(join(tmpdir(), 'cutloom-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: findChromium(),
  ...chromiumOptions,
});
context.setDefaultTimeout(15_000);

// Outside hosts never reach the network: allowed loads get a tiny PNG.
const png = readFileSync(join(distDir, manifest.assets.find((a) => a.path.endsWith('.png')).path.slice(1)));
await context.route(/^https:\/\//, (route) => route.fulfill({ status: 200, contentType: 'image/png', body: png }));
await context.addInitScript(() => {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) =>
    window.__violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }),
  );
});

const { check, expect, counts } = checks();

async function openPage(path, { script, arg, viewport, outside } = {}) {
  const page = await context.newPage();
  if (viewport !== undefined) await page.setViewportSize(viewport);
  // A page's own answers for the outside hosts, in place of the tiny PNG.
  if (outside !== undefined) await page.route(/^https:\/\//, outside);
  if (script !== undefined) await page.addInitScript(script, arg);
  const problems = [];
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => r.status() >= 400 && problems.push(`HTTP ${r.status()}: ${r.url()}`));
  await page.goto(origin + path, { waitUntil: 'load' });
  await page.evaluate(() => document.fonts.ready);
  return { page, problems };
}

const windows = [
  ['/index.html', 'Cutloom Desktop', '#root .app-frame'],
  ['/launcher.html', 'Быстрый запуск Cutloom', '#root h1'],
  ['/switcher.html', 'Быстрый доступ Cutloom', '#root h1'],
  ['/startup.html', 'Запуск Cutloom', '#update-title'],
];

for (const [path, title, content] of windows) {
  await check(`${path} loads under the policy without errors`, async () => {
    const { page, problems } = await openPage(path);
    await page.waitForSelector(content, { state: 'visible' });
    const facts = await page.evaluate(() => ({
      title: document.title,
      lang: document.documentElement.lang,
      background: getComputedStyle(document.body).backgroundColor,
      dispatch: typeof window.__cutloomDispatch,
      violations: window.__violations,
    }));
    expect(facts.title === title, `title ${facts.title}`);
    expect(facts.lang === 'ru', `lang ${facts.lang}`);
    expect(facts.dispatch === 'function', 'the bridge dispatch function is missing');
    expect(facts.background === 'rgb(16, 14, 17)', `background ${facts.background}`);
    expect(facts.violations.length === 0, `violations ${JSON.stringify(facts.violations)}`);
    expect(problems.length === 0, problems.join('; '));
    await page.close();
  });
}

await check('the theme fonts load from the own files and data: URLs', async () => {
  const { page, problems } = await openPage('/index.html');
  const loaded = await page.evaluate(async () => {
    await Promise.all([
      document.fonts.load('800 13px "Manrope Variable"', 'Привет'),
      document.fonts.load('800 13px "Manrope Variable"', 'Ѣ'), // Cyrillic Extended: a data: URL
      document.fonts.load('700 13px "Onest Variable"', 'Cutloom'),
    ]);
    return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family);
  });
  const manrope = loaded.filter((family) => family === 'Manrope Variable').length;
  expect(manrope >= 2 && loaded.includes('Onest Variable'), `loaded ${loaded}`);
  expect(problems.length === 0, problems.join('; '));
  await page.close();
});

await check('an inline script added to a page does not run; inline styles apply', async () => {
  const { page } = await openPage('/index.html');
  const result = await page.evaluate(async () => {
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true;';
    document.body.append(script);
    const style = document.createElement('style');
    style.textContent = '#root { border-top: 3px solid rgb(1, 2, 3); }';
    document.head.append(style);
    document.getElementById('root').setAttribute('style', 'color: rgb(4, 5, 6)');
    await new Promise((r) => setTimeout(r, 50));
    const root = getComputedStyle(document.getElementById('root'));
    return { ran: window.__inlineRan === true, border: root.borderTopColor, color: root.color, violations: window.__violations };
  });
  expect(!result.ran, 'the inline script ran');
  expect(result.violations.some((v) => v.directive === 'script-src-elem' || v.directive === 'script-src'), 'no script violation');
  expect(result.border === 'rgb(1, 2, 3)', `inline style element not applied: ${result.border}`);
  expect(result.color === 'rgb(4, 5, 6)', `style attribute not applied: ${result.color}`);
  await page.close();
});

await check('images come from the service and the avatar service only; media not from the avatar service', async () => {
  const { page } = await openPage('/index.html');
  const result = await page.evaluate(async (hosts) => {
    const load = (tag, url) =>
      new Promise((resolve) => {
        const element = document.createElement(tag);
        element.onload = element.onloadeddata = () => resolve('loaded');
        element.onerror = () => resolve('error');
        element.src = url;
        if (tag === 'video') element.load();
        document.body.append(element);
        setTimeout(() => resolve('timeout'), 3000);
      });
    const outcome = {};
    outcome.avatarImage = await load('img', `${hosts.avatar}/avatar/1.png`);
    outcome.siteImage = await load('img', `${hosts.content}/u/1.png`);
    outcome.otherImage = await load('img', 'https://example.org/x.png');
    await load('video', `${hosts.avatar}/v.mp4`);
    await load('video', `${hosts.content}/v.mp4`);
    await new Promise((r) => setTimeout(r, 50));
    return { outcome, violations: window.__violations };
  }, { avatar: avatarHost, content: contentHost });
  const blocked = (directive, host) => result.violations.some((v) => v.directive === directive && v.blocked.startsWith(host));
  expect(result.outcome.avatarImage === 'loaded', `avatar image: ${result.outcome.avatarImage}`);
  expect(result.outcome.siteImage === 'loaded', `site image: ${result.outcome.siteImage}`);
  expect(!blocked('img-src', avatarHost), 'avatar image refused');
  expect(blocked('img-src', 'https://example.org'), 'image from another host allowed');
  expect(blocked('media-src', avatarHost), 'media from the avatar service allowed');
  expect(!blocked('media-src', contentHost), 'media from the content host refused');
  await page.close();
});

await check('fetches go nowhere but the command channel; code is not generated at run time', async () => {
  const { page } = await openPage('/index.html');
  const result = await page.evaluate(async (host) => {
    let fetched = 'allowed';
    try {
      await fetch(host + '/api');
    } catch {
      fetched = 'refused';
    }
    await new Promise((resolve, reject) => {
      const probe = document.createElement('script');
      probe.src = '/__probe.js';
      probe.onload = resolve;
      probe.onerror = () => reject(new Error('the probe script did not load'));
      document.body.append(probe);
    });
    return { fetched, generated: window.__generated, evaluated: window.__evaluated, violations: window.__violations };
  }, contentHost);
  expect(result.fetched === 'refused', 'fetch to a service host was allowed');
  expect(result.generated === 'refused', `new Function: ${result.generated}`);
  expect(result.evaluated === 'refused', `eval: ${result.evaluated}`);
  expect(result.violations.some((v) => v.directive === 'connect-src'), 'no connect-src violation');
  await page.close();
});

await check('no built script generates code at run time', async () => {
  const generating = /\bnew Function\s*\(|(?<![.\w$])eval\s*\(|set(?:Timeout|Interval)\s*\(\s*['"`]/;
  const offenders = manifest.assets
    .filter((a) => a.path.endsWith('.js'))
    .filter((a) => generating.test(readFileSync(join(distDir, a.path.slice(1)), 'utf8')))
    .map((a) => a.path);
  expect(offenders.length === 0, `code generation in ${offenders.join(', ')}`);
});

await checkMainWindow({ openPage, check, expect, distDir, root: join(import.meta.dirname, '../../..') });

await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });
console.log(`${counts.passed} passed, ${counts.failed} failed`);
process.exit(counts.failed === 0 ? 0 : 1);
