/**
 * `clientReportPdf`: the client report template and the PDF generator with its two Roboto
 * faces, one page file that the projects page loads only when the first PDF is made.
 * `createClientReport` builds the whole document in memory in the page; the back end only
 * checks and writes the bytes. No state; nothing here generates code at run time.
 */
import pdfMake from 'pdfmake/build/pdfmake';
import robotoMedium from 'pdfmake/build/fonts/Roboto/Roboto-Medium.ttf?inline';
import robotoRegular from 'pdfmake/build/fonts/Roboto/Roboto-Regular.ttf?inline';
import { formatClock, formatMoney, ruDate } from '../components/formats';
import type { Project, ProjectReport, ReportDay } from '../components/records';

export interface ReportSelection {
  project: Project;
  fromDay: string;
  toDay: string;
  from: number;
  to: number;
}

export interface ReportOptions {
  programs: boolean;
  technicalTime: boolean;
}

export interface ReportRow {
  date: string;
  program?: string;
  totalSeconds: number;
  activeSeconds: number;
  idleSeconds: number;
}

const kInk = '#19171a';
const kMuted = '#60565a';
const kAccent = '#b41c29';
const kRule = '#e8dfe1';
const kHeaderFill = '#f3edee';
const kStripeFill = '#faf7f8';
const kBandFill = '#f6f0f1';

/** The day table's rows: kept entries per application, or summed per day. */
export function buildReportRows(days: readonly ReportDay[], options: ReportOptions): ReportRow[] {
  const kept = days.filter((day) => (options.technicalTime ? day.totalSeconds > 0 : day.activeSeconds > 0));
  if (options.programs) {
    return kept.map((day) => ({
      date: day.date,
      program: day.appName,
      totalSeconds: day.totalSeconds,
      activeSeconds: day.activeSeconds,
      idleSeconds: day.idleSeconds,
    }));
  }
  const byDate = new Map<string, ReportRow>();
  for (const day of kept) {
    const row = byDate.get(day.date) ?? { date: day.date, totalSeconds: 0, activeSeconds: 0, idleSeconds: 0 };
    row.totalSeconds += day.totalSeconds;
    row.activeSeconds += day.activeSeconds;
    row.idleSeconds += day.idleSeconds;
    byDate.set(day.date, row);
  }
  return [...byDate.values()];
}

export function periodText(fromDay: string, toDay: string): string {
  return `${ruDate(fromDay)} - ${ruDate(toDay)}`;
}

/** A data URL's base64 part: the generator's file system takes bare base64. */
function base64Of(dataUrl: string): string {
  return dataUrl.slice(dataUrl.indexOf(',') + 1);
}

let fontsInstalled = false;
function installFonts(): void {
  if (fontsInstalled) return;
  pdfMake.addVirtualFileSystem({
    'Roboto-Regular.ttf': base64Of(robotoRegular),
    'Roboto-Medium.ttf': base64Of(robotoMedium),
  });
  pdfMake.addFonts({
    Roboto: {
      normal: 'Roboto-Regular.ttf',
      bold: 'Roboto-Medium.ttf',
      italics: 'Roboto-Regular.ttf',
      bolditalics: 'Roboto-Medium.ttf',
    },
  });
  fontsInstalled = true;
}

type Node = Record<string, unknown> | string;

function dayTable(rows: readonly ReportRow[], options: ReportOptions): Node {
  const right = (text: string, style?: string): Node => ({ text, alignment: 'right', ...(style ? { style } : {}) });
  const header: Node[] = [{ text: 'Дата', style: 'tableHeader' }];
  if (options.programs) header.push({ text: 'Программа', style: 'tableHeader' });
  header.push(right('Активно', 'tableHeader'));
  if (options.technicalTime) header.push(right('Открыто', 'tableHeader'), right('Простой', 'tableHeader'));
  const widths = options.programs
    ? [69, '*', 59, ...(options.technicalTime ? [59, 59] : [])]
    : ['*', ...(options.technicalTime ? [75, 75, 75] : [106])];
  const body = rows.map((row) => {
    const cells: Node[] = [ruDate(row.date)];
    if (options.programs) cells.push(row.program ?? '');
    cells.push(right(formatClock(row.activeSeconds)));
    if (options.technicalTime) cells.push(right(formatClock(row.totalSeconds)), right(formatClock(row.idleSeconds)));
    return cells;
  });
  return {
    table: { headerRows: 1, keepWithHeaderRows: 1, dontBreakRows: true, widths, body: [header, ...body] },
    layout: {
      hLineWidth: () => 0.6,
      vLineWidth: () => 0,
      hLineColor: () => kRule,
      paddingLeft: () => 10,
      paddingRight: () => 10,
      paddingTop: () => 5,
      paddingBottom: () => 5,
      fillColor: (index: number) => (index === 0 ? kHeaderFill : index % 2 === 0 ? kStripeFill : null),
    },
  };
}

