// The projects page's amounts and periods as tables. Dates are read in Europe/Berlin.
import { describe, expect, it } from 'vitest';
import { hoursText, minorText, parseMinorAmount, reportPeriod } from './projects';

const refused = { ok: false, error: 'Укажите положительное значение в поле «Ставка за час».' };

describe('parseMinorAmount', () => {
  it.each<[string, number, unknown]>([
    ['12,5', 100, { ok: true, value: 1250 }],
    [' 1500.05 ', 100, { ok: true, value: 150005 }],
    ['', 100, { ok: true, value: null }],
    ['   ', 100, { ok: true, value: null }],
    ['1,5', 60, { ok: true, value: 90 }],
    ['0.01', 60, { ok: true, value: 1 }],
    ['0.01', 100, { ok: true, value: 1 }],
    ['12.345', 100, refused],
    ['-5', 100, refused],
    ['0', 100, refused],
    ['0,00', 100, refused],
    ['1e3', 100, refused],
    ['1,5,0', 100, refused],
    ['.5', 100, refused],
    ['99999999999999999', 100, refused],
  ])('%j × %i', (text, factor, expected) => {
    expect(parseMinorAmount(text, factor, 'Ставка за час')).toStrictEqual(expected);
  });

  it('reads back every hour limit it shows, 1 to 100,000 minutes', () => {
    const changed: number[] = [];
    for (let minutes = 1; minutes <= 100_000; minutes += 1) {
      const back = parseMinorAmount(hoursText(minutes), 60, 'Лимит часов');
      if (!back.ok || back.value !== minutes) changed.push(minutes);
    }
    expect(changed).toStrictEqual([]);
  });

  it.each([
    [150000, '1500'],
    [150050, '1500.5'],
    [150005, '1500.05'],
    [1, '0.01'],
    [null, ''],
  ])('minorText(%j) is %j', (minor, text) => {
    expect(minorText(minor)).toBe(text);
  });

  it.each([
    [90, '1.5'],
    [100, '1.67'],
    [60, '1'],
    [null, ''],
  ])('hoursText(%j) is %j', (minutes, text) => {
    expect(hoursText(minutes)).toBe(text);
  });
});

describe('reportPeriod', () => {
  it.each([
    ['2026-10-19', '2026-10-25', true, 7 * 86400 + 3600],
    ['2026-10-25', '2026-10-25', true, 25 * 3600],
    ['2026-10-25', '2026-10-24', false, 0],
    ['', '2026-10-24', false, 0],
  ])('%j to %j', (fromDay, toDay, valid, length) => {
    const period = reportPeriod(fromDay, toDay);
    expect(period.valid).toBe(valid);
    if (valid) expect(period.to - period.from).toBe(length);
  });
});
