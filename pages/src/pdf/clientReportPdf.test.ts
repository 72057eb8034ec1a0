// @vitest-environment node
// The client report: its rows as a table, and whole documents read back with poppler's
// tools (pdfinfo, pdffonts, pdftotext). Files land in build/pdf/ to be looked at.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Project } from '../components/records';
import type { ProjectReport, ReportDay } from '../components/records';
import { buildReportRows, createClientReport, type ReportOptions, type ReportSelection } from './clientReportPdf';

const kOut = join(import.meta.dirname, '../../../build/pdf');

function day(date: string, appName: string, active: number, total = active, idle = 0): ReportDay {
  return { date, appId: appName.toLowerCase(), appName, totalSeconds: total, activeSeconds: active, idleSeconds: idle };
}

const kProject: Project = {
  id: 'p1',
  name: 'Ёлка «Зимняя сказка»',
  client: 'Студия Север',
  pricing: { hourlyRateMinor: 250000, moneyBudgetMinor: null, timeBudgetMinutes: null, currency: 'RUB' },
  archivedAt: null,
  dueDate: null,
  workspace: { projectFile: null, sourceFolder: null, exportFolder: null },
  lastUsedAt: null,
};

const kSelection: ReportSelection = { project: kProject, fromDay: '2026-03-02', toDay: '2026-03-08', from: 0, to: 1 };

function report(days: ReportDay[], periodAmountMinor: number | null = 1_234_567): ProjectReport {
  return { days, periodAmountMinor, remainingSeconds: null, remainingBudgetMinor: null, overBudget: false };
}

describe('buildReportRows', () => {
  const days = [day('2026-03-02', 'Blender', 3600, 4000, 400), day('2026-03-02', 'Resolve', 60), day('2026-03-03', 'Blender', 0, 900, 900)];
  it.each<[string, ReportOptions, unknown[]]>([
    [
      'summed per day, idle-only days left out',
      { programs: false, technicalTime: false },
      [{ date: '2026-03-02', totalSeconds: 4060, activeSeconds: 3660, idleSeconds: 400 }],
    ],
    [
      'per program with an idle-only day kept',
      { programs: true, technicalTime: true },
      [
        { date: '2026-03-02', program: 'Blender', totalSeconds: 4000, activeSeconds: 3600, idleSeconds: 400 },
        { date: '2026-03-02', program: 'Resolve', totalSeconds: 60, activeSeconds: 60, idleSeconds: 0 },
        { date: '2026-03-03', program: 'Blender', totalSeconds: 900, activeSeconds: 0, idleSeconds: 900 },
      ],
    ],
  ])('%s', (_name, options, expected) => {
    expect(buildReportRows(days, options)).toStrictEqual(expected);
  });
});

function tool(name: string, args: string[]): string | null {
  try {
    return execFileSync(name, args, { encoding: 'utf8' });
  } catch {
    return null;
  }
}

async function build(name: string, selection: ReportSelection, data: ProjectReport, options: ReportOptions) {
  const bytes = await createClientReport(selection, data, options);
  mkdirSync(kOut, { recursive: true });
  const path = join(kOut, `${name}.pdf`);
  writeFileSync(path, bytes);
  return { bytes, path };
}

const havePoppler = tool('pdfinfo', ['-v']) !== null || tool('which', ['pdfinfo']) !== null;

describe.skipIf(!havePoppler)('client report documents', { timeout: 60000 }, () => {
  it('writes A4 with its information, both Roboto faces as subsets, and the blocks in order', async () => {
    const { bytes, path } = await build('short', kSelection, report([day('2026-03-02', 'Blender', 5025)]), {
      programs: true,
      technicalTime: false,
    });
    expect(new TextDecoder().decode(bytes.slice(0, 5))).toBe('%PDF-');
    const info = tool('pdfinfo', [path])!;
    expect(info).toMatch(/Page size:\s+595\.28 x 841\.89 pts \(A4\)/);
    expect(info).toContain('Title:           Отчёт по проекту · Ёлка «Зимняя сказка»');
    expect(info).toContain('Author:          Cutloom');
    expect(info).toContain('Subject:         02.03.2026 - 08.03.2026');
    const fonts = tool('pdffonts', [path])!;
    // name, type, encoding, then embedded / subset / Unicode map
    expect(fonts).toMatch(/^[A-Z]{6}\+Roboto-Regular\s.*\byes\s+yes\s+yes\b/m);
    expect(fonts).toMatch(/^[A-Z]{6}\+Roboto-Medium\s.*\byes\s+yes\s+yes\b/m);
    const text = tool('pdftotext', ['-layout', path, '-'])!;
    // pdftotext reads the double gaps around the middle dot back as single spaces.
    const order = ['Cutloom.', 'Отчёт по проекту', 'Ёлка «Зимняя сказка»', 'Клиент · Студия Север', 'Период · 02.03.2026 - 08.03.2026', 'Активное время', 'Работа по дням', 'Время в формате', 'Дата', '02.03.2026', '01:23:45'];
    let from = 0;
    const missing = order.filter((part) => {
      const at = text.indexOf(part, from);
      if (at >= 0) from = at + part.length;
      return at < 0;
    });
    expect(missing).toStrictEqual([]);
    // Roboto draws U+00A0 with the space's glyph, so the text layer reads either back.
    expect(text).toMatch(/2[\u00a0 ]500,00[\u00a0 ]RUB/);
    expect(text).toMatch(/12[\u00a0 ]345,67[\u00a0 ]RUB/);
  });

  it('repeats the header on every page of a long report and numbers the pages', async () => {
    const days = Array.from({ length: 120 }, (_, i) => day(`2026-${String(1 + Math.floor(i / 28)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}`, '映像 🎬', 3600 + i));
    const { path } = await build('long', kSelection, report(days), { programs: true, technicalTime: true });
    const pages = Number(/Pages:\s+(\d+)/.exec(tool('pdfinfo', [path])!)![1]);
    expect(pages).toBeGreaterThan(1);
    for (let page = 1; page <= pages; page += 1) {
      const text = tool('pdftotext', ['-layout', '-f', String(page), '-l', String(page), path, '-'])!;
      expect(text).toMatch(/Дата\s+Программа\s+Активно\s+Открыто\s+Простой/);
      expect(text).toMatch(new RegExp(`Cutloom\\s+${page}\\s?/\\s?${pages}\\s*$`, 'm'));
    }
  });

  it('still makes a document without rows, rate or client', async () => {
    const bare = { ...kProject, client: '', pricing: { ...kProject.pricing, hourlyRateMinor: null } };
    const { path } = await build('empty', { ...kSelection, project: bare }, report([], null), { programs: false, technicalTime: false });
    const text = tool('pdftotext', ['-layout', path, '-'])!;
    expect(text).toContain('За выбранный период нет времени для отчёта.');
    expect(text).toContain('00:00:00');
    expect(text).not.toContain('Клиент');
    expect(text.match(/(^|\s)-(\s|$)/gm)?.length ?? 0).toBeGreaterThanOrEqual(2);
  });
});
