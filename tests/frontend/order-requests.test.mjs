// The requests about work orders, as the dialogs send them at once and the
// outbox sends them later.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { keptStepRequest, orderRequest } from '../../src/static/js/order-requests.js';
import { ORDER_BODY, REPORTED_AT, TYPED_ORDER } from './fixtures.mjs';

const typed = TYPED_ORDER;

describe('creating an order', () => {
  test('sends the typed texts trimmed, the time in both forms, and the key', () => {
    assert.deepEqual(orderRequest.create(typed, 'key-1'), {
      method: 'POST',
      path: '/workorders',
      headers: { 'Idempotency-Key': 'key-1' },
      body: ORDER_BODY,
    });
  });

  test('working hours go as text, and only when given', () => {
    for (const [workingHours, expected] of [
      ['', undefined],
      [undefined, undefined],
      ['3', '3'],
      [0, '0'],
      [12, '12'],
    ]) {
      assert.equal(
        orderRequest.create({ ...typed, workingHours }, 'k').body.workingHours,
        expected,
        String(workingHours),
      );
    }
  });

  test('the machine of a reported problem goes as equipmentId, and only when named', () => {
    assert.equal(orderRequest.create({ ...typed, equipmentId: 7 }, 'k').body.equipmentId, 7);
    assert.deepEqual(orderRequest.create({ ...typed, equipmentId: undefined }, 'k'), orderRequest.create(typed, 'k'));
    assert.equal('equipmentId' in orderRequest.create(typed, 'k').body, false, "today's body stays as it was");
  });

  test('a time kept as ISO text builds the same request as the time itself', () => {
    const kept = { ...typed, reportedAt: REPORTED_AT.toISOString() };
    assert.deepEqual(orderRequest.create(kept, 'k'), orderRequest.create(typed, 'k'));
  });
});

test('each step on an order has its method, path and body', () => {
  const completedAt = new Date(2026, 0, 3, 17, 45);
  for (const [request, expected] of [
    [orderRequest.list(), { method: 'GET', path: '/workorders' }],
    [orderRequest.checklistCounts(), { method: 'GET', path: '/workorders/checklists' }],
    [
      orderRequest.take(12, { executors: [3, 4], checklist: ['Lockout applied'] }),
      {
        method: 'POST',
        path: '/workorders/12/take',
        body: { executors: [3, 4], safety_checklist_items: ['Lockout applied'], status: 'progress' },
      },
    ],
    [
      orderRequest.complete(12, { completedAt }),
      {
        method: 'PATCH',
        path: '/workorders/12/complete',
        body: { status: 'completed', completed_at_display: '2026-01-03 17:45' },
      },
    ],
    [orderRequest.checklist(12), { method: 'GET', path: '/workorders/12/checklist' }],
    [
      orderRequest.saveChecklist(12, ['A', 'B']),
      { method: 'PUT', path: '/workorders/12/checklist', body: { checklist_items: ['A', 'B'] } },
    ],
    [orderRequest.assign(12, []), { method: 'PUT', path: '/workorders/12/executors', body: { executors: [] } }],
    [orderRequest.remove(12), { method: 'DELETE', path: '/workorders/12' }],
    [orderRequest.history(12), { method: 'GET', path: '/workorders/12/history' }],
    [
      orderRequest.comment(12, 'Seal kit ordered'),
      { method: 'POST', path: '/workorders/12/comments', body: { text: 'Seal kit ordered' } },
    ],
  ]) {
    assert.deepEqual(request, expected, `${expected.method} ${expected.path}`);
  }
});

describe('a completion with a close-out', () => {
  const completedAt = new Date(2026, 0, 3, 17, 45);
  const plain = { status: 'completed', completed_at_display: '2026-01-03 17:45' };

  test('sends only the parts written, trimmed, beside the usual keys', () => {
    const closeOut = {
      workDone: ' Replaced the seal ',
      cause: 'wear',
      causeText: '',
      minutes: 90,
      parts: [{ name: 'Seal kit', quantity: 2 }],
    };
    assert.deepEqual(orderRequest.complete(12, { completedAt, closeOut }).body, {
      ...plain,
      work_done: 'Replaced the seal',
      cause: 'wear',
      actual_minutes: 90,
      parts: [{ name: 'Seal kit', quantity: 2 }],
    });
  });

  test('left empty is the completion as it was before close-outs', () => {
    const empty = { workDone: ' ', cause: '', causeText: '', minutes: null, parts: [] };
    assert.deepEqual(orderRequest.complete(12, { completedAt, closeOut: empty }).body, plain);
    assert.deepEqual(orderRequest.complete(12, { completedAt }).body, plain);
  });
});

describe('kept steps', () => {
  const completedAt = new Date(2026, 0, 3, 17, 45).toISOString();
  const take = { executors: [3], checklist: ['Guard removed'] };

  test('are sent with the same request the dialog sends', () => {
    assert.deepEqual(keptStepRequest({ kind: 'create', key: 'k-9', input: typed }), orderRequest.create(typed, 'k-9'));
    assert.deepEqual(keptStepRequest({ kind: 'take', orderId: 5, input: take }), orderRequest.take(5, take));
    assert.deepEqual(
      keptStepRequest({ kind: 'complete', orderId: 5, input: { completedAt } }),
      orderRequest.complete(5, { completedAt }),
    );
  });

  test('of an unknown kind are refused rather than sent as something else', () => {
    assert.throws(() => keptStepRequest({ kind: 'delete', orderId: 5, input: {} }), /unknown kept step/);
  });
});

describe('pages and counts', () => {
  test('a page names only the parameters given, the statuses comma-separated and the search encoded', () => {
    assert.equal(orderRequest.page({}).path, '/workorders');
    assert.equal(
      orderRequest.page({ status: ['pending', 'progress'], limit: 200 }).path,
      '/workorders?status=pending%2Cprogress&limit=200',
    );
    assert.equal(
      orderRequest.page({ q: 'pump & hall #2', limit: 50 }).path,
      '/workorders?q=pump%20%26%20hall%20%232&limit=50',
    );
    assert.equal(
      orderRequest.checklistCountsPage({ status: ['pending'], before: 9 }).path,
      '/workorders/checklists?status=pending&before=9',
    );
    assert.equal(orderRequest.counts(['status', 'priority']).path, '/workorders/counts?by=status%2Cpriority');
    assert.deepEqual(orderRequest.linked('/workorders?before=3'), { method: 'GET', path: '/workorders?before=3' });
  });
});
