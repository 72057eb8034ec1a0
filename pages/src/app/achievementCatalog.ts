/**
 * The program's seven achievements as the pages show them, and how far each has come.
 * The back end decides when one is earned; the figures here follow its rules so that a
 * bar reaches 100 when the achievement can be earned. Pure; used by the achievements
 * page and by the home page (the latest achievement's name).
 */
import type { UsageReport } from './records';

export type AchievementIcon = 'box' | 'film' | 'moon' | 'scissors' | 'clock' | 'layers' | 'calendar';

export interface AchievementEntry {
  id: string;
  name: string;
  description: string;
  /** Active seconds, except for multi_tool (applications) and dedicated_artist (days). */
  target: number | null;
  appId: string | null;
  icon: AchievementIcon;
}

export const achievementCatalog: readonly AchievementEntry[] = [
  { id: 'first_render', name: 'First Render', description: '1 час активной работы в Blender', target: 3600, appId: 'blender', icon: 'box' },
  { id: 'motion_addict', name: 'Motion Addict', description: '100 активных часов в After Effects', target: 360000, appId: 'adobe_after_effects', icon: 'film' },
  { id: 'night_owl', name: 'Night Owl', description: '10 сессий с активной работой с 00:00 до 05:00', target: null, appId: null, icon: 'moon' },
  { id: 'master_editor', name: 'Master Editor', description: '500 активных часов в Premiere Pro', target: 1800000, appId: 'adobe_premiere', icon: 'scissors' },
  { id: 'thousand_hours', name: '1000 Hours', description: '1000 активных часов в сумме', target: 3600000, appId: null, icon: 'clock' },
  { id: 'multi_tool', name: 'Multi-Tool', description: 'Активная работа в 10 программах', target: 10, appId: null, icon: 'layers' },
  { id: 'dedicated_artist', name: 'Dedicated Artist', description: '30 дней активной работы', target: 30, appId: null, icon: 'calendar' },
];

export function achievementById(id: string): AchievementEntry | undefined {
  return achievementCatalog.find((entry) => entry.id === id);
}

/** Percent, not rounded and not clamped; null for an achievement without a target. */
export function achievementProgress(
  entry: AchievementEntry,
  report: Pick<UsageReport, 'totals' | 'daily' | 'achievements'>,
): number | null {
  if (entry.target === null) return null;
  if (report.achievements.some((earned) => earned.id === entry.id)) return 100;
  let figure: number;
  if (entry.id === 'multi_tool') {
    figure = report.totals.filter((row) => row.activeSeconds > 0).length;
  } else if (entry.id === 'dedicated_artist') {
    const perDay = new Map<string, number>();
    for (const row of report.daily) perDay.set(row.date, (perDay.get(row.date) ?? 0) + row.activeSeconds);
    figure = [...perDay.values()].filter((seconds) => seconds > 0).length;
  } else if (entry.appId !== null) {
    figure = report.totals.find((row) => row.appId === entry.appId)?.activeSeconds ?? 0;
  } else {
    figure = report.totals.reduce((sum, row) => sum + row.activeSeconds, 0);
  }
  return (figure / entry.target) * 100;
}
