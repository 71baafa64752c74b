// Times as the board writes and reads them: "YYYY-MM-DD HH:MM" in local time.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { ageText, displayTime, parseDisplayTime, timeWithAge } from '../../src/static/js/time.js';

describe('displayTime and parseDisplayTime', () => {
  test('a written time reads back as the same local minute', () => {
    for (const date of [new Date(2026, 0, 2, 8, 5), new Date(1999, 11, 31, 23, 59), new Date(2024, 1, 29, 0, 0)]) {
      const text = displayTime(date);
      assert.match(text, /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
      assert.equal(parseDisplayTime(text).getTime(), date.getTime(), text);
    }
    assert.equal(displayTime(new Date(2026, 0, 2, 8, 5)), '2026-01-02 08:05');
  });

  test('anything but an existing time in that form reads as null', () => {
    for (const text of [
      '2024-02-30 10:00', // no such day
      '2023-02-29 10:00',
      '2024-13-01 10:00',
      '2024-05-31 24:00',
      '2024-05-31 10:60',
      '2024-05-31T10:00',
      '2024-5-31 10:00',
      ' 2024-05-31 10:00',
      'yesterday',
      '',
      null,
      undefined,
    ]) {
      assert.equal(parseDisplayTime(text), null, String(text));
    }
  });
});

describe('ageText', () => {
  const now = new Date(2026, 5, 10, 12, 0);
  const ago = (minutes) => new Date(now.getTime() - minutes * 60000);
  for (const [minutes, expected] of [
    [0, 'just now'],
    [0.9, 'just now'],
    [-5, 'just now'], // a time ahead of this device's clock
    [1, '1 min ago'],
    [59, '59 min ago'],
    [60, '1 h ago'],
    [47 * 60 + 59, '47 h ago'],
    [48 * 60, '2 days ago'],
    [30 * 24 * 60, '30 days ago'],
  ]) {
    test(`${minutes} minutes before is "${expected}"`, () => assert.equal(ageText(ago(minutes), now), expected));
  }
});

test('timeWithAge shows readable times with their age and other text as it is', () => {
  const now = new Date(2026, 5, 10, 12, 0);
  assert.equal(timeWithAge('2026-06-10 11:30', now), '2026-06-10 11:30 (30 min ago)');
  assert.equal(timeWithAge('after the shift', now), 'after the shift');
  assert.equal(timeWithAge('', now), '—');
  assert.equal(timeWithAge(null, now), '—');
});
