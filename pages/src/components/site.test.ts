import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { AVATAR_IMAGES, SITE, SITE_CONTENT, SITE_WWW } from './site';

const source = (path: string) => readFileSync(resolve(import.meta.dirname, '../../..', path), 'utf8');
const constant = (text: string, name: string) => new RegExp(`${name} = "([^"]+)"`).exec(text)?.[1];

describe('the site as the pages know it', () => {
  it('is the origin and the hosts of the program\u2019s one place', () => {
    const policy = source('src/shell/security_policy.h');
    // The build's default site (cmake/site.cmake); the policy derives its hosts from it.
    const site = /set\(CUTLOOM_SITE "([^"]+)"/.exec(source('cmake/site.cmake'))?.[1];
    const host = site?.replace(/^https:\/\//, '');
    expect(SITE).toBe(site);
    expect(policy).toContain('kSiteOrigin = config::kSite;');
    expect(policy).toContain('kSiteWwwOrigin = "https://www." CUTLOOM_SITE_HOST;');
    expect(policy).toContain('kSiteContentOrigin = "https://media." CUTLOOM_SITE_HOST;');
    expect(SITE_WWW).toBe(`https://www.${host}`);
    expect(SITE_CONTENT).toBe(`https://media.${host}`);
    expect(AVATAR_IMAGES).toBe(constant(policy, 'kAvatarImageOrigin'));
  });
});
