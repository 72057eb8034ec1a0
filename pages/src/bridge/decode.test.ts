// The record decoders over the back end's own answers (the fixtures the C++ tests hold to
// the back end), and over those answers spoilt one field at a time.
import { describe, expect, it } from 'vitest';
import { fixture } from '../../tests/mock/fixtures';
import { readOverview, readReplacementResult, readScanResult } from '../app/records';
import { readCategory, readLauncherState, readSwitcherState, readWorksetRunResult } from '../components/records';
import { ask, DecodeFailure, decodeAnswer, kIncompleteAnswer, list, type Decoder } from './decode';
import { installMockBridge } from './mock';

// The fixture as the tests spoil it: any field, at any depth, given any value (`as never`).
interface Spoilable {
  [field: string]: Spoilable;
}

const kFixtures: [string, Decoder<unknown>][] = [
  ['overview', readOverview],
  ['categories', list(readCategory)],
  ['launcher_state', readLauncherState],
  ['switcher_state', readSwitcherState],
  ['scan_applications', readScanResult],
  ['find_replacement', readReplacementResult],
  ['run_workset', readWorksetRunResult],
];

function failure(decode: Decoder<unknown>, value: unknown): string {
  try {
    decode(value);
  } catch (error) {
    if (error instanceof DecodeFailure) return error.where;
    throw error;
  }
  return '';
}

describe('record decoders', () => {
  it.each(kFixtures)('read the back end\u2019s %s answer whole', (name, decode) => {
    const answer = fixture<unknown>(name);
    expect(decode(answer)).toStrictEqual(answer);
  });

  it.each([
    // a change to the overview fixture, the field the decoder names
    ['no live status', (o: Spoilable) => delete o.live, 'live'],
    ['a revision as text', (o: Spoilable) => (o.live.libraryRevision = '3' as never), 'live.libraryRevision'],
    ['a session without its id', (o: Spoilable) => delete o.report.recent[0].id, 'report.recent[0].id'],
    ['an unknown launch source', (o: Spoilable) => (o.report.recent[1].launchSource = 'tray' as never), 'report.recent[1].launchSource'],
    ['a null project list', (o: Spoilable) => (o.projects = null as never), 'projects'],
    ['a currency of its own', (o: Spoilable) => (o.projects[0].pricing.currency = 'GBP' as never), 'projects[0].pricing.currency'],
    ['a goal of 2.5 hours', (o: Spoilable) => (o.settings.weeklyGoalHours = 2.5 as never), 'settings.weeklyGoalHours'],
    ['an endless number', (o: Spoilable) => (o.live.currentSeconds = Infinity as never), 'live.currentSeconds'],
  ])('refuse an overview with %s, naming the field', (_name, spoil, where) => {
    const answer = fixture<Spoilable>('overview');
    spoil(answer);
    expect(failure(readOverview, answer)).toBe(where);
  });

  it('keep only the record\u2019s own fields', () => {
    const answer = { ...fixture<Record<string, unknown>>('find_replacement'), extra: '<b>x</b>' };
    expect(readReplacementResult(answer)).not.toHaveProperty('extra');
  });

  it('turn a misfit into the page\u2019s text, and a command\u2019s own error stays its own', async () => {
    expect(() => decodeAnswer(readScanResult, { candidates: 'none', limited: false })).toThrow(kIncompleteAnswer);
    expect(() => decodeAnswer(readScanResult, null, 'Не удалось найти программы.')).toThrow('Не удалось найти программы.');
    const bridge = installMockBridge({
      find_replacement: () => ({ paths: [1], limited: false }),
      scan_applications: () => {
        throw 'Папка недоступна.';
      },
    });
    await expect(ask('find_replacement', { id: 'x' }, readReplacementResult)).rejects.toBe(kIncompleteAnswer);
    await expect(ask('scan_applications', {}, readScanResult)).rejects.toBe('Папка недоступна.');
    bridge.uninstall();
  });
});
