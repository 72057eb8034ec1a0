import { expect, it } from 'vitest';
import kSharedCases from '../../../tests/fixtures/ipc/path-keys.json';
import { displayPath, fileName, pathKey } from './paths';

it("computes the back end's key for every case of the shared table", () => {
  expect(kSharedCases.length).toBeGreaterThan(0);
  for (const { path, key } of kSharedCases) expect(pathKey(path), path).toBe(key);
});

it('shows paths without the extended-length prefix', () => {
  const cases: [string, string][] = [
    ['\\\\?\\C:\\Program Files\\Blender\\blender.exe', 'C:\\Program Files\\Blender\\blender.exe'],
    ['\\\\?\\UNC\\Server\\Share\\X.exe', '\\\\Server\\Share\\X.exe'],
    ['C:\\Tools\\A.exe', 'C:\\Tools\\A.exe'],
    ['/opt/blender/blender.exe', '/opt/blender/blender.exe'],
  ];
  for (const [path, shown] of cases) expect(displayPath(path)).toBe(shown);
});

it('takes the file name after either separator', () => {
  expect(fileName('C:\\Tools\\Foo.EXE')).toBe('Foo.EXE');
  expect(fileName('/opt/tools/bar.exe')).toBe('bar.exe');
  expect(fileName('plain.exe')).toBe('plain.exe');
});
