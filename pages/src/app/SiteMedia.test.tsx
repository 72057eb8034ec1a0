// The profile's media places in jsdom: videos falling back to their image, stills for a
// hidden page or reduced motion, and only clamped values in the styles.
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Background, SiteProfile } from './accountStore';
import { profileColours } from './profileMedia';
import { Backdrop, MediaView, ProfileAvatar, ProfileBanner } from './SiteMedia';

afterEach(cleanup);

const kSite = 'https://media.cutloom.com';
let serial = 0;
/** A fresh pair of addresses: a failed video is remembered for the page's life. */
function media(): { image: string; video: string } {
  serial += 1;
  return { image: `${kSite}/i${serial}.webp`, video: `${kSite}/v${serial}.webm` };
}

function profile(change: Partial<SiteProfile> = {}): SiteProfile {
  return {
    username: 'mira',
    avatar: null,
    avatarVideo: null,
    banner: null,
    bannerVideo: null,
    bannerFocalY: 50,
    bio: null,
    prefix: null,
    squadTag: null,
    pro: false,
    verifiedSeller: false,
    accent: null,
    accent2: null,
    nameColor: null,
    nameEffect: null,
    avatarFrame: null,
    reducedMotion: false,
    badges: [],
    background: null,
    profileBackground: null,
    ...change,
  };
}

function setVisibility(state: 'visible' | 'hidden') {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  act(() => void document.dispatchEvent(new Event('visibilitychange')));
}

