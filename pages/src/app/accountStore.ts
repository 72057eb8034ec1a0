/**
 * `AccountStore`: the main page's mirror of the link to the site account, and the
 * schedule of `AccountPoller` that keeps it current. A generation number orders the
 * refreshes: each takes the next one, sign-out raises it, and a refresh that is no longer
 * the latest changes nothing after its first call. Single-threaded page code; no locks.
 */
import { errorText, invoke } from '../bridge/bridge';
import { ask, DecodeFailure, isRecord, number, oneOf, record, tagged, text, type Decoder } from '../bridge/decode';
import { StateStore } from './stateStore';

export interface ConnectCode {
  code: string;
  expiresIn: number;
}

export interface Badge {
  key: string;
  title: string;
  tier: string;
  icon: string;
}

export interface Background {
  image: string | null;
  video: string | null;
  blur: number;
  dim: number;
}

export interface SiteProfile {
  username: string;
  avatar: string | null;
  avatarVideo: string | null;
  banner: string | null;
  bannerVideo: string | null;
  bannerFocalY: number;
  bio: string | null;
  prefix: string | null;
  squadTag: string | null;
  pro: boolean;
  verifiedSeller: boolean;
  accent: string | null;
  accent2: string | null;
  nameColor: string | null;
  nameEffect: string | null;
  avatarFrame: string | null;
  reducedMotion: boolean;
  badges: Badge[];
  background: Background | null;
  profileBackground: Background | null;
}

export type Connection = 'checking' | 'unavailable' | 'signedOut' | 'linked';

export interface AccountState {
  connection: Connection;
  username: string | null;
  profile: SiteProfile | null;
  code: ConnectCode | null;
  refreshing: boolean;
  busy: 'connect' | 'signOut' | null;
  error: string;
}

type AccountConnection = { status: 'signedOut' } | { status: 'pending'; code: ConnectCode } | { status: 'linked'; username: string };
type AccountStatus =
  | { status: 'superseded' }
  | { status: 'signedOut' }
  | { status: 'pending' }
  | { status: 'linked'; profile: SiteProfile };

const readConnectCode = record<ConnectCode>({ code: text, expiresIn: number });

/**
 * The site's profile is the site's to fill: it must be a record with a user name, and every
 * other field is judged where it is drawn (media, colours, looks and texts each have their
 * own rule), so one odd field hides only itself, never the profile.
 */
const readSiteProfile: Decoder<SiteProfile> = (value, where = 'profile') => {
  if (!isRecord(value)) throw new DecodeFailure(where);
  text(value.username, `${where}.username`);
  return value as unknown as SiteProfile;
};

const readAccountConnection = tagged<AccountConnection>('status', {
  signedOut: record({ status: oneOf('signedOut') }),
  pending: record({ status: oneOf('pending'), code: readConnectCode }),
  linked: record({ status: oneOf('linked'), username: text }),
});

const readAccountStatus = tagged<AccountStatus>('status', {
  superseded: record({ status: oneOf('superseded') }),
  signedOut: record({ status: oneOf('signedOut') }),
  pending: record({ status: oneOf('pending') }),
  linked: record({ status: oneOf('linked'), profile: readSiteProfile }),
});

const kInitialAccount: AccountState = {
  connection: 'checking',
  username: null,
  profile: null,
  code: null,
  refreshing: false,
  busy: null,
  error: '',
};

export class AccountStore extends StateStore<AccountState> {
  #generation = 0;

  constructor() {
    super(kInitialAccount);
  }

  async refresh(): Promise<void> {
    const { busy, refreshing, connection, code } = this.getState();
    if (busy !== null || refreshing || (connection === 'signedOut' && code === null)) return;
    const generation = ++this.#generation;
    const current = () => generation === this.#generation;
    this.set({ refreshing: true });
    try {
      if (connection === 'checking' || connection === 'unavailable') {
        const answer = await ask('account_connection', {}, readAccountConnection);
        if (!current()) return;
        if (answer.status === 'pending') this.set({ connection: 'signedOut', code: answer.code, error: '' });
        else if (answer.status === 'linked') this.set({ connection: 'linked', username: answer.username, error: '' });
        else {
          this.set({ connection: 'signedOut', error: '' });
          return;
        }
      }
      const status = await ask('account_status', {}, readAccountStatus);
      if (!current()) return;
      if (status.status === 'linked') {
        this.set({ connection: 'linked', username: status.profile.username, profile: status.profile, code: null, error: '' });
      } else if (status.status === 'signedOut') {
        const hadCode = this.getState().code !== null;
        this.set({
          connection: 'signedOut',
          username: null,
          profile: null,
          code: null,
          error: hadCode ? 'Код больше недействителен. Получите новый код.' : 'Подключение завершилось. Войдите снова.',
        });
      } else if (status.status === 'pending') {
        this.set({ error: '' });
      }
    } catch (error) {
      if (!current()) return;
      this.set({ connection: this.getState().connection === 'checking' ? 'unavailable' : this.getState().connection, error: errorText(error) });
    } finally {
      if (current()) this.set({ refreshing: false });
    }
  }

  async connect(): Promise<void> {
    const { connection, busy, code } = this.getState();
    if (connection !== 'signedOut' || busy !== null || code !== null) return;
    this.set({ busy: 'connect', error: '' });
    try {
      const answer = await ask('account_begin', {}, readConnectCode);
      this.set({ code: answer });
      await this.openBrowser(false);
    } catch (error) {
      this.set({ error: errorText(error) });
    } finally {
      this.set({ busy: null });
    }
  }

  async signOut(): Promise<void> {
    const { connection, busy, code } = this.getState();
    if (busy !== null || (connection !== 'linked' && code === null)) return;
    this.#generation += 1;
    this.set({ busy: 'signOut', refreshing: false, error: '' });
    try {
      await invoke('account_sign_out');
      this.set({ connection: 'signedOut', username: null, code: null, profile: null });
    } catch (error) {
      this.set({ error: errorText(error) });
    } finally {
      this.set({ busy: null });
    }
  }

  async openBrowser(profile: boolean): Promise<void> {
    try {
      await invoke('account_open_browser', { profile });
    } catch (error) {
      this.set({ error: errorText(error) });
    }
  }
}

export const kPollEveryMs = 300_000;
export const kMinSpacingMs = 30_000;
export const kErrorSpacingMs = 3_000;
export const kPendingEveryMs = 3_000;

/** Whether a visibility, focus or 300 s wake-up may refresh now. */
export function mayRefresh(now: number, last: number, hasError: boolean): boolean {
  return now - last >= (hasError ? kErrorSpacingMs : kMinSpacingMs);
}

/** The retry delays while the account cannot be read: 3 s doubling up to 60 s. */
export function nextRetryDelay(previous: number | null): number {
  return previous === null ? 3_000 : Math.min(60_000, previous * 2);
}

/** Whether the state calls for the retry timer. */
export function needsRetry(state: AccountState): boolean {
  return state.connection === 'unavailable' || (state.connection === 'linked' && state.profile === null);
}
