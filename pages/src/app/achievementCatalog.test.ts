import { expect, it } from 'vitest';
import { achievementById, achievementCatalog, achievementProgress } from './achievementCatalog';
import type { UsageReport } from './records';
import { totals } from './testing';

function report(change: Partial<UsageReport>): UsageReport {
  return { daily: [], totals: [], recent: [], longest: [], achievements: [], ...change };
}

function progress(id: string, change: Partial<UsageReport>): number | null {
  return achievementProgress(achievementById(id)!, report(change));
}

it('lists the seven achievements in display order', () => {
  expect(achievementCatalog.map((a) => a.id)).toEqual([
    'first_render', 'motion_addict', 'night_owl', 'master_editor', 'thousand_hours', 'multi_tool', 'dedicated_artist',
  ]);
});

it('computes progress by the earning rules', () => {
  const twelve = Array.from({ length: 12 }, (_, i) => totals(`app${i}`, { activeSeconds: 1 }));
  const days = [
    { date: '2026-03-01', appId: 'a', totalSeconds: 9, activeSeconds: 0, idleSeconds: 0 },
    { date: '2026-03-01', appId: 'b', totalSeconds: 9, activeSeconds: 5, idleSeconds: 0 },
    { date: '2026-03-02', appId: 'a', totalSeconds: 9, activeSeconds: 0, idleSeconds: 9 },
    { date: '2026-03-03', appId: 'a', totalSeconds: 9, activeSeconds: 7, idleSeconds: 0 },
  ];
  expect(progress('first_render', { totals: [totals('blender', { activeSeconds: 2700 })] })).toBe(75);
  expect(progress('first_render', {})).toBe(0);
  expect(progress('night_owl', { achievements: [{ id: 'night_owl', unlockedAt: 1 }] })).toBeNull();
  expect(progress('multi_tool', { totals: twelve })).toBe(120);
  expect(progress('dedicated_artist', { daily: days })).toBeCloseTo((2 / 30) * 100);
  expect(progress('thousand_hours', { totals: [totals('a', { activeSeconds: 1800000 }), totals('b', { activeSeconds: 1800000 })] })).toBe(100);
  // Earned stays full even when edits lowered the figure.
  expect(progress('master_editor', { achievements: [{ id: 'master_editor', unlockedAt: 1 }] })).toBe(100);
});
