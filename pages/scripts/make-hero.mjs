// Draws the home page's hero background (an editor timeline in the program's colours)
// on a canvas in Chromium and writes it as WebP. Deterministic: the same picture every
// run, so the committed file is what this script makes.
//
//   node scripts/make-hero.mjs [out.webp]
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { chromium } from 'playwright-core';

const out = process.argv[2] ?? resolve(import.meta.dirname, '../src/assets/timeline-hero.webp');
const executablePath =
  process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

function draw() {
  const width = 1600;
  const height = 420;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d');
  let seed = 20260305;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const background = g.createLinearGradient(0, 0, width, height);
  background.addColorStop(0, '#120f13');
  background.addColorStop(1, '#1d1418');
  g.fillStyle = background;
  g.fillRect(0, 0, width, height);
  // Ruler with ticks.
  g.fillStyle = '#2e282d';
  for (let x = 0; x < width; x += 20) g.fillRect(x, 18, 1, x % 100 === 0 ? 16 : 7);
  // Tracks of clips in the category tones.
  const tones = ['#ff6269', '#ffa971', '#86c3ff', '#f8a2d1', '#74ddc6', '#f0ce84', '#acb7d4'];
  for (let track = 0; track < 7; track += 1) {
    const y = 52 + track * 50;
    g.fillStyle = '#181619';
    g.fillRect(0, y, width, 38);
    let x = -random() * 120;
    while (x < width) {
      const length = 60 + random() * 260;
      const tone = tones[(track + Math.floor(random() * 3)) % tones.length];
      const clip = g.createLinearGradient(x, y, x, y + 38);
      clip.addColorStop(0, tone + 'cc');
      clip.addColorStop(1, tone + '55');
      g.fillStyle = clip;
      g.beginPath();
      g.roundRect(x, y + 3, length, 32, 6);
      g.fill();
      g.fillStyle = '#ffffff22';
      for (let w = x + 8; w < x + length - 8; w += 6) {
        const h = 4 + random() * 18;
        g.fillRect(w, y + 19 - h / 2, 2, h);
      }
      x += length + 8 + random() * 50;
    }
  }
  // The playhead.
  g.fillStyle = '#ff5058';
  g.fillRect(1010, 10, 3, height - 20);
  g.beginPath();
  g.moveTo(1000, 10);
  g.lineTo(1023, 10);
  g.lineTo(1011.5, 26);
  g.fill();
  return canvas.toDataURL('image/webp', 0.72);
}

const browser = await chromium.launch({ executablePath, headless: true, args: ['--disable-gpu'], chromiumSandbox: false });
const page = await browser.newPage();
const url = await page.evaluate(draw);
await browser.close();
const prefix = 'data:image/webp;base64,';
if (!url.startsWith(prefix)) throw new Error('the browser did not encode WebP');
writeFileSync(out, Buffer.from(url.slice(prefix.length), 'base64'));
console.log(`wrote ${out}`);
