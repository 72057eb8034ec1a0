/**
 * The site profile's media places: `MediaView` (one image or video), `Backdrop`,
 * `ProfileAvatar` and `ProfileBanner`. Used by the account card, the sidebar's account
 * entry and the frame's wallpaper. Addresses pass `safeMediaUrl` and every style value
 * comes from the checked colours and clamped numbers of `profileMedia`; a site text never
 * reaches a style or the markup. Page code on the main thread; no locks.
 */
import { useReducer, useState, useSyncExternalStore, type CSSProperties } from 'react';
import type { Background, SiteProfile } from './accountStore';
import { AchievementsIcon, CrownIcon, FlameIcon, StarIcon, UserIcon } from './appIcons';
import {
  backdropLook,
  bannerPosition,
  chooseMedia,
  frameLook,
  safeMediaUrl,
  type FrameLook,
  type ProfileColours,
} from './profileMedia';

/**
 * Videos that failed to load in this page. A failure is remembered for the page's life,
 * so a section opened again shows the image at once instead of retrying a broken or
 * refused address.
 */
const failedVideos = new Set<string>();

function subscribeVisibility(onChange: () => void): () => void {
  document.addEventListener('visibilitychange', onChange);
  return () => document.removeEventListener('visibilitychange', onChange);
}

function usePageVisible(): boolean {
  return useSyncExternalStore(subscribeVisibility, () => document.visibilityState !== 'hidden');
}

const kReducedMotionQuery = '(prefers-reduced-motion: reduce)';

function reducedMotionQuery(): MediaQueryList | null {
  return typeof window.matchMedia === 'function' ? window.matchMedia(kReducedMotionQuery) : null;
}

function subscribeReducedMotion(onChange: () => void): () => void {
  const query = reducedMotionQuery();
  query?.addEventListener('change', onChange);
  return () => query?.removeEventListener('change', onChange);
}

function useSystemReducedMotion(): boolean {
  return useSyncExternalStore(subscribeReducedMotion, () => reducedMotionQuery()?.matches ?? false);
}

interface MediaProps {
  image: unknown;
  video: unknown;
  /** The profile's own wish for reduced motion. */
  reducedMotion: boolean;
  className: string;
  style?: CSSProperties;
}

/** The video while it may play (muted, looped, inline, the image as its poster), else the image. */
export function MediaView({ image, video, reducedMotion, className, style }: MediaProps) {
  const visible = usePageVisible();
  const systemReduced = useSystemReducedMotion();
  const [failedImage, setFailedImage] = useState<string | null>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const choice = chooseMedia(image, video, { failed: failedVideos, visible, reducedMotion: reducedMotion || systemReduced });
  if (choice.video !== null) {
    const address = choice.video;
    return (
      <video
        key={address}
        className={className}
        style={style}
        src={address}
        poster={choice.image ?? undefined}
        muted
        loop
        autoPlay
        playsInline
        aria-hidden
        onError={() => {
          failedVideos.add(address);
          redraw();
        }}
      />
    );
  }
  if (choice.image === null || choice.image === failedImage) return null;
  const address = choice.image;
  return (
    <img
      key={address}
      className={className}
      style={style}
      src={address}
      alt=""
      aria-hidden
      referrerPolicy="no-referrer"
      onError={() => setFailedImage(address)}
    />
  );
}

/** A background image or video behind a box, blurred and dimmed by the clamped values. */
export function Backdrop({ background, wallpaper, reducedMotion }: { background: Background | null; wallpaper: boolean; reducedMotion: boolean }) {
  if (background === null || (safeMediaUrl(background.image) === null && safeMediaUrl(background.video) === null)) return null;
  const { blur, dim } = backdropLook(background, wallpaper);
  // Blurred media extends past the box (the `blurred` class), so its soft edges stay outside.
  return (
    <div className={`backdrop${wallpaper ? ' wallpaper' : ''}`} aria-hidden>
      <MediaView
        className={blur > 0 ? 'backdrop-media blurred' : 'backdrop-media'}
        image={background.image}
        video={background.video}
        reducedMotion={reducedMotion}
        style={blur > 0 ? { filter: `blur(${blur}px)` } : undefined}
      />
      <div className="backdrop-scrim" style={{ opacity: dim / 100 }} />
    </div>
  );
}

const kCornerGlyphs = { crown: CrownIcon, trophy: AchievementsIcon, flame: FlameIcon, star: StarIcon } as const;

function frameStyle(look: FrameLook): CSSProperties {
  const style: CSSProperties = {};
  if (look.border !== null) style.border = `2px solid ${look.border}`;
  if (look.gradient !== null) {
    style.border = '2px solid transparent';
    style.background = `linear-gradient(#2b2226, #2b2226) padding-box, ${look.gradient} border-box`;
  }
  if (look.glow !== null) style.boxShadow = look.glow;
  return style;
}

/**
 * The avatar: a user glyph under the media. The full one (the card) may play the
 * avatar video and shows the frame's corner badge; the compact one (the sidebar) shows
 * only the image.
 */
export function ProfileAvatar({ profile, colours, full }: { profile: SiteProfile | null; colours: ProfileColours; full: boolean }) {
  const look = frameLook(profile?.avatarFrame, colours);
  const Corner = full && look.corner !== null ? kCornerGlyphs[look.corner] : null;
  return (
    <span className={`account-avatar${full ? ' large' : ''}`} style={frameStyle(look)} aria-hidden>
      <UserIcon size={full ? 36 : 17} className="avatar-glyph" />
      {profile !== null && (
        <span className="avatar-media">
          <MediaView
            className="avatar-image"
            image={profile.avatar}
            video={full ? profile.avatarVideo : null}
            reducedMotion={profile.reducedMotion === true}
          />
        </span>
      )}
      {Corner !== null && (
        <span className="avatar-corner">
          <Corner size={11} />
        </span>
      )}
    </span>
  );
}

/**
 * The card's header media: the banner when its image or video is accepted, at its focal
 * height and darkened toward the page from the left and the bottom; else the profile
 * background as a backdrop; else nothing.
 */
export function ProfileBanner({ profile }: { profile: SiteProfile }) {
  const reducedMotion = profile.reducedMotion === true;
  if (safeMediaUrl(profile.banner) === null && safeMediaUrl(profile.bannerVideo) === null) {
    return <Backdrop background={profile.profileBackground ?? null} wallpaper={false} reducedMotion={reducedMotion} />;
  }
  return (
    <div className="card-banner" aria-hidden>
      <MediaView
        className="card-banner-media"
        image={profile.banner}
        video={profile.bannerVideo}
        reducedMotion={reducedMotion}
        style={{ objectPosition: `50% ${bannerPosition(profile.bannerFocalY)}%` }}
      />
      <div className="card-banner-shade" />
    </div>
  );
}
