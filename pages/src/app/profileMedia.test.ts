// The profile's media, colour and look rules as tables, hostile values included.
import { describe, expect, it } from 'vitest';
import { backdropLook, bannerPosition, profileColours, safeMediaUrl } from './profileMedia';

describe('safeMediaUrl', () => {
  it.each([
    ['https://media.cutloom.com/a/b.webp', 'https://media.cutloom.com/a/b.webp'],
    ['/avatars/1.png', 'https://cutloom.com/avatars/1.png'],
    ['https://cutloom.com:443/x.png', 'https://cutloom.com/x.png'],
    ['https://www.gravatar.com/avatar/abc', 'https://www.gravatar.com/avatar/abc'],
    ['https://cutloom.com:8443/x.png', null],
    ['http://cutloom.com/x.png', null],
    ['https://evil.example/x.png', null],
    ['https://cutloom.com.evil.example/x.png', null],
    ['https://user:pass@cutloom.com/x.png', null],
    ['//evil.example/x.png', null],
    ['javascript:alert(1)', null],
    ['data:image/png;base64,AAAA', null],
    ['', null],
    [null, null],
  ])('%j gives %j', (text, expected) => {
    expect(safeMediaUrl(text)).toBe(expected);
  });
});

describe('profile looks', () => {
  it.each([
    [{ accent: '#A1b2C3', accent2: 'red', nameColor: '#fff' }, { accent: '#A1b2C3', accent2: '#ff8a3d', nameColor: '#f3eff1' }],
    [{ accent: 'url(x)', accent2: '#123456; background: red', nameColor: 12 }, { accent: '#ff5058', accent2: '#ff8a3d', nameColor: '#f3eff1' }],
    [null, { accent: '#ff5058', accent2: '#ff8a3d', nameColor: '#f3eff1' }],
  ])('colours of %j', (profile, expected) => {
    expect(profileColours(profile)).toStrictEqual(expected);
  });

  it.each([
    [1e9, 100],
    [-5, 0],
    [42, 42],
    [Number.NaN, 0],
    ['50', 0],
  ])('banner focal %j is %d', (value, expected) => {
    expect(bannerPosition(value)).toBe(expected);
  });

  it.each([
    [{ blur: -5, dim: 10 }, false, { blur: 0, dim: 35 }],
    [{ blur: -5, dim: 10 }, true, { blur: 12, dim: 45 }],
    [{ blur: 1e9, dim: 1e9 }, false, { blur: 40, dim: 100 }],
    [{ blur: 20, dim: 60 }, true, { blur: 20, dim: 60 }],
    [{}, false, { blur: 0, dim: 35 }],
  ])('backdrop %j (wallpaper %s)', (background, wallpaper, expected) => {
    expect(backdropLook(background, wallpaper)).toStrictEqual(expected);
  });
});
