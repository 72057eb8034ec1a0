/**
 * The client PDF's save flow: the proposed file name, the fresh report, the document
 * built by the on-demand `clientReportPdf` file and the bytes handed to the back end.
 * Called by `ClientPdfDialog`; rejects with the text the dialog shows.
 */
import { invoke } from '../bridge/bridge';
import { readProjectReport } from '../components/records';
import { ask } from '../bridge/decode';
import type { ReportOptions, ReportSelection } from '../pdf/clientReportPdf';
import type { ProjectReport } from './records';

/** The largest document the back end saves; the bridge gives its message the room. */
export const kMaxPdfBytes = 64 * 1024 * 1024;
export const kPdfFailed = 'Не удалось сформировать PDF-отчёт.';

export function pdfFileName(fromDay: string, toDay: string, options: ReportOptions): string {
  const details = options.programs || options.technicalTime ? '-details' : '';
  return `cutloom-report-${fromDay}-${toDay}${details}.pdf`;
}

type Build = (selection: ReportSelection, report: ProjectReport, options: ReportOptions) => Promise<Uint8Array>;

const loadGenerator = (): Promise<Build> => import('../pdf/clientReportPdf').then((module) => module.createClientReport);

/** Returns false when the user cancelled the save dialog. */
export async function saveClientPdf(
  selection: ReportSelection,
  options: ReportOptions,
  build: () => Promise<Build> = loadGenerator,
): Promise<boolean> {
  const path = await invoke('plugin:dialog|save', {
    options: { defaultPath: pdfFileName(selection.fromDay, selection.toDay, options), filters: [{ name: 'PDF', extensions: ['pdf'] }] },
  });
  if (typeof path !== 'string' || path === '') return false;
  const [report, create] = await Promise.all([
    ask('project_report', { id: selection.project.id, from: selection.from, to: selection.to }, readProjectReport),
    build(),
  ]);
  const bytes = await create(selection, report, options);
  // A larger document would be refused by the back end after a long transfer.
  if (bytes.length > kMaxPdfBytes) throw kPdfFailed;
  await invoke('save_project_pdf', { path, bytes: Array.from(bytes) });
  return true;
}
