import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { AppCover } from './widgets';

afterEach(cleanup);

it('shows the category icon in place of an icon or cover that does not decode', () => {
  const app = { name: 'Blender', categoryId: '3d', icon: 'data:image/png;base64,AAAA', cover: 'data:image/webp;base64,AAAA' };
  const { container } = render(<AppCover app={app} />);
  expect(container.querySelectorAll('img')).toHaveLength(2);
  for (const image of container.querySelectorAll('img')) fireEvent.error(image);
  expect(container.querySelectorAll('img')).toHaveLength(0);
  expect(container.querySelectorAll('.category-icon')).toHaveLength(2);
});
