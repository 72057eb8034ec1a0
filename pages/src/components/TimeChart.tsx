/**
 * `TimeChart`: bars of open and active time per day or month, drawn as SVG without
 * animation from the pure data of chartData.ts. The width follows its container.
 */
import { useEffect, useRef, useState } from 'react';
import { formatDuration } from './formats';
import { buildTimeChart, type ChartRow } from './chartData';

const kHeight = 177;
const kAxisWidth = 34;
const kTop = 8;
const kBottom = 22;
const kBarWidth = 18;
const kBarGap = 5;
const kLabelSpacing = 18;

function useWidth(initial: number) {
  const element = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(initial);
  useEffect(() => {
    const node = element.current;
    if (node === null || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver((entries) => {
      const next = Math.floor(entries[0]?.contentRect.width ?? 0);
      if (next > 0) setWidth(next);
    });
    observer.observe(node);
    return () => observer.disconnect();
  }, []);
  return [element, width] as const;
}

/** The top-rounded bar path (4 px corners), flat at the base. */
function barPath(x: number, y: number, width: number, height: number): string {
  if (height <= 0) return '';
  const r = Math.min(4, width / 2, height);
  return `M${x},${y + height}V${y + r}Q${x},${y} ${x + r},${y}H${x + width - r}Q${x + width},${y} ${x + width},${y + r}V${y + height}Z`;
}

export function TimeChart({
  rows,
  days = 7,
  monthly = false,
  today,
}: {
  rows: readonly ChartRow[];
  days?: number;
  monthly?: boolean;
  today?: Date;
}) {
  const [box, width] = useWidth(600);
  const [hover, setHover] = useState<number | null>(null);
  const chart = buildTimeChart(rows, days, monthly, today);
  const count = chart.buckets.length;
  const plotWidth = Math.max(1, width - kAxisWidth);
  const plotHeight = kHeight - kTop - kBottom;
  const slot = plotWidth / count;
  const bar = Math.max(1, Math.min(kBarWidth, (slot - kBarGap - 4) / 2));
  // Labels are thinned so that neighbours keep 18 px between them (11 px text is
  // about 6.5 px a character).
  const labelWidth = Math.max(0, ...chart.buckets.map((b) => b.label.length)) * 6.5;
  const labelStep = Math.max(1, Math.ceil((labelWidth + kLabelSpacing) / slot));
  const y = (seconds: number) => kTop + plotHeight - (seconds / chart.top) * plotHeight;
  const hovered = hover !== null ? chart.buckets[hover] : undefined;

  return (
    <div className="time-chart" ref={box} role="img" aria-label="График открытого и активного времени">
      <svg width={width} height={kHeight} viewBox={`0 0 ${width} ${kHeight}`} onMouseLeave={() => setHover(null)}>
        {chart.ticks.map((tick) => (
          <g key={tick.seconds}>
            <line className="chart-grid" x1={kAxisWidth} x2={width} y1={y(tick.seconds)} y2={y(tick.seconds)} />
            <text className="chart-axis" x={kAxisWidth - 6} y={y(tick.seconds) + 4} textAnchor="end">
              {tick.label}
            </text>
          </g>
        ))}
        {chart.buckets.map((bucket, index) => {
          const centre = kAxisWidth + slot * index + slot / 2;
          const openX = centre - kBarGap / 2 - bar;
          const activeX = centre + kBarGap / 2;
          return (
            <g key={bucket.key} onMouseEnter={() => setHover(index)}>
              {hover === index && (
                <rect className="chart-cursor" x={kAxisWidth + slot * index} y={kTop} width={slot} height={plotHeight} />
              )}
              <rect
                className="chart-hit"
                x={kAxisWidth + slot * index}
                y={kTop}
                width={slot}
                height={plotHeight}
                fill="transparent"
              />
              <path
                className="chart-bar-open"
                d={barPath(openX, y(bucket.totalSeconds), bar, y(0) - y(bucket.totalSeconds))}
              />
              <path
                className="chart-bar-active"
                d={barPath(activeX, y(bucket.activeSeconds), bar, y(0) - y(bucket.activeSeconds))}
              />
              {index % labelStep === 0 && (
                <text className="chart-axis" x={centre} y={kHeight - 6} textAnchor="middle">
                  {bucket.label}
                </text>
              )}
            </g>
          );
        })}
      </svg>
      {hovered !== undefined && (
        <div className="chart-tooltip" role="status">
          <strong>{hovered.label}</strong>
          <span>Открыто: {formatDuration(hovered.totalSeconds)}</span>
          <span>Активно: {formatDuration(hovered.activeSeconds)}</span>
        </div>
      )}
      {chart.empty && <p className="chart-empty">Пока нет данных за этот период</p>}
    </div>
  );
}