function summaryCell(label: string, value: string, accent = false): Node {
  return {
    margin: [8, 8, 8, 9],
    stack: [
      { text: label, fontSize: 9, color: kMuted },
      { text: value, fontSize: 17, bold: true, color: accent ? kAccent : kInk, margin: [0, 5, 0, 0] },
    ],
  };
}

/** The document definition; separate from the bytes so its layout can be read in tests. */
export function clientReportDefinition(selection: ReportSelection, report: ProjectReport, options: ReportOptions) {
  const { project } = selection;
  const money = (minor: number | null) => (minor === null ? '-' : formatMoney(minor, project.pricing.currency, 'code'));
  const period = periodText(selection.fromDay, selection.toDay);
  const rows = buildReportRows(report.days, options);
  const active = report.days.reduce((sum, day) => sum + day.activeSeconds, 0);
  const hasClient = project.client !== '';
  return {
    pageSize: 'A4',
    pageOrientation: 'portrait',
    pageMargins: [44, 44, 44, 50],
    info: { title: `Отчёт по проекту · ${project.name}`, author: 'Cutloom', subject: period },
    defaultStyle: { font: 'Roboto', fontSize: 10, color: kInk, lineHeight: 1.14 },
    styles: { tableHeader: { bold: true, fontSize: 9, color: kInk } },
    content: [
      { text: ['Cutloom', { text: '.', color: kAccent }], fontSize: 15, bold: true, margin: [0, 0, 0, 25] },
      { text: 'Отчёт по проекту', fontSize: 24, bold: true, margin: [0, 0, 0, 8] },
      { text: project.name, fontSize: 16, bold: true, margin: [0, 0, 0, 9] },
      ...(hasClient ? [{ text: `Клиент  ·  ${project.client}`, fontSize: 10, color: kMuted }] : []),
      { text: `Период  ·  ${period}`, fontSize: 10, color: kMuted, margin: [0, hasClient ? 4 : 0, 0, 17] },
      {
        unbreakable: true,
        table: {
          widths: ['*', '*', '*'],
          body: [
            [
              summaryCell('Активное время', formatClock(active)),
              summaryCell('Ставка за час', money(project.pricing.hourlyRateMinor)),
              summaryCell('Сумма за период', money(report.periodAmountMinor), true),
            ],
          ],
        },
        layout: {
          hLineWidth: () => 0,
          vLineWidth: () => 0,
          paddingLeft: () => 10,
          paddingRight: () => 10,
          paddingTop: () => 5,
          paddingBottom: () => 5,
          fillColor: () => kBandFill,
        },
      },
      { text: 'Работа по дням', fontSize: 13, bold: true, margin: [0, 20, 0, 4] },
      { text: 'Время в формате часы:минуты:секунды', fontSize: 8, color: kMuted, margin: [0, 0, 0, 7] },
      rows.length > 0
        ? dayTable(rows, options)
        : { text: 'За выбранный период нет времени для отчёта.', color: kMuted, margin: [0, 6, 0, 0] },
    ],
    footer: (page: number, pages: number) => ({
      columns: [
        { text: 'Cutloom' },
        { text: `${page} / ${pages}`, alignment: 'right' },
      ],
      fontSize: 8,
      color: kMuted,
      margin: [44, 9, 44, 0],
    }),
  };
}

export async function createClientReport(
  selection: ReportSelection,
  report: ProjectReport,
  options: ReportOptions,
): Promise<Uint8Array> {
  installFonts();
  const document = pdfMake.createPdf(clientReportDefinition(selection, report, options) as never);
  const buffer: unknown = await document.getBuffer();
  return buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer as ArrayBuffer);
}
