import { describe, expect, it } from 'vitest';
import { checkBudgets, startupLoad } from './page-budget.mjs';

const asset = (path, text) => ({ path, bytes: Buffer.from(text) });
const assets = [
  asset('/launcher.html', '<script type="module" src="/assets/launcher-a.js"></script><link rel="stylesheet" href="/assets/styles-b.css">'),
  asset('/assets/launcher-a.js', 'import{a}from"./react-c.js";import"./chart-d.js";const later=()=>import("./pdf-e.js");'),
  asset('/assets/react-c.js', 'x'.repeat(100)),
  asset('/assets/chart-d.js', 'y'),
  asset('/assets/pdf-e.js', 'z'.repeat(1000)),
  asset('/assets/styles-b.css', 'body{}'),
];

describe('the start-up load of a page', () => {
  it('follows static imports only and counts scripts and styles', () => {
    expect(startupLoad(assets, '/launcher.html')).toEqual([
      '/assets/chart-d.js',
      '/assets/launcher-a.js',
      '/assets/react-c.js',
      '/assets/styles-b.css',
    ]);
  });

  it('fails a page over its budget or loading code it must not', () => {
    const { failures } = checkBudgets(assets, [{ page: '/launcher.html', limit: 150, forbidden: /\/assets\/chart-/ }]);
    expect(failures).toEqual(['/launcher.html loads 193 bytes at start, over its budget of 150', '/launcher.html loads /assets/chart-d.js']);
  });
});
