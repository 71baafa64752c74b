// Reading what a technician typed into a completion's close-out.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { minutesOf, parseParts } from '../../src/static/js/closeout.js';

test('parts are one per line, with a count before "x" or alone for one', () => {
  assert.deepEqual(parseParts('2 x Seal kit 40 mm\n\n  Hydraulic oil  \n3×Bolt M8\n10 * washer'), [
    { name: 'Seal kit 40 mm', quantity: 2 },
    { name: 'Hydraulic oil', quantity: 1 },
    { name: 'Bolt M8', quantity: 3 },
    { name: 'washer', quantity: 10 },
  ]);
  assert.deepEqual(parseParts('   \n'), []);
  assert.deepEqual(parseParts('2x4 timber'), [{ name: '2x4 timber', quantity: 1 }], 'a name that starts with a size');
});

test('hours worked become whole minutes; anything else is left out', () => {
  for (const [typed, minutes] of [
    ['1.5', 90],
    ['1,25', 75],
    ['0', 0],
    [' 2 ', 120],
    ['', null],
    ['two', null],
    ['-1', null],
  ]) {
    assert.equal(minutesOf(typed), minutes, typed);
  }
});
