import { expect, it } from 'vitest';
import { groupCandidates, preselect } from './preselection';
import type { Candidate } from './records';
import { app } from './testing';

function candidate(appId: string, path: string): Candidate {
  return { appId, name: appId, categoryId: 'other', path };
}

const kFound = [
  candidate('ae', '\\\\?\\C:\\Adobe\\AE 2024\\AfterFX.exe'),
  candidate('ae', '\\\\?\\D:\\Adobe\\AE 2025\\AfterFX.exe'),
  candidate('blender', '\\\\?\\C:\\Blender\\blender.exe'),
];

it('groups candidates by application in result order', () => {
  const groups = groupCandidates([kFound[0], kFound[2], kFound[1]]);
  expect(groups.map((g) => [g.appId, g.candidates.map((c) => c.path)])).toEqual([
    ['ae', [kFound[0].path, kFound[1].path]],
    ['blender', [kFound[2].path]],
  ]);
});

it('preselects the first usable installation of each application', () => {
  const cases: [string, ReturnType<typeof app>[], Record<string, string>][] = [
    ['empty library', [], { ae: kFound[0].path, blender: kFound[2].path }],
    ['editor installed already', [app('ae')], { blender: kFound[2].path }],
    ['editor in the library but missing', [app('ae', { installed: false, executablePath: null })], { ae: kFound[0].path, blender: kFound[2].path }],
    // The same file in another letter case and without the prefix is still in use.
    ['path used, other case', [app('custom', { executablePath: 'c:\\adobe\\ae 2024\\afterfx.EXE' })], { ae: kFound[1].path, blender: kFound[2].path }],
    ['path used, with prefix', [app('custom', { installed: false, executablePath: '\\\\?\\C:\\BLENDER\\blender.exe' })], { ae: kFound[0].path }],
  ];
  for (const [name, library, expected] of cases) {
    expect(Object.fromEntries(preselect(kFound, library)), name).toEqual(expected);
  }
});
