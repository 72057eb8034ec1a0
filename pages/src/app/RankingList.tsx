/**
 * A ranking as the home and statistics pages draw it: per entry the category icon and a
 * name, the duration, and a bar filled to the entry's share. Stateless.
 */
import { formatDuration } from '../components/formats';
import { CategoryIcon, ProgressBar } from '../components/widgets';

export interface RankingRow {
  key: string;
  categoryId: string;
  name: string;
  seconds: number;
  /** Percent of the whole; the bar clamps it. */
  percent: number;
  colour?: string;
}

export function share(part: number, whole: number): number {
  return whole > 0 ? (part / whole) * 100 : 0;
}

export function RankingList({ rows }: { rows: readonly RankingRow[] }) {
  return (
    <ul className="ranking">
      {rows.map((row) => (
        <li key={row.key}>
          <div className="ranking-line">
            <span className="with-icon cut">
              <CategoryIcon categoryId={row.categoryId} /> {row.name}
            </span>
            <strong>{formatDuration(row.seconds)}</strong>
          </div>
          <ProgressBar percent={row.percent} colour={row.colour} label={row.name} />
        </li>
      ))}
    </ul>
  );
}
