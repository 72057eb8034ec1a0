import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { AVATAR_IMAGES, SITE, SITE_CONTENT, SITE_WWW } from './site';

const source = (path: string) => readFileSync(resolve(import.meta.dirname, '../../..', path), 'utf8');
const constant = (text: string, name: string) => new RegExp(`${name} = "([^"]+)"`).exec(text)?.[1];

describe('the site as the pages know it', () => {
  it('is the origin and the hosts of the program\u2019s one place', () => {
    const policy = source('src/shell/security_policy.h');
    expect(SITE).toBe(constant(source('src/config/app_config.h'), 'kSite'));
    expect(policy).toContain('kSiteOrigin = config::kSite;');
    expect(SITE_WWW).toBe(constant(policy, 'kSiteWwwOrigin'));
    expect(SITE_CONTENT).toBe(constant(policy, 'kSiteContentOrigin'));
    expect(AVATAR_IMAGES).toBe(constant(policy, 'kAvatarImageOrigin'));
  });
});
