/**
 * The service's web site as the pages know it: its origin and the hosts profile images
 * and videos may come from. The program names them once, in src/shell/security_policy.h
 * (which takes the origin from src/config/app_config.h); site.test.ts holds these equal
 * to those, so the pages' media rule and the content security policy cannot drift.
 */
export const SITE = 'https://cutloom.com';
export const SITE_WWW = 'https://www.cutloom.com';
export const SITE_CONTENT = 'https://media.cutloom.com';
export const AVATAR_IMAGES = 'https://www.gravatar.com';

/** Hosts of profile images. */
export const imageHosts = [SITE, SITE_WWW, SITE_CONTENT, AVATAR_IMAGES] as const;
/** Hosts of profile videos: the site's own three, never the avatar service. */
export const mediaHosts = [SITE, SITE_WWW, SITE_CONTENT] as const;
