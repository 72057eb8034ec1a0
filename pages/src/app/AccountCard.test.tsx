// The account card over a linked profile: the site's real answer drawn in full, then
// hostile values that must stay text or fall back to the fixed looks.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { fixture } from '../../tests/mock/fixtures';
import { installMockBridge, type MockBridge } from '../bridge/mock';
import { AccountCard } from './AccountCard';
import { AccountProvider } from './AccountPoller';
import { AccountStore, type SiteProfile } from './accountStore';

let bridge: MockBridge | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

function linkedProfile(): SiteProfile {
  return fixture<{ profile: SiteProfile }>('account_status_linked').profile;
}

async function renderCard(profile: SiteProfile) {
  bridge = installMockBridge({
    account_connection: () => ({ status: 'linked', username: profile.username }),
    account_status: () => ({ status: 'linked', profile }),
  });
  const store = new AccountStore();
  await act(() => store.refresh());
  const view = render(
    <AccountProvider store={store}>
      <AccountCard localName="Мира" specialisation={null} />
    </AccountProvider>,
  );
  return view.container.querySelector('.account-card') as HTMLElement;
}

describe('AccountCard with a linked profile', () => {
  it('draws the site answer: banner video over its image, avatar with frame, name effect, badges by tier and glyph', async () => {
    const profile = linkedProfile();
    const card = await renderCard(profile);
    const banner = card.querySelector('.card-banner video')!;
    expect([banner.getAttribute('src'), banner.getAttribute('poster')]).toStrictEqual([profile.bannerVideo, profile.banner]);
    expect(card.querySelector('.account-avatar.large video')!.getAttribute('src')).toBe(profile.avatarVideo);
    expect(card.querySelectorAll('.account-avatar.large .avatar-corner')).toHaveLength(1);
    const name = screen.getByRole('heading', { name: '@mira.cuts' });
    expect(name.className).toContain('name-fill');
    expect(name.style.backgroundImage).toBe('linear-gradient(100deg, rgb(255, 255, 255), rgb(124, 92, 255), rgb(47, 211, 197))');
    const badges = [...card.querySelectorAll('.badge')].map((badge) => [badge.textContent, badge.className, badge.querySelector('.glyph')?.getAttribute('data-glyph') ?? '']);
    expect(badges.map(([text, className]) => [text, className])).toStrictEqual([
      ['Pro', 'badge tier-legendary'],
      ['Motion', 'badge prefix'],
      ['NOVA', 'badge'],
      ['Проверенный продавец', 'badge verified'],
      ['Основатель', 'badge tier-legendary'],
      ['30 дней подряд', 'badge tier-epic'],
      ['Первая продажа', 'badge tier-rare'],
      ['Помощник', 'badge tier-plain'],
    ]);
    // A badge without an icon shows the trophy.
    expect(badges.at(-1)![2]).toContain('trophy');
    expect(card.querySelector('.bio')!.textContent).toBe(profile.bio);
    expect(card.style.getPropertyValue('--card-accent')).toBe('#7C5CFF');
  });

  it('keeps hostile values out of markup and styles', async () => {
    const profile: SiteProfile = {
      ...linkedProfile(),
      username: '<img src=x onerror=alert(1)>',
      avatar: 'https://media.cutloom.com:8443/a.png',
      avatarVideo: 'http://media.cutloom.com/a.webm',
      banner: 'https://evil.example/b.png',
      bannerVideo: null,
      profileBackground: null,
      accent: 'red',
      accent2: 'rgb(1,2,3)',
      nameColor: '#fff',
      nameEffect: 'glow',
      avatarFrame: 'neon',
      prefix: '<i>pre</i>',
      bio: '<b>жирный</b>\n'.repeat(3) + 'я'.repeat(10_000),
      badges: Array.from({ length: 100 }, (_, i) => ({ key: 'same', title: `<u>${i}</u>`, tier: 'x" onclick="', icon: 'bomb' })),
    };
    const card = await renderCard(profile);
    expect(card.querySelector('img, video, b, i, u')).toBeNull();
    const name = screen.getByRole('heading', { name: '@<img src=x onerror=alert(1)>' });
    expect([name.style.color, name.style.textShadow]).toStrictEqual(['rgb(243, 239, 241)', '0 0 13px #ff5058']);
    expect(card.style.getPropertyValue('--card-accent')).toBe('#ff5058');
    expect(card.style.getPropertyValue('--card-accent-2')).toBe('#ff8a3d');
    const chips = [...card.querySelectorAll('.badge.tier-plain')];
    expect(chips).toHaveLength(100);
    expect(chips[99].textContent).toBe('<u>99</u>');
    expect(chips.every((chip) => chip.querySelector('.glyph')!.getAttribute('data-glyph') === 'trophy')).toBe(true);
    // Line breaks are kept; the style sheet cuts the bio at three lines.
    expect(card.querySelector('.bio')!.textContent).toBe(profile.bio);
  });
});
