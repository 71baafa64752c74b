// Kept steps: when they are tried again, when they wait for the
// technician, when they already happened, and how they are counted in words.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  alreadyDone,
  CONFIRM_AFTER_MS,
  confirmReason,
  isDue,
  orderSnapshot,
  retryDelayMs,
} from '../../src/static/js/kept-rules.js';
import { describe as describeEntry, heldText, keptText, sentText } from '../../src/static/js/kept-words.js';

const NOW = new Date(2026, 0, 2, 9, 30).getTime();
const order = { id: 12, status: 'pending', executors: [7, 3] };
const take = (fields = {}) => ({
  key: 't',
  kind: 'take',
  orderId: 12,
  title: '#12 · Press 7 @ Hall A',
  input: { executors: [3, 7], checklist: ['Lockout applied'] },
  at: NOW - 60000,
  seen: orderSnapshot(order),
  lastError: '',
  held: '',
  confirmed: false,
  attempts: 0,
  nextAttemptAt: 0,
  ...fields,
});

describe('the back-off of a step the server failed', () => {
  test('grows from 5 s and never tries more than once a minute after the first few', () => {
    const waits = [1, 2, 3, 4, 5, 6, 20].map((attempts) => retryDelayMs(attempts));
    assert.deepEqual(waits, [5000, 10000, 20000, 40000, 60000, 60000, 60000]);
  });

  test("a server's own Retry-After is waited for when it is longer", () => {
    assert.equal(retryDelayMs(1, 30), 30000);
    assert.equal(retryDelayMs(5, 2), 60000);
  });

  test('an entry is due once its wait is over; a refused or held one never is, even when asked', () => {
    const cases = [
      [take(), {}, true],
      [take({ nextAttemptAt: NOW + 1 }), {}, false],
      [take({ nextAttemptAt: NOW + 1 }), { force: true }, true],
      [take({ nextAttemptAt: NOW }), {}, true],
      [take({ lastError: 'Refused' }), { force: true }, false],
      [take({ held: 'old' }), { force: true }, false],
    ];
    for (const [entry, options, due] of cases) assert.equal(isDue(entry, NOW, options), due, JSON.stringify(entry));
  });
});

describe('a kept take or completion', () => {
  test('waits for a confirmation when kept more than 10 minutes ago or when its order changed', () => {
    const cases = [
      ['fresh and unchanged', take(), order, null],
      ['just within the time', take({ at: NOW - CONFIRM_AFTER_MS }), order, null],
      ['kept 11 minutes ago', take({ at: NOW - 11 * 60000 }), order, 'old'],
      ['another status', take(), { ...order, status: 'progress' }, 'changed'],
      ['other technicians', take(), { ...order, executors: [3] }, 'changed'],
      ['the same technicians in another order', take(), { ...order, executors: [3, 7] }, null],
      ['an order the list does not show', take(), undefined, null],
      ['kept before orders were noted', take({ seen: null }), { ...order, status: 'progress' }, null],
      ['confirmed already', take({ at: NOW - 3600000, confirmed: true }), { ...order, status: 'x' }, null],
      ['a completion kept long ago', { ...take({ at: NOW - 3600000 }), kind: 'complete' }, order, 'old'],
      ['a new order, however old', { ...take({ at: 0 }), kind: 'create' }, undefined, null],
    ];
    for (const [name, entry, current, reason] of cases) assert.equal(confirmReason(entry, current, NOW), reason, name);
  });

  test('is dropped as done once the order shows it happened with its own technicians', () => {
    const cases = [
      ['a take, order pending', take(), order, false],
      ['a take, in progress with its technicians', take(), { ...order, status: 'progress' }, true],
      ['a take, in progress with others', take(), { ...order, status: 'progress', executors: [9] }, false],
      [
        'an old take, in progress with others',
        take({ seen: null }),
        { ...order, status: 'progress', executors: [9] },
        true,
      ],
      ['a take, completed', take(), { ...order, status: 'completed', executors: [7, 3] }, true],
      ['a completion, in progress', { ...take(), kind: 'complete' }, { ...order, status: 'progress' }, false],
      ['a completion, completed', { ...take(), kind: 'complete' }, { ...order, status: 'completed' }, true],
      ['an order not listed', take(), undefined, false],
    ];
    for (const [name, entry, current, done] of cases) assert.equal(alreadyDone(entry, current), done, name);
  });
});

describe('kept steps in words', () => {
  const entries = (...kinds) => kinds.map((kind) => ({ kind }));

  test('each kind has its own noun and every count its plural', () => {
    const cases = [
      [[], ''],
      [entries('create'), '1 work order is kept on this device.'],
      [entries('create', 'create'), '2 work orders are kept on this device.'],
      [entries('complete'), '1 completion is kept on this device.'],
      [entries('take', 'complete', 'take'), '2 takes and 1 completion are kept on this device.'],
      [entries('complete', 'create', 'take'), '1 work order, 1 take and 1 completion are kept on this device.'],
    ];
    for (const [kept, text] of cases) assert.equal(keptText(kept), text, JSON.stringify(kept));
  });

  test('what was sent is said the same way', () => {
    assert.equal(sentText({ create: 1, take: 0, complete: 0 }), '1 kept work order was sent.');
    assert.equal(sentText({ create: 4 }), '4 kept work orders were sent.');
    assert.equal(sentText({ take: 1, complete: 1 }), '1 kept take and 1 kept completion were sent.');
    assert.equal(sentText({ create: 0, take: 0, complete: 0 }), '');
  });

  test('a held entry says why it waits', () => {
    assert.equal(
      heldText(take({ held: 'old', at: NOW - 14 * 60000 }), new Date(NOW)),
      'Kept 14 min ago: send it still?',
    );
    assert.match(heldText(take({ held: 'changed' }), new Date(NOW)), /^The order changed since/);
  });

  test('an entry is named by its step and order', () => {
    assert.equal(describeEntry(take()), 'Take #12 · Press 7 @ Hall A');
    assert.equal(describeEntry({ ...take({ title: '' }), kind: 'complete' }), 'Complete #12');
    const create = { kind: 'create', input: { priority: 'high', device: 'Pump', location: 'Hall B' } };
    assert.equal(describeEntry(create), 'High · Pump @ Hall B');
  });
});
