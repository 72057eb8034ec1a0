// The table of format cases for the browsers (a test bundle, not a page of the
// program): runs every case and leaves the outcomes in window.__formatOutcomes.
import { formatTimeZone, runFormatCases } from './cases';

declare global {
  interface Window {
    __formatOutcomes: unknown;
  }
}

window.__formatOutcomes = {
  timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,
  expectedTimeZone: formatTimeZone,
  outcomes: runFormatCases(),
};
