import { expect, it } from 'vitest';
import { categoryRanking } from './categoryRanking';

const kCategories = [
  { id: 'motion', name: 'Монтаж и моушн', color: '#ff6269' },
  { id: '3d', name: '3D и моделирование', color: '#ffab69' },
  { id: 'audio', name: 'Звук', color: '#f2cd72' },
  { id: 'other', name: 'Другое', color: '#9ba6bc' },
];

it('sums per catalog category, drops empty and unknown ones, largest first', () => {
  const rows = [
    { categoryId: 'audio', activeSeconds: 60 },
    { categoryId: 'motion', activeSeconds: 30 },
    { categoryId: 'motion', activeSeconds: 30 },
    { categoryId: 'nonexistent', activeSeconds: 9999 },
    { categoryId: '3d', activeSeconds: 0 },
    { categoryId: 'other', activeSeconds: 10 },
  ];
  // Equal sums keep the catalog order: motion before audio.
  expect(categoryRanking(rows, kCategories).map((e) => [e.id, e.seconds])).toEqual([
    ['motion', 60],
    ['audio', 60],
    ['other', 10],
  ]);
  expect(categoryRanking(rows, [])).toEqual([]);
});
