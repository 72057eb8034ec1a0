/**
 * The rules that keep site profile data out of the page's code paths: media addresses
 * only over https from the four allowed hosts, colours only as "#rrggbb", and the numeric
 * look values clamped before they reach a style. Called by the profile card, the sidebar
 * entry and the frame's wallpaper. Pure.
 */
import { imageHosts, SITE } from '../components/site';

const kAllowedHosts = new Set(imageHosts.map((origin) => new URL(origin).host));

/** An absolute https address on an allowed host, or null. */
export function safeMediaUrl(text: string | null | undefined): string | null {
  if (typeof text !== 'string' || text.trim() === '') return null;
  let url: URL;
  try {
    url = new URL(text, SITE);
  } catch {
    return null;
  }
  // The URL API folds the default port (":443") away, so any port left is a foreign one.
  if (url.protocol !== 'https:' || url.port !== '' || url.username !== '' || url.password !== '') return null;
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
