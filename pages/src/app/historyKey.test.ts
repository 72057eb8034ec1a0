import { expect, it } from 'vitest';
import { historyReloadKey } from './historyKey';
import type { SessionRow } from './records';
import { overviewWith } from './testing';

function session(id: number, totalSeconds: number, endedAt: number | null): SessionRow {
  return {
    id, appId: `app${id}`, appName: '', categoryId: 'other', startedAt: 0, endedAt, totalSeconds,
    activeSeconds: 0, idleSeconds: 0, launchSource: 'external', closeReason: null, projectId: null,
    projectName: null, editId: null, excluded: false, originalEndedAt: endedAt, projectRevision: 0, splitProject: false,
  };
}

it("changes while a session that is not the newest keeps running", () => {
  // Another application's newer session has ended; this one (id 1) still grows.
  const before = overviewWith({ report: { recent: [session(2, 50, 100), session(1, 300, null)] } });
  const after = overviewWith({ report: { recent: [session(2, 50, 100), session(1, 302, null)] } });
  expect(historyReloadKey(after)).not.toBe(historyReloadKey(before));
  expect(historyReloadKey(overviewWith({ report: { recent: [session(2, 50, 100), session(1, 300, null)] } }))).toBe(
    historyReloadKey(before),
  );
  expect(historyReloadKey(overviewWith({ live: { historyRevision: 7 } }))).not.toBe(historyReloadKey(overviewWith()));
});
