/**
 * When a page showing history must ask again: the history revision with the id, total
 * and end of each recent session. A running session's growth raises no revision, and
 * the first recent session may belong to another application, so all of them count.
 * Pure.
 */
import type { Overview } from './records';

export function historyReloadKey(overview: Overview): string {
  const recent = overview.report.recent.map((s) => `${s.id}:${s.totalSeconds}:${s.endedAt ?? ''}`);
  return [overview.live.historyRevision, ...recent].join('|');
}