/** A system reduced-motion setting the test can flip. */
function stubReducedMotion(initial: boolean): (reduced: boolean) => void {
  let matches = initial;
  const listeners = new Set<() => void>();
  window.matchMedia = ((media: string) => ({
    media,
    get matches() {
      return matches;
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  })) as unknown as typeof window.matchMedia;
  return (reduced) => {
    matches = reduced;
    act(() => listeners.forEach((listener) => listener()));
  };
}

afterEach(() => {
  delete (window as { matchMedia?: unknown }).matchMedia;
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
});

describe('MediaView', () => {
  it('plays the video muted, looped and inline over its poster; a failed video falls back to the image for good', () => {
    const { image, video } = media();
    const view = render(<MediaView className="m" image={image} video={video} reducedMotion={false} />);
    const element = view.container.querySelector('video')!;
    expect(element.getAttribute('src')).toBe(video);
    expect(element.getAttribute('poster')).toBe(image);
    expect(element.muted && element.loop && element.autoplay && element.hasAttribute('playsinline')).toBe(true);
    expect(element.getAttribute('aria-hidden')).toBe('true');
    fireEvent.error(element);
    const still = view.container.querySelector('img')!;
    expect(still.getAttribute('src')).toBe(image);
    expect(still.getAttribute('referrerpolicy')).toBe('no-referrer');
    view.unmount();
    const again = render(<MediaView className="m" image={image} video={video} reducedMotion={false} />);
    expect(again.container.querySelector('video')).toBeNull();
    expect(again.container.querySelector('img')).not.toBeNull();
  });

  it('hides an image that fails and shows nothing for refused addresses', () => {
    const { image } = media();
    const view = render(<MediaView className="m" image={image} video={null} reducedMotion={false} />);
    fireEvent.error(view.container.querySelector('img')!);
    expect(view.container.innerHTML).toBe('');
    for (const refused of ['http://media.cutloom.com/a.webp', 'https://media.cutloom.com:8443/a.webp', 'https://evil.example/a.webp']) {
      const other = render(<MediaView className="m" image={refused} video={refused} reducedMotion={false} />);
      expect(other.container.innerHTML).toBe('');
      other.unmount();
    }
  });

  it('chooses again when the page is hidden or shown and when the system asks for reduced motion', () => {
    const { image, video } = media();
    const setReduced = stubReducedMotion(false);
    const view = render(<MediaView className="m" image={image} video={video} reducedMotion={false} />);
    const shown = () => (view.container.querySelector('video') !== null ? 'video' : view.container.querySelector('img') !== null ? 'image' : 'none');
    expect(shown()).toBe('video');
    setVisibility('hidden');
    expect(shown()).toBe('image');
    setVisibility('visible');
    expect(shown()).toBe('video');
    setReduced(true);
    expect(shown()).toBe('image');
    setReduced(false);
    expect(shown()).toBe('video');
    view.rerender(<MediaView className="m" image={image} video={video} reducedMotion />);
    expect(shown()).toBe('image');
  });
});

describe('Backdrop', () => {
  it.each([
    ['card, blur -5 and dim -5', { blur: -5, dim: -5 }, false, '', '0.35'],
    ['wallpaper, blur -5 and dim -5', { blur: -5, dim: -5 }, true, 'blur(12px)', '0.45'],
    ['card, 10⁹ each', { blur: 1e9, dim: 1e9 }, false, 'blur(40px)', '1'],
    ['wallpaper, the site values', { blur: 16, dim: 60 }, true, 'blur(16px)', '0.6'],
  ])('%s', (_name, values, wallpaper, filter, opacity) => {
    const background = { image: media().image, video: null, ...values } as Background;
    const view = render(<Backdrop background={background} wallpaper={wallpaper} reducedMotion={false} />);
    const image = view.container.querySelector('img')!;
    expect(image.style.filter).toBe(filter);
    expect(image.classList.contains('blurred')).toBe(filter !== '');
    expect((view.container.querySelector('.backdrop-scrim') as HTMLElement).style.opacity).toBe(opacity);
  });

  it('is absent without an accepted image or video', () => {
    const refused = { image: 'http://media.cutloom.com/a.webp', video: 'https://evil.example/v.webm', blur: 10, dim: 50 };
    const view = render(<Backdrop background={refused} wallpaper reducedMotion={false} />);
    expect(view.container.innerHTML).toBe('');
  });
});

describe('ProfileBanner', () => {
  it.each([
    ['a focal height of 10⁹ at the bottom', 1e9, '50% 100%'],
    ['a negative one at the top', -20, '50% 0%'],
    ['the site value', 35, '50% 35%'],
  ])('%s', (_name, focal, position) => {
    const view = render(<ProfileBanner profile={profile({ banner: media().image, bannerFocalY: focal })} />);
    expect((view.container.querySelector('.card-banner img') as HTMLElement).style.objectPosition).toBe(position);
  });

  it('gives way to the profile background when the banner is refused, and to nothing without one', () => {
    const background = { image: media().image, video: null, blur: 0, dim: 40 };
    const withBackground = render(<ProfileBanner profile={profile({ banner: 'http://media.cutloom.com/b.webp', profileBackground: background })} />);
    expect(withBackground.container.querySelector('.card-banner')).toBeNull();
    expect(withBackground.container.querySelector('.backdrop:not(.wallpaper) img')!.getAttribute('src')).toBe(background.image);
    const bare = render(<ProfileBanner profile={profile({ bannerVideo: 'https://cutloom.com:8443/b.webm' })} />);
    expect(bare.container.innerHTML).toBe('');
  });
});

describe('ProfileAvatar', () => {
  const colours = profileColours(null);

  it('keeps the user glyph under refused media', () => {
    for (const avatar of ['https://evil.example/a.png', 'https://www.gravatar.com:8443/a.png', 'http://www.gravatar.com/a.png']) {
      const view = render(<ProfileAvatar profile={profile({ avatar })} colours={colours} full />);
      expect(view.container.querySelector('img, video')).toBeNull();
      expect(view.container.querySelector('.glyph.avatar-glyph')).not.toBeNull();
      view.unmount();
    }
  });

  it('plays the video only in the full avatar; a video the policy refuses shows the image', () => {
    const avatar = 'https://www.gravatar.com/avatar/abc';
    const avatarVideo = 'https://www.gravatar.com/avatar/abc.webm';
    const compact = render(<ProfileAvatar profile={profile({ avatar, avatarVideo })} colours={colours} full={false} />);
    expect(compact.container.querySelector('video')).toBeNull();
    expect(compact.container.querySelector('img')!.getAttribute('src')).toBe(avatar);
    const full = render(<ProfileAvatar profile={profile({ avatar, avatarVideo })} colours={colours} full />);
    // Chromium and WebKitGTK fail the load under the policy's media-src.
    fireEvent.error(full.container.querySelector('video')!);
    expect(full.container.querySelector('video')).toBeNull();
    expect(full.container.querySelector('img')!.getAttribute('src')).toBe(avatar);
  });

  it.each([
    ['crown', true, '2px solid rgb(250, 204, 101)', 1],
    ['crown', false, '2px solid rgb(250, 204, 101)', 0],
    ['ring', true, '2px solid rgb(255, 80, 88)', 0],
    ['<b>', true, '', 0],
  ])('frame %s (full %s)', (avatarFrame, full, border, corners) => {
    const view = render(<ProfileAvatar profile={profile({ avatarFrame })} colours={colours} full={full} />);
    expect((view.container.firstChild as HTMLElement).style.border).toBe(border);
    expect(view.container.querySelectorAll('.avatar-corner')).toHaveLength(corners);
  });
});
