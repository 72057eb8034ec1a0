// The client PDF's save flow over the mock bridge, with the generator stood in for.
import { afterEach, describe, expect, it } from 'vitest';
import { installMockBridge, type MockBridge } from '../bridge/mock';
import type { Project } from '../components/records';
import { kMaxPdfBytes, kPdfFailed, pdfFileName, saveClientPdf } from './clientPdfSave';

let bridge: MockBridge | undefined;
afterEach(() => bridge?.uninstall());

const kSelection = {
  project: { id: 'p1', name: 'Одиссея' } as Project,
  fromDay: '2025-03-03',
  toDay: '2025-03-09',
  from: 1_740_956_400,
  to: 1_741_561_200,
};
const kReport = { days: [], periodAmountMinor: null, remainingSeconds: null, remainingBudgetMinor: null, overBudget: false };

function stub(bytes: Uint8Array) {
  return async () => async () => bytes;
}

describe('client PDF save flow', () => {
  it.each([
    [{ programs: false, technicalTime: false }, 'cutloom-report-2025-03-03-2025-03-09.pdf'],
    [{ programs: true, technicalTime: false }, 'cutloom-report-2025-03-03-2025-03-09-details.pdf'],
    [{ programs: false, technicalTime: true }, 'cutloom-report-2025-03-03-2025-03-09-details.pdf'],
  ])('proposes %j as %s', (options, name) => {
    expect(pdfFileName('2025-03-03', '2025-03-09', options)).toBe(name);
  });

  it('asks a fresh report and sends the bytes as an array; a cancelled dialog sends nothing', async () => {
    bridge = installMockBridge({ project_report: () => kReport, save_project_pdf: () => null });
    bridge.queueDialog(null);
    expect(await saveClientPdf(kSelection, { programs: false, technicalTime: false }, stub(new Uint8Array([37, 80])))).toBe(false);
    expect(bridge.calls.map((call) => call.cmd)).toStrictEqual(['plugin:dialog|save']);
    bridge.queueDialog('C:\\Отчёты\\o.pdf');
    expect(await saveClientPdf(kSelection, { programs: false, technicalTime: false }, stub(new Uint8Array([37, 80])))).toBe(true);
    expect(bridge.calls.find((call) => call.cmd === 'project_report')!.args).toStrictEqual({ id: 'p1', from: kSelection.from, to: kSelection.to });
    expect(bridge.calls.find((call) => call.cmd === 'save_project_pdf')!.args).toStrictEqual({ path: 'C:\\Отчёты\\o.pdf', bytes: [37, 80] });
  });

  // Ten million numbers go through the bridge's JSON text both ways: about 1.5 s on an idle
  // machine, several times that on a loaded one, so this case has room beyond the default.
  it('sends a 10 MB document and refuses one over the back end\u2019s limit itself', { timeout: 30_000 }, async () => {
    bridge = installMockBridge({ project_report: () => kReport, save_project_pdf: () => null });
    bridge.queueDialog('C:\\big.pdf');
    const big = new Uint8Array(10 * 1024 * 1024).fill(200);
    expect(await saveClientPdf(kSelection, { programs: false, technicalTime: false }, stub(big))).toBe(true);
    expect(bridge.calls.filter((call) => call.cmd === 'save_project_pdf')).toHaveLength(1);
    bridge.queueDialog('C:\\huge.pdf');
    const huge = new Uint8Array(kMaxPdfBytes + 1);
    await expect(saveClientPdf(kSelection, { programs: false, technicalTime: false }, stub(huge))).rejects.toBe(kPdfFailed);
    expect(bridge.calls.filter((call) => call.cmd === 'save_project_pdf')).toHaveLength(1);
  });
});
