// Serves the built pages as the shell does: the embedded files only, each page with the
// content security policy the shell sends (its script hashes added to default-src).
// Used by the browser tests and the page benchmarks, with the Chromium they drive.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

export async function startPageServer(distDir, manifest, basePolicy, extra = {}) {
  // The shell's rule (page_security_policy): the script hashes, then the page's own inline
  // hashes, added to default-src.
  const pagePolicy = (path) => {
    const page = manifest.pageHashes.find((p) => p.page === path);
    const tokens = [...manifest.scriptHashes, ...(page?.hashes ?? [])];
    return basePolicy.replace(/^default-src 'self'/, ["default-src 'self'", ...tokens].join(' '));
  };
  const types = Object.fromEntries(manifest.assets.map((a) => [a.path, a.mime]));
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname;
    if (Object.hasOwn(extra, path)) {
      response.writeHead(200, { 'Content-Type': 'text/javascript' }).end(extra[path]);
      return;
    }
    if (!Object.hasOwn(types, path) || normalize(path) !== path) {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': types[path] };
    if (extname(path) === '.html') headers['Content-Security-Policy'] = pagePolicy(path);
    response.writeHead(200, headers).end(readFileSync(join(distDir, path.slice(1))));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

/** Debian's Chromium (or $CHROMIUM), headless, in a fresh profile the caller removes. */
export async function launchChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'cutloom-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    // The sandbox needs an unprivileged user; it is given up only when running as root.
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-quic',
    ],
    timeout: 60_000,
  });
  return { context, profile };
}
