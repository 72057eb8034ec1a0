// The profile's media, colour and look rules as tables, hostile values included.
import { describe, expect, it } from 'vitest';
import {
  backdropLook,
  badgeGlyph,
  badgeTier,
  bannerPosition,
  chooseMedia,
  frameLook,
  nameLook,
  profileColours,
  safeMediaUrl,
} from './profileMedia';

describe('safeMediaUrl', () => {
  it.each([
    ['https://media.cutloom.com/a/b.webp', 'https://media.cutloom.com/a/b.webp'],
    ['/avatars/1.png', 'https://cutloom.com/avatars/1.png'],
    ['https://www.gravatar.com/avatar/abc', 'https://www.gravatar.com/avatar/abc'],
    ['https://cutloom.com:8443/x.png', null],
    // The default port is a port given all the same, however the address is spelt.
    ['https://cutloom.com:443/x.png', null],
    ['HTTPS://CUTLOOM.COM:443/x.png', null],
    ['https:cutloom.com:443/x.png', null],
    ['https:\\\\cutloom.com:443\\x.png', null],
    ['//cutloom.com:443/x.png', null],
    [' \thttps://cutloom.com:\n443/x.png', null],
    ['https://cutloom.com:/x.png', null],
    ['https://cutloom.com/a:b.png', 'https://cutloom.com/a:b.png'],
    ['/avatars/a:b.png?t=1:2', 'https://cutloom.com/avatars/a:b.png?t=1:2'],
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

describe('site values through fixed tables', () => {
  it.each([
    ['legendary', 'legendary'],
    ['rare', 'rare'],
    ['epic', 'epic'],
    ['common', 'plain'],
    ['gold', 'plain'],
    ['x" onclick="', 'plain'],
    [null, 'plain'],
  ])('tier %j draws as %s', (tier, expected) => {
    expect(badgeTier(tier)).toBe(expected);
  });

  it.each([
    ['zap', 'zap'],
    ['handshake', 'handshake'],
    ['bomb', 'trophy'],
    ['Zap', 'trophy'],
    ['__proto__', 'trophy'],
    [null, 'trophy'],
  ])('badge glyph %j is %s', (icon, expected) => {
    expect(badgeGlyph(icon)).toBe(expected);
  });

  // Colour words fall back before they reach a gradient or a shadow.
  const hostile = profileColours({ accent: 'red', accent2: 'blue', nameColor: 'white' });
  const own = profileColours({ accent: '#112233', accent2: '#445566', nameColor: '#778899' });

  it.each([
    ['gradient', hostile, { fill: true, color: '#f3eff1', backgroundImage: 'linear-gradient(100deg, #ffffff, #ff5058, #ff8a3d)' }],
    ['gradient', own, { fill: true, color: '#778899', backgroundImage: 'linear-gradient(100deg, #ffffff, #112233, #445566)' }],
    ['chrome', own, { fill: true, color: '#778899', backgroundImage: 'linear-gradient(173deg, #ffffff 20%, #8a94b0 55%, #eceef7 78%)' }],
    ['glow', hostile, { fill: false, color: '#f3eff1', textShadow: '0 0 13px #ff5058' }],
    ['glow; color: red', own, { fill: false, color: '#778899' }],
    [null, own, { fill: false, color: '#778899' }],
  ])('name effect %j', (effect, colours, expected) => {
    expect(nameLook(effect, colours)).toStrictEqual(expected);
  });

  it.each([
    ['ring', { border: '#112233', gradient: null, glow: null, corner: null }],
    ['pro', { border: null, gradient: 'linear-gradient(140deg, #112233, #445566)', glow: null, corner: 'star' }],
    ['pulse', { border: '#112233', gradient: null, glow: '0 0 10px #112233', corner: null }],
    ['fire', { border: '#fb923c', gradient: null, glow: null, corner: 'flame' }],
    ['gold_laurel', { border: '#facc65', gradient: null, glow: null, corner: 'trophy' }],
    ['crown', { border: '#facc65', gradient: null, glow: null, corner: 'crown' }],
    ['gold', { border: null, gradient: null, glow: null, corner: null }],
    [null, { border: null, gradient: null, glow: null, corner: null }],
  ])('avatar frame %j', (frame, expected) => {
    expect(frameLook(frame, own)).toStrictEqual(expected);
  });
});

describe('chooseMedia', () => {
  const image = 'https://media.cutloom.com/a.webp';
  const video = 'https://media.cutloom.com/a.webm';
  const free = { failed: new Set<string>(), visible: true, reducedMotion: false };
  it.each([
    ['plays the video', image, video, free, { video, image }],
    ['shows the image once the video failed', image, video, { ...free, failed: new Set([video]) }, { video: null, image }],
    ['stills a hidden page', image, video, { ...free, visible: false }, { video: null, image }],
    ['stills reduced motion', image, video, { ...free, reducedMotion: true }, { video: null, image }],
    ['refuses an http video', image, 'http://media.cutloom.com/a.webm', free, { video: null, image }],
    ['refuses a foreign port', 'https://media.cutloom.com:8443/a.webp', video, free, { video, image: null }],
    ['refuses foreign hosts', 'https://evil.example/a.webp', 'https://evil.example/a.webm', free, { video: null, image: null }],
    ['has nothing without media', null, null, free, { video: null, image: null }],
  ])('%s', (_name, still, moving, conditions, expected) => {
    expect(chooseMedia(still, moving, conditions)).toStrictEqual(expected);
  });
});
