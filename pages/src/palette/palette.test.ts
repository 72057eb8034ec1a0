import { describe, expect, it } from 'vitest';
import type { SwitcherState } from '../components/records';
import { fixture } from '../../tests/mock/fixtures';
import { isComposing, moveSelection, queryTerms, worksetFailureText } from './palette';
import { switcherDisplay, switcherElementId } from './switcherItems';

describe('the palettes\u2019 shared rules', () => {
  it.each([
    [0, 3, -1, 2],
    [2, 3, 1, 0],
    [1, 3, 1, 2],
    [0, 1, 1, 0],
    [0, 0, 1, 0],
  ])('moving from %i in %i rows by %i gives %i', (current, length, delta, expected) => {
    expect(moveSelection(current, length, delta as 1 | -1)).toBe(expected);
  });

  it('splits the query at runs of white space, lower-cased by the Russian rules', () => {
    expect(queryTerms('  Ёлка \t КЛИП ')).toEqual(['ёлка', 'клип']);
    expect(queryTerms('   ')).toEqual(['']);
  });

  it('leaves Enter to an open composition', () => {
    expect(isComposing({ isComposing: true })).toBe(true);
    expect(isComposing({ keyCode: 229 })).toBe(true);
    expect(isComposing({ isComposing: false, keyCode: 13 })).toBe(false);
  });

  it('writes one line per failed application of a workset run', () => {
    expect(
      worksetFailureText({
        results: [
          { appId: 'a', name: 'Blender', status: 'failed', error: 'Укажите существующий EXE-файл.' },
          { appId: 'b', name: 'Nuke', status: 'started', error: null },
          { appId: 'c', name: 'Houdini', status: 'failed', error: null },
        ],
      }),
    ).toBe('Blender · Укажите существующий EXE-файл.\nHoudini · Не удалось запустить');
    expect(worksetFailureText({ results: [{ appId: 'b', name: 'Nuke', status: 'running', error: null }] })).toBeNull();
    expect(worksetFailureText(null)).toBeNull();
  });
});

describe('the switcher list', () => {
  const answer = fixture<SwitcherState>('switcher_state');
  const rows = (s: SwitcherState, q = '') => switcherDisplay(s, q).map((i) => [switcherElementId(i), i.detail, i.chosen]);

  it('lists open projects in the answer\u2019s order, "Без проекта", then the listed worksets', () => {
    expect(rows(answer)).toEqual([
      ['switch-project-0b7e2d4c-5f1a-4c3e-9a8d-2f6b1c0e9a11', 'Студия «Север»', false],
      ['switch-project-5c1f9e2a-7d3b-4e6f-8a0c-1b2d3e4f5a62', 'Кофейня ₽', true],
      ['switch-project-none', 'Работать без привязки', false],
      ['switch-workset-a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d', 'Клип «Ёлка»', false],
      ['switch-workset-3f2e1d0c-9b8a-4765-8432-10fedcba9876', 'DaVinci Resolve · Photoshop', false],
    ]);
  });

  it('shows only "Без проекта", chosen, without projects and worksets', () => {
    expect(rows({ projects: [], worksets: [], activeProject: null })).toEqual([['switch-project-none', 'Работать без привязки', true]]);
  });

  it.each([
    ['без', ['switch-project-none']],
    ['север', ['switch-project-0b7e2d4c-5f1a-4c3e-9a8d-2f6b1c0e9a11']],
    ['ёлка', ['switch-project-0b7e2d4c-5f1a-4c3e-9a8d-2f6b1c0e9a11', 'switch-workset-a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d']],
    ['нет такого', []],
  ])('a query %j finds %j', (query, expected) => {
    expect(rows(answer, query).map((r) => r[0])).toEqual(expected);
  });
});
