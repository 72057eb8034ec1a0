// Builds the four pages of the program's windows. The output is embedded into the
// program (scripts/embed-assets.mjs), so it must run under the pages' content security
// policy: no inline scripts, no run-time code generation, no module-preload polyfill.
import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';

const root = import.meta.dirname;

// The page tests read dates in one fixed zone with daylight saving, whatever the machine's.
process.env.TZ = 'Europe/Berlin';

// The PDF generator's browser file keeps a last-resort lookup of the global object
// through Function('return this'), unreachable where globalThis exists; it is replaced so
// the built files hold no run-time code generation at all.
const noGlobalLookup = {
  name: 'cutloom-no-global-lookup',
  transform(code: string, id: string) {
    if (!id.includes('/node_modules/pdfmake/build/')) return null;
    return { code: code.replace(/(?:new )?Function\((['"])return this\1\)\(\)/g, 'globalThis'), map: null };
  },
};

export default defineConfig({
  root,
  base: '/',
  plugins: [noGlobalLookup],
  // JSX through esbuild alone: React's automatic runtime, no extra plugin.
  esbuild: { jsx: 'automatic', jsxImportSource: 'react' },
  // The development address the shell's development builds load instead of the
  // embedded files.
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    // The PDF generator with its fonts is one on-demand file of well over the default.
    chunkSizeWarningLimit: 1800,
    outDir: process.env.CUTLOOM_PAGES_OUT ?? resolve(root, 'dist'),
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    // Small fonts may become data: URLs (the policy allows them); images stay files,
    // since the program icon is also the tray's.
    assetsInlineLimit: (file) => (/\.(png|webp)$/.test(file) ? false : undefined),
    rollupOptions: {
      // lucide-react marks its modules "use client", which means nothing here.
      onwarn(warning, warn) {
        if (warning.code !== 'MODULE_LEVEL_DIRECTIVE') warn(warning);
      },
      output: {
        // The bridge is its own small module, shared by every page (the start-up page
        // loads nothing else of the shared code).
        // The palettes must not load the chart (nor later the PDF code): those stay in
        // chunks of their own, and libraries other than React and the icons are left
        // to the pages that import them.
        manualChunks: (id) => {
          if (id.includes('/src/bridge/')) return 'event';
          if (/\/node_modules\/(react|react-dom|scheduler)\//.test(id)) return 'react';
          if (id.includes('/node_modules/lucide-react/')) return 'icons';
          if (/\/src\/components\/(TimeChart|chartData)\./.test(id)) return 'chart';
          if (id.includes('/src/components/')) return 'components';
          return undefined;
        },
        // The shared style sheet keeps one name whichever page pulls it in first.
        assetFileNames: (asset) => {
          const name = asset.names[0] ?? '';
          if (name.endsWith('.css') && !name.startsWith('startup')) return 'assets/styles-[hash][extname]';
          return 'assets/[name]-[hash][extname]';
        },
      },
      input: {
        index: resolve(root, 'index.html'),
        launcher: resolve(root, 'launcher.html'),
        switcher: resolve(root, 'switcher.html'),
        startup: resolve(root, 'startup.html'),
      },
    },
  },
  test: {
    environment: 'jsdom',
    env: { TZ: 'Europe/Berlin' },
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.{ts,mjs}'],
  },
});
