// What each page loads at start, from the embedded file table, held to its size budget:
// the scripts and style sheets its HTML names and every script they import statically
// (uncompressed bytes). The palettes must also load no chart or PDF code; a page over
// budget fails the build. Dynamic imports are not counted: they load later, on demand.
const kBudgets = [
  { page: '/launcher.html', limit: 350 * 1024, forbidden: /\/assets\/(chart|pdf)[-.]/ },
  { page: '/switcher.html', limit: 350 * 1024, forbidden: /\/assets\/(chart|pdf)[-.]/ },
  { page: '/index.html', limit: 900 * 1024, forbidden: null },
];

const kHtmlRefs = /<(?:script[^>]*\bsrc|link[^>]*\brel="(?:stylesheet|modulepreload)"[^>]*\bhref)="([^"]+)"/g;
const kStaticImports = /(?:\bimport|\bexport)\s*(?:[\w$*{}\s,]+from\s*)?["']([^"']+\.js)["']/g;

function resolve(from, reference) {
  return new URL(reference, `https://pages${from}`).pathname;
}

/** The paths a page loads at start, in a stable order. */
export function startupLoad(assets, page) {
  const byPath = new Map(assets.map((asset) => [asset.path, asset]));
  const html = byPath.get(page);
  if (html === undefined) return [];
  const seen = new Set();
  const visit = (path) => {
    const asset = byPath.get(path);
    if (seen.has(path) || asset === undefined) return;
    seen.add(path);
    if (!path.endsWith('.js')) return;
    for (const match of asset.bytes.toString('utf8').matchAll(kStaticImports)) visit(resolve(path, match[1]));
  };
  for (const match of html.bytes.toString('utf8').matchAll(kHtmlRefs)) visit(resolve(page, match[1]));
  return [...seen].sort();
}

/** One line per page, and the failures. */
export function checkBudgets(assets, budgets = kBudgets) {
  const sizes = new Map(assets.map((asset) => [asset.path, asset.bytes.length]));
  const lines = [];
  const failures = [];
  for (const { page, limit, forbidden } of budgets) {
    const load = startupLoad(assets, page).filter((path) => /\.(m?js|css)$/.test(path));
    const bytes = load.reduce((sum, path) => sum + (sizes.get(path) ?? 0), 0);
    lines.push(`${page}: ${(bytes / 1024).toFixed(1)} KB of scripts and styles at start (budget ${limit / 1024} KB)`);
    if (bytes > limit) failures.push(`${page} loads ${bytes} bytes at start, over its budget of ${limit}`);
    const banned = forbidden === null ? [] : load.filter((path) => forbidden.test(path));
    if (banned.length > 0) failures.push(`${page} loads ${banned.join(', ')}`);
  }
  return { lines, failures };
}
