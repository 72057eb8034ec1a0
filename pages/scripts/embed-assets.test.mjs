// @vitest-environment node
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';
import { afterEach, describe, expect, it } from 'vitest';
import { collectAssets, hashToken, inlineScripts, renderCpp } from './embed-assets.mjs';

let folder;
afterEach(() => folder && rmSync(folder, { recursive: true, force: true }));

function makeBuild(files) {
  folder = mkdtempSync(join(tmpdir(), 'embed-'));
  for (const [path, bytes] of Object.entries(files)) {
    mkdirSync(join(folder, path, '..'), { recursive: true });
    writeFileSync(join(folder, path), bytes);
  }
  return folder;
}

describe('embedding the built pages', () => {
  it('hashes scripts by their bytes in the policy form', () => {
    // SHA-256 of the empty text and of "abc", base64.
    expect(hashToken(Buffer.from(''))).toBe("'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    expect(hashToken(Buffer.from('abc'))).toBe("'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  });

  it('finds inline scripts only, whatever their attributes', () => {
    const html =
      '<script type="module" crossorigin src="/assets/a.js"></script>' +
      '<SCRIPT>abc</SCRIPT ><script type="module">\nx()\n</script><script src=b.js></script>';
    expect(inlineScripts(html)).toEqual(['abc', '\nx()\n']);
  });

  it('keys every file by its absolute path, compresses it and lists the hashes', () => {
    const build = makeBuild({
      'index.html': '<!doctype html><script>abc</script><script type="module" src="/assets/main-1.js"></script>',
      'startup.html': '<!doctype html>',
      'assets/main-1.js': '',
      'assets/icon-2.png': Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 0xff]),
      'Onest-OFL.txt': 'licence',
    });
    const table = collectAssets(build);
    expect(table.assets.map((a) => a.path)).toEqual([
      '/Onest-OFL.txt',
      '/assets/icon-2.png',
      '/assets/main-1.js',
      '/index.html',
      '/startup.html',
    ]);
    for (const asset of table.assets) {
      expect(brotliDecompressSync(asset.compressed).equals(asset.bytes), asset.path).toBe(true);
    }
    expect(table.assets.map((a) => [a.mime, a.text])).toEqual([
      ['text/plain', true],
      ['image/png', false],
      ['text/javascript', true],
      ['text/html', true],
      ['text/html', true],
    ]);
    expect(table.scriptHashes).toEqual([hashToken(Buffer.from(''))]);
    expect(table.pageHashes).toEqual([
      { page: '/index.html', hashes: [hashToken(Buffer.from('abc'))] },
      { page: '/startup.html', hashes: [] },
    ]);

    const cpp = renderCpp(table);
    expect(cpp).toContain('{"/assets/icon-2.png", "image/png", false, 6u, std::string_view(kData1, sizeof(kData1) - 1)},');
    expect(cpp).toContain('{"/index.html", kPageHashes0},');
    expect(cpp).toContain('{"/startup.html", std::span<const std::string_view>{}},');
  });
});
