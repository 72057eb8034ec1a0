import { expect, it } from 'vitest';
import { applicationInput, editorFields, nameFromExecutable, type EditorFields } from './editorPayload';
import { app } from './testing';

const kStored = app('blender', {
  name: 'Blender',
  categoryId: '3d',
  executablePath: '\\\\?\\C:\\Program Files\\Blender\\blender.exe',
  args: ['--factory-startup'],
  icon: 'data:image/png;base64,AAAA',
});

it('shows the stored path without its prefix and the arguments one per line', () => {
  const fields = editorFields(kStored);
  expect(fields.path).toBe('C:\\Program Files\\Blender\\blender.exe');
  expect(fields.args).toBe('--factory-startup');
  expect(editorFields(null)).toMatchObject({ categoryId: 'other', tracking: true, path: '' });
});

it('builds the save input from the fields', () => {
  const base = editorFields(kStored);
  const cases: [Partial<EditorFields>, Record<string, unknown>][] = [
    // The untouched path goes back byte for byte, so a vanished EXE can still be renamed.
    [{ name: 'Blender 4' }, { id: 'blender', name: 'Blender 4', executablePath: kStored.executablePath }],
    [{ path: '  C:\\Program Files\\Blender\\blender.exe ' }, { executablePath: kStored.executablePath }],
    [{ path: 'D:\\Blender\\blender.exe' }, { executablePath: 'D:\\Blender\\blender.exe' }],
    [{ path: '   ' }, { executablePath: null }],
    [{ args: 'a\n\n b ' }, { args: ['a', ' b '] }],
    [{ args: 'a\r\nb\r\n' }, { args: ['a', 'b'] }],
    [{ icon: { kind: 'removed' } }, { iconPath: '' }],
    [{ cover: { kind: 'file', path: 'C:\\img\\c.webp' } }, { coverPath: 'C:\\img\\c.webp' }],
  ];
  for (const [change, expected] of cases) {
    expect(applicationInput({ ...base, ...change }, kStored), JSON.stringify(change)).toMatchObject(expected);
  }
  const untouched = applicationInput(base, kStored);
  expect(untouched).not.toHaveProperty('iconPath');
  expect(untouched).not.toHaveProperty('coverPath');
});

it('sends no id for a new entry', () => {
  const input = applicationInput({ ...editorFields(null), name: 'Tool', path: 'C:\\T\\tool.exe' }, null);
  expect(input).not.toHaveProperty('id');
  expect(input).toMatchObject({ name: 'Tool', categoryId: 'other', executablePath: 'C:\\T\\tool.exe', args: [], tracking: true });
});

it('names an entry after its executable without the extension', () => {
  expect(nameFromExecutable('C:\\Tools\\Foo.EXE')).toBe('Foo');
  expect(nameFromExecutable('/opt/x/blender.exe')).toBe('blender');
  expect(nameFromExecutable('C:\\Tools\\run.exe.bak')).toBe('run.exe.bak');
});
