/**
 * The scan dialog's rows and first choice: candidates grouped by application, and for
 * each application the path chosen before the user touches anything. Pure.
 */
import { pathKey } from './paths';
import type { Candidate, LibraryApplication } from './records';

export interface CandidateGroup {
  appId: string;
  candidates: Candidate[];
}

/** Groups in the order of their first candidate, candidates in result order. */
export function groupCandidates(candidates: readonly Candidate[]): CandidateGroup[] {
  const groups = new Map<string, CandidateGroup>();
  for (const candidate of candidates) {
    let group = groups.get(candidate.appId);
    if (group === undefined) {
      group = { appId: candidate.appId, candidates: [] };
      groups.set(candidate.appId, group);
    }
    group.candidates.push(candidate);
  }
  return [...groups.values()];
}

/**
 * Application id to chosen path. An application already installed in the library, and
 * any executable that some library entry already uses (the same file by the back end's
 * rule, prefix or not), start at "skip": adding them would fail the whole batch.
 */
export function preselect(
  candidates: readonly Candidate[],
  library: readonly LibraryApplication[],
): Map<string, string> {
  const installed = new Set(library.filter((app) => app.installed).map((app) => app.id));
  const used = new Set(
    library.flatMap((app) => (app.executablePath === null ? [] : [pathKey(app.executablePath)])),
  );
  const chosen = new Map<string, string>();
  for (const candidate of candidates) {
    if (chosen.has(candidate.appId)) continue;
    if (installed.has(candidate.appId) || used.has(pathKey(candidate.path))) continue;
    chosen.set(candidate.appId, candidate.path);
  }
  return chosen;
}
