// Draws the three screenshots of the Slopeforge panel shown on the software page (its
// curves, appearance and layout tabs) on a canvas in Chromium and writes them as PNG.
// Deterministic: the same pictures every run, so the committed files are what this
// script makes. Sizes are the panel's own (CSS pixels at scale 1).
//
//   node scripts/make-slopeforge-shots.mjs [out-dir]
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';

const outDir = process.argv[2] ?? resolve(import.meta.dirname, '../src/assets');
const executablePath =
  process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

const kShots = [
  { file: 'slopeforge-curves.png', tab: 0, width: 430, height: 942 },
  { file: 'slopeforge-appearance.png', tab: 1, width: 433, height: 940 },
  { file: 'slopeforge-layout.png', tab: 2, width: 427, height: 938 },
];

function draw({ tab, width, height }) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d');
  const accent = '#ff5058';
  const text = '#ede7ea';
  const muted = '#8f858a';
  const box = (x, y, w, h, fill, radius = 6, stroke = null) => {
    g.beginPath();
    g.roundRect(x, y, w, h, radius);
    g.fillStyle = fill;
    g.fill();
    if (stroke !== null) {
      g.strokeStyle = stroke;
      g.lineWidth = 1;
      g.stroke();
    }
  };
  const label = (value, x, y, colour = text, size = 12, weight = 500) => {
    g.font = `${weight} ${size}px sans-serif`;
    g.fillStyle = colour;
    g.fillText(value, x, y);
  };
  const curve = (x, y, w, h, p) => {
    g.beginPath();
    g.moveTo(x, y + h);
    g.bezierCurveTo(x + p[0] * w, y + h - p[1] * h, x + p[2] * w, y + h - p[3] * h, x + w, y);
  };

  g.fillStyle = '#1c1b1e';
  g.fillRect(0, 0, width, height);
  // Title bar and tabs.
  g.fillStyle = '#232226';
  g.fillRect(0, 0, width, 30);
  label('Cutloom Slopeforge 2.0', 12, 20, text, 12, 600);
  label('≡', width - 22, 20, muted, 14);
  const tabs = ['Кривые', 'Оформление', 'Компоновка'];
  const tabWidth = (width - 24) / 3;
  tabs.forEach((name, index) => {
    const x = 12 + index * tabWidth;
    box(x + 2, 40, tabWidth - 4, 28, index === tab ? '#3a2226' : '#26252a', 6, index === tab ? '#632e35' : null);
    g.font = '600 12px sans-serif';
    const w = g.measureText(name).width;
    label(name, x + (tabWidth - w) / 2, 58, index === tab ? '#ff777d' : muted, 12, 600);
  });

  if (tab === 0) {
    // The graph with its handles.
    const gx = 16, gy = 84, gw = width - 32, gh = gw;
    box(gx, gy, gw, gh, '#141316', 8, '#2e2c31');
    g.strokeStyle = '#26242a';
    for (let i = 1; i < 8; i += 1) {
      g.beginPath();
      g.moveTo(gx + (gw * i) / 8, gy);
      g.lineTo(gx + (gw * i) / 8, gy + gh);
      g.moveTo(gx, gy + (gh * i) / 8);
      g.lineTo(gx + gw, gy + (gh * i) / 8);
      g.stroke();
    }
    const p = [0.62, 0.02, 0.18, 1.0];
    const ix = gx + 20, iy = gy + 20, iw = gw - 40, ih = gh - 40;
    g.strokeStyle = '#5a5560';
    g.setLineDash([4, 4]);
    g.beginPath();
    g.moveTo(ix, iy + ih);
    g.lineTo(ix + iw, iy);
    g.stroke();
    g.setLineDash([]);
    g.strokeStyle = accent;
    g.lineWidth = 3;
    curve(ix, iy, iw, ih, p);
    g.stroke();
    g.lineWidth = 1.5;
    const handles = [
      [ix, iy + ih, ix + p[0] * iw, iy + ih - p[1] * ih],
      [ix + iw, iy, ix + p[2] * iw, iy + ih - p[3] * ih],
    ];
    for (const [ax, ay, hx, hy] of handles) {
      g.strokeStyle = '#ffa971';
      g.beginPath();
      g.moveTo(ax, ay);
      g.lineTo(hx, hy);
      g.stroke();
      g.fillStyle = '#ffa971';
      g.beginPath();
      g.arc(hx, hy, 6, 0, Math.PI * 2);
      g.fill();
      g.fillStyle = text;
      g.beginPath();
      g.arc(ax, ay, 4, 0, Math.PI * 2);
      g.fill();
    }
    let y = gy + gh + 22;
    label('cubic-bezier(0.62, 0.02, 0.18, 1.00)', 16, y, muted, 12);
    y += 16;
    ['Применить', 'Копировать', 'Сброс'].forEach((name, index) => {
      const w = (width - 32 - 16) / 3;
      box(16 + index * (w + 8), y, w, 30, index === 0 ? '#df1624' : '#2a282d', 6);
      label(name, 16 + index * (w + 8) + 12, y + 20, text, 12, 600);
    });
    y += 52;
    label('Пресеты', 16, y, text, 13, 700);
    y += 12;
    const presets = [
      [0.42, 0, 0.58, 1], [0.25, 0.1, 0.25, 1], [0.7, 0, 0.84, 0], [0.16, 1, 0.3, 1],
      [0.34, 1.56, 0.64, 1], [0.87, 0, 0.13, 1], [0.5, 0, 0.5, 1], [0.05, 0.7, 0.1, 1],
    ];
    const cell = (width - 32 - 3 * 8) / 4;
    presets.forEach((preset, index) => {
      const cx = 16 + (index % 4) * (cell + 8);
      const cy = y + Math.floor(index / 4) * (cell + 8);
      box(cx, cy, cell, cell, '#232126', 6, index === 1 ? '#632e35' : '#2e2c31');
      g.strokeStyle = index === 1 ? accent : '#c9c0c5';
      g.lineWidth = 2;
      curve(cx + 12, cy + 12, cell - 24, cell - 24, preset);
      g.stroke();
    });
  } else if (tab === 1) {
    let y = 96;
    label('Цвета', 16, y, text, 13, 700);
    y += 14;
    const colours = [['Кривая', accent], ['Ручки', '#ffa971'], ['Сетка', '#26242a'], ['Фон', '#141316'], ['Текст', text]];
    for (const [name, colour] of colours) {
      box(16, y, width - 32, 38, '#232126', 6);
      label(name, 28, y + 24, text, 12);
      box(width - 90, y + 9, 20, 20, colour, 4, '#4a464e');
      label(colour.toUpperCase(), width - 64, y + 24, muted, 11);
      y += 46;
    }
    y += 18;
    label('Линии', 16, y, text, 13, 700);
    y += 14;
    const sliders = [['Толщина кривой', 0.45], ['Размер ручек', 0.6], ['Прозрачность сетки', 0.3], ['Скругление', 0.75]];
    for (const [name, value] of sliders) {
      label(name, 16, y + 12, muted, 12);
      box(16, y + 24, width - 32, 6, '#2a282d', 3);
      box(16, y + 24, (width - 32) * value, 6, accent, 3);
      g.fillStyle = text;
      g.beginPath();
      g.arc(16 + (width - 32) * value, y + 27, 8, 0, Math.PI * 2);
      g.fill();
      y += 52;
    }
    y += 10;
    label('Тема', 16, y, text, 13, 700);
    y += 14;
    const themes = [['#141316', accent], ['#f4f1f2', '#d3343c'], ['#101a22', '#4fb3ff']];
    const w = (width - 32 - 16) / 3;
    themes.forEach(([back, line], index) => {
      const x = 16 + index * (w + 8);
      box(x, y, w, w * 0.8, back, 8, index === 0 ? '#ff777d' : '#2e2c31');
      g.strokeStyle = line;
      g.lineWidth = 2.5;
      curve(x + 14, y + 14, w - 28, w * 0.8 - 28, [0.6, 0, 0.2, 1]);
      g.stroke();
    });
  } else {
    let y = 96;
    label('Расположение', 16, y, text, 13, 700);
    y += 14;
    const blocks = [['График', 190], ['Параметры', 70], ['Кнопки', 46], ['Пресеты', 150]];
    for (const [name, h] of blocks) {
      box(16, y, width - 32, h, '#232126', 8, '#2e2c31');
      for (let dot = 0; dot < 3; dot += 1) {
        g.fillStyle = '#5a5560';
        g.fillRect(28, y + h / 2 - 6 + dot * 5, 14, 2);
      }
      label(name, 54, y + h / 2 + 4, text, 12, 600);
      box(width - 74, y + h / 2 - 10, 46, 20, '#2a282d', 10);
      box(width - 50, y + h / 2 - 8, 20, 16, accent, 8);
      y += h + 10;
    }
    y += 14;
    label('Размер панели', 16, y, text, 13, 700);
    y += 14;
    for (const [name, value] of [['Ширина', '430 px'], ['Отступы', '16 px'], ['Столбцы пресетов', '4']]) {
      box(16, y, width - 32, 36, '#232126', 6);
      label(name, 28, y + 23, muted, 12);
      label(value, width - 90, y + 23, text, 12, 600);
      y += 44;
    }
  }
  // Status line.
  g.fillStyle = '#232226';
  g.fillRect(0, height - 28, width, 28);
  label('Слой: Title · Позиция', 12, height - 10, muted, 11);
  return canvas.toDataURL('image/png');
}

const browser = await chromium.launch({ executablePath, headless: true, args: ['--disable-gpu'], chromiumSandbox: false });
const page = await browser.newPage();
const prefix = 'data:image/png;base64,';
for (const shot of kShots) {
  const url = await page.evaluate(draw, shot);
  if (!url.startsWith(prefix)) throw new Error('the browser did not encode PNG');
  const out = join(outDir, shot.file);
  writeFileSync(out, Buffer.from(url.slice(prefix.length), 'base64'));
  console.log(`wrote ${out}`);
}
await browser.close();
