// Builds the test bundles the browser runs inject (never part of the program's pages):
//   node tests/browser/bundle.mjs <out folder>
// writes mock.js (the mock bridge with the fixtures) and formats.js (the format cases).
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { build } from 'esbuild';

const here = import.meta.dirname;

export async function bundleTests(out) {
  mkdirSync(out, { recursive: true });
  const common = {
    bundle: true,
    format: 'iife',
    target: 'es2022',
    jsx: 'automatic',
    minify: true,
    define: { 'process.env.NODE_ENV': '"production"' },
    logLevel: 'warning',
  };
  // import.meta.glob is Vite's; the fixtures come in through a plain module here.
  const fixtures = {
    name: 'fixtures',
    setup(builder) {
      builder.onResolve({ filter: /\/mock\/fixtures$/ }, () => ({ path: 'fixtures', namespace: 'fixtures' }));
      builder.onLoad({ filter: /.*/, namespace: 'fixtures' }, async () => {
        const { readdirSync, readFileSync } = await import('node:fs');
        const folder = join(here, '../../../tests/fixtures/ipc');
        const files = Object.fromEntries(
          readdirSync(folder)
            .filter((f) => f.endsWith('.json'))
            .map((f) => [f.slice(0, -5), JSON.parse(readFileSync(join(folder, f), 'utf8'))]),
        );
        return {
          contents: `const files = ${JSON.stringify(files)};
            export function fixture(name) {
              if (!(name in files)) throw new Error('no fixture ' + name);
              return structuredClone(files[name]);
            }`,
          loader: 'js',
        };
      });
    },
  };
  await build({ ...common, entryPoints: [join(here, 'mock-entry.ts')], outfile: join(out, 'mock.js'), plugins: [fixtures] });
  await build({ ...common, entryPoints: [join(here, '../formats/browser-entry.ts')], outfile: join(out, 'formats.js') });
  await build({ ...common, entryPoints: [join(here, 'modal-entry.tsx')], outfile: join(out, 'modal.js') });
}

if (import.meta.url === `file://${process.argv[1]}`) await bundleTests(process.argv[2]);
