// Serves the built pages as the shell does, for the Chromium runs: each file of the
// embedded table with its type, each HTML page with the content security policy the
// shell sends (the policy text plus the build's script hashes in default-src), and
// optional extra files of the test's own (never part of the table).
import { execFileSync } from 'node:child_process';
import { appendFileSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';

export async function servePages({ distDir, manifestPath, policyPath, extra = {} }) {
  const manifest = JSON.parse(readFileSync(manifestPath, 'utf8'));
  const basePolicy = readFileSync(policyPath, 'utf8');
  // The shell's rule (page_security_policy): the script hashes, then the page's own
  // inline hashes, added to default-src.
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
  return { server, manifest, basePolicy, origin: `http://127.0.0.1:${server.address().port}` };
}

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

// The sandbox needs an unprivileged user; it is given up only when running as root.
export const chromiumOptions = {
  headless: true,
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
};

// The rows (figure, value, target, held) of the table scripts/run-bench.sh prints, added
// to its file when CUTLOOM_BENCH_TABLE names one.
export function appendBenchRows(rows) {
  if (!process.env.CUTLOOM_BENCH_TABLE) return;
  appendFileSync(process.env.CUTLOOM_BENCH_TABLE, rows.map((row) => row.join('\t') + '\n').join(''));
}

/** Named checks that print "ok" or "FAIL" lines and count both. */
export function checks() {
  const counts = { passed: 0, failed: 0 };
  async function check(name, body) {
    try {
      await body();
      counts.passed += 1;
      console.log(`ok - ${name}`);
    } catch (error) {
      counts.failed += 1;
      console.log(`FAIL - ${name}: ${error?.message ?? error}`);
    }
  }
  function expect(condition, message) {
    if (!condition) throw new Error(message);
  }
  return { check, expect, counts };
}
