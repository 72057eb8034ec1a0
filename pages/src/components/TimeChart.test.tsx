import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { TimeChart } from './TimeChart';

afterEach(cleanup);
const today = new Date(2026, 2, 5, 14, 7);

describe('TimeChart', () => {
  it('labels the chart, says when there is no data and draws no animation', () => {
    const { container } = render(<TimeChart rows={[]} today={today} />);
    expect(screen.getByRole('img', { name: 'График открытого и активного времени' })).toBeTruthy();
    expect(screen.getByText('Пока нет данных за этот период')).toBeTruthy();
    expect(screen.getByText('0,5 ч')).toBeTruthy();
    expect(container.querySelector('animate, animateTransform, [class*="anim"]')).toBeNull();
  });

  it('shows a bucket\u2019s open and active time as durations under the pointer', () => {
    const { container } = render(
      <TimeChart rows={[{ date: '2026-03-05', totalSeconds: 5400, activeSeconds: 3000 }]} today={today} />,
    );
    expect(screen.queryByText('Пока нет данных за этот период')).toBeNull();
    expect(['0', '1 ч', '2 ч'].every((label) => screen.getAllByText(label).length > 0)).toBe(true);
    const buckets = container.querySelectorAll('svg > g:not(:nth-child(-n+3))');
    fireEvent.mouseEnter(buckets[buckets.length - 1]);
    expect(screen.getByRole('status').textContent).toBe('чтОткрыто: 1 ч 30 минАктивно: 50 мин');
  });
});
