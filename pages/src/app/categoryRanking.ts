/**
 * The category ranking shared by the home and statistics pages: active seconds summed
 * per catalog category, empty categories dropped, largest first (equal sums keep the
 * catalog's order). Time under an id the catalog does not list is shown nowhere. Pure.
 */
import type { Category } from './records';

export interface CategoryEntry {
  id: string;
  name: string;
  color: string;
  seconds: number;
}

export interface CategorizedTime {
  categoryId: string;
  activeSeconds: number;
}

export function categoryRanking(rows: readonly CategorizedTime[], categories: readonly Category[]): CategoryEntry[] {
  const sums = new Map<string, number>();
  for (const row of rows) sums.set(row.categoryId, (sums.get(row.categoryId) ?? 0) + row.activeSeconds);
  return categories
    .map((category) => ({ id: category.id, name: category.name, color: category.color, seconds: sums.get(category.id) ?? 0 }))
    .filter((entry) => entry.seconds > 0)
    .sort((a, b) => b.seconds - a.seconds);
}
