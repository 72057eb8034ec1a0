/**
 * The rules that keep site profile data out of the page's code paths: media addresses
 * only over https from the four allowed hosts, colours only as "#rrggbb", and the numeric
 * look values clamped before they reach a style. Called by the profile card, the sidebar
 * entry and the frame's wallpaper. Pure.
 */
import { imageHosts, SITE } from '../components/site';

const kAllowedHosts = new Set(imageHosts.map((origin) => new URL(origin).host));

/** An absolute https address on an allowed host, or null. */
/**
 * Whether the address text gives a port, read as the URL parser reads it: tabs and line
 * breaks dropped, outer controls and spaces trimmed, any run of slashes or backslashes
 * after "https:" (or two or more without a scheme) opening the authority.
 */
function namesPort(text: string): boolean {
  const outer = (code: number) => code <= 0x20;
  let clean = text.replace(/[\t\n\r]/g, '');
  while (clean !== '' && outer(clean.charCodeAt(0))) clean = clean.slice(1);
  const authority = /^https:[\\/]*([^\\/?#]*)/i.exec(clean) ?? /^[\\/]{2,}([^\\/?#]*)/.exec(clean);
  if (authority === null) return false;
  const host = authority[1]!;
  return host.slice(host.lastIndexOf('@') + 1).includes(':');
}

export function safeMediaUrl(text: unknown): string | null {
  if (typeof text !== 'string' || text.trim() === '') return null;
  let url: URL;
  try {
    url = new URL(text, SITE);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.port !== '' || url.username !== '' || url.password !== '') return null;
  // The URL API folds the default port (":443") away: a port is looked for in the text.
  if (namesPort(text)) return null;
  return kAllowedHosts.has(url.host) ? url.href : null;
}

const kColour = /^#[0-9a-f]{6}$/i;

export function safeColour(value: unknown, fallback: string): string {
  return typeof value === 'string' && kColour.test(value) ? value : fallback;
}

export interface ProfileColours {
  accent: string;
  accent2: string;
  nameColor: string;
}

export function profileColours(profile: { accent?: unknown; accent2?: unknown; nameColor?: unknown } | null): ProfileColours {
  return {
    accent: safeColour(profile?.accent, '#ff5058'),
    accent2: safeColour(profile?.accent2, '#ff8a3d'),
    nameColor: safeColour(profile?.nameColor, '#f3eff1'),
  };
}

function finite(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** The banner's vertical position in percent, 0 to 100. */
export function bannerPosition(focalY: unknown): number {
  return Math.max(0, Math.min(100, finite(focalY)));
}

/** A backdrop's blur in pixels and its scrim's opacity in percent. */
export function backdropLook(background: { blur?: unknown; dim?: unknown }, wallpaper: boolean): { blur: number; dim: number } {
  return {
    blur: Math.max(wallpaper ? 12 : 0, Math.min(40, finite(background.blur))),
    dim: Math.max(wallpaper ? 45 : 35, Math.min(100, finite(background.dim))),
  };
}

/** Badge tiers with a look of their own; any other value draws as the plain badge. */
export type BadgeTier = 'legendary' | 'rare' | 'epic' | 'plain';

export function badgeTier(tier: unknown): BadgeTier {
  return tier === 'legendary' || tier === 'rare' || tier === 'epic' ? tier : 'plain';
}

/** Badge glyph keys the site may name; anything else shows the trophy. */
export const kBadgeGlyphs = [
  'award',
  'briefcase',
  'crown',
  'flame',
  'folder',
  'gem',
  'handshake',
  'hourglass',
  'play',
  'shield',
  'sparkles',
  'star',
  'tag',
  'trophy',
  'zap',
] as const;
export type BadgeGlyph = (typeof kBadgeGlyphs)[number];

export function badgeGlyph(icon: unknown): BadgeGlyph {
  return kBadgeGlyphs.find((key) => key === icon) ?? 'trophy';
}

/**
 * Style values of the name line. Only the checked colours and fixed gradients reach
 * them; a gradient effect fills the letters (the `name-fill` class clips it to the text).
 */
export interface NameLook {
  fill: boolean;
  color: string;
  backgroundImage?: string;
  textShadow?: string;
}

export function nameLook(effect: unknown, colours: ProfileColours): NameLook {
  const fill = (backgroundImage: string): NameLook => ({ fill: true, color: colours.nameColor, backgroundImage });
  switch (effect) {
    case 'gradient':
      return fill(`linear-gradient(100deg, #ffffff, ${colours.accent}, ${colours.accent2})`);
    case 'gold':
      return fill('linear-gradient(100deg, #fff8df, #facc65, #ffae67)');
    case 'chrome':
      return fill('linear-gradient(173deg, #ffffff 20%, #8a94b0 55%, #eceef7 78%)');
    case 'rainbow':
      return fill('linear-gradient(100deg, #ffd1d6, #a4eff7, #ebc9ff)');
    case 'glow':
      return { fill: false, color: colours.nameColor, textShadow: `0 0 13px ${colours.accent}` };
    default:
      return { fill: false, color: colours.nameColor };
  }
}

/** The avatar frame: its border look and, on the full avatar, the glyph of its corner badge. */
export interface FrameLook {
  border: string | null;
  gradient: string | null;
  glow: string | null;
  corner: 'crown' | 'trophy' | 'flame' | 'star' | null;
}

export function frameLook(frame: unknown, colours: ProfileColours): FrameLook {
  const look = (border: string | null, extra: Partial<FrameLook> = {}): FrameLook => ({
    border,
    gradient: null,
    glow: null,
    corner: null,
    ...extra,
  });
  const gradient = `linear-gradient(140deg, ${colours.accent}, ${colours.accent2})`;
  switch (frame) {
    case 'ring':
      return look(colours.accent);
    case 'gradient':
    case 'glitch':
      return look(null, { gradient });
    case 'pro':
      return look(null, { gradient, corner: 'star' });
    case 'neon':
    case 'pulse':
      return look(colours.accent, { glow: `0 0 10px ${colours.accent}` });
    case 'fire':
      return look('#fb923c', { corner: 'flame' });
    case 'gold_laurel':
      return look('#facc65', { corner: 'trophy' });
    case 'crown':
      return look('#facc65', { corner: 'crown' });
    default:
      return look(null);
  }
}

/** What one media place shows: the video while it may play, else the image; either may be absent. */
export interface MediaChoice {
  video: string | null;
  image: string | null;
}

export interface MediaConditions {
  /** Videos whose load failed before; they are not tried again. */
  failed: ReadonlySet<string>;
  visible: boolean;
  /** The system's or the profile's wish for reduced motion. */
  reducedMotion: boolean;
}

export function chooseMedia(image: unknown, video: unknown, conditions: MediaConditions): MediaChoice {
  const still = safeMediaUrl(image);
  const moving = safeMediaUrl(video);
  const plays = moving !== null && !conditions.failed.has(moving) && conditions.visible && !conditions.reducedMotion;
  return { video: plays ? moving : null, image: still };
}
