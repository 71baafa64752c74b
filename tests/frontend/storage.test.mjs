// What the pages keep on the device is read back by later versions: records
// and outbox entries written before they carried a version are upgraded.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { keptStepRequest } from '../../src/static/js/order-requests.js';
import {
  BOARD_COPY_DONE,
  BOARD_COPY_VERSION,
  boundBoardCopy,
  decodeRecord,
  encodeRecord,
  KEPT_VERSION,
  legacyOutboxEntries,
  upgradeBoardCopy,
  upgradeKeptEntry,
} from '../../src/static/js/storage.js';
import { ORDER_BODY } from './fixtures.mjs';

describe('localStorage records', () => {
  const versioning = { version: 2, upgrade: (value, from) => ({ ...value, upgradedFrom: from }) };

  test('a record of this version reads back as written', () => {
    const value = { memberId: 3, fields: { device: 'Pump' } };
    assert.deepEqual(decodeRecord(encodeRecord(value, 2), versioning), value);
  });

  test('older and unversioned records are upgraded from their version', () => {
    assert.deepEqual(decodeRecord(encodeRecord({ a: 1 }, 1), versioning), { a: 1, upgradedFrom: 1 });
    assert.deepEqual(decodeRecord(JSON.stringify({ a: 1 }), versioning), { a: 1, upgradedFrom: 0 });
    // An old record that happens to have a version field but no value is unversioned.
    assert.deepEqual(decodeRecord(JSON.stringify({ version: 2, a: 1 }), versioning), {
      version: 2,
      a: 1,
      upgradedFrom: 0,
    });
  });

  test('nothing, unreadable text and records of a newer version read as null', () => {
    for (const text of [null, undefined, '', 'null', '{not json', encodeRecord({ a: 1 }, 3)]) {
      assert.equal(decodeRecord(text, versioning), null, String(text));
    }
  });
});

describe('the board copy', () => {
  const orders = [{ id: 1 }, { id: 2 }];

  test('an unversioned copy that kept checklist item lists keeps their counts', () => {
    const old = {
      memberId: 4,
      at: '2026-01-01T08:00:00.000Z',
      orders,
      members: [],
      checklists: [
        [1, ['A', 'B']],
        [2, 3],
      ],
    };
    const copy = decodeRecord(JSON.stringify(old), { version: BOARD_COPY_VERSION, upgrade: upgradeBoardCopy });
    assert.deepEqual(copy, {
      ...old,
      orders: [{ id: 2 }, { id: 1 }],
      checklists: [
        [1, 2],
        [2, 3],
      ],
      recorded: null,
    });
  });

  // Copies of the first version held the whole history; what is kept now
  // grows with the open work only.
  test('a copy keeps every open order and only the newest page of completed and recorded ones', () => {
    const done = Array.from({ length: BOARD_COPY_DONE + 20 }, (_, i) => ({ id: i + 1, status: 'completed' }));
    const open = [
      { id: 5000, status: 'pending' },
      { id: 3, status: 'progress' },
    ];
    const checklists = [
      [3, 2],
      [1, 4],
      [BOARD_COPY_DONE + 20, 1],
    ];
    const old = { memberId: 4, orders: [...done, ...open], checklists, recorded: done };
    const copy = decodeRecord(JSON.stringify({ version: 1, value: old }), {
      version: BOARD_COPY_VERSION,
      upgrade: upgradeBoardCopy,
    });
    assert.deepEqual(
      copy.orders.filter((o) => o.status !== 'completed').map((o) => o.id),
      [5000, 3],
    );
    const kept = copy.orders.filter((o) => o.status === 'completed').map((o) => o.id);
    assert.equal(kept.length, BOARD_COPY_DONE);
    assert.equal(kept[0], BOARD_COPY_DONE + 20, 'the newest first');
    assert.ok(!kept.includes(1), 'the oldest left out');
    assert.deepEqual(copy.checklists, [
      [3, 2],
      [BOARD_COPY_DONE + 20, 1],
    ]);
    assert.equal(copy.recorded.length, BOARD_COPY_DONE);
    assert.deepEqual(boundBoardCopy(boundBoardCopy(old)), boundBoardCopy(old), 'bounding twice changes nothing');
  });

  test('unknown checklist counts stay unknown, and a copy that is no object is dropped', () => {
    assert.equal(upgradeBoardCopy({ memberId: 4, orders, checklists: null }).checklists, null);
    assert.equal(upgradeBoardCopy({ memberId: 4, orders }).checklists, null);
    for (const value of [[], 'board', 7, null]) assert.equal(upgradeBoardCopy(value), null, JSON.stringify(value));
  });
});

describe('outbox entries', () => {
  const at = new Date(2026, 0, 2, 9, 30).getTime();
  const createBody = { ...ORDER_BODY, workingHours: '3' };
  const takeBody = { executors: [3, 4], safety_checklist_items: ['Lockout applied'], status: 'progress' };
  const completeBody = { status: 'completed', completed_at_display: '2026-01-03 17:45' };
  const unversioned = [
    { key: 'c-1', kind: 'create', body: createBody, orderId: 0, title: '', at, lastError: '' },
    {
      key: 't-1',
      kind: 'take',
      body: takeBody,
      orderId: 12,
      title: '#12 · Press 7 @ Hall A',
      at,
      lastError: 'Refused',
    },
    { key: 'd-1', kind: 'complete', body: completeBody, orderId: 12, title: '', at, lastError: '' },
  ];

  test('an unversioned entry is sent with exactly the request it kept', () => {
    for (const old of unversioned) {
      const entry = upgradeKeptEntry(old);
      assert.equal(entry.version, KEPT_VERSION);
      assert.equal(entry.body, undefined);
      for (const field of ['key', 'kind', 'orderId', 'title', 'at', 'lastError'])
        assert.equal(entry[field], old[field]);
      const request = keptStepRequest(entry);
      assert.deepEqual(request.body, old.body, old.kind);
      if (old.kind === 'create') assert.deepEqual(request.headers, { 'Idempotency-Key': 'c-1' });
    }
  });

  test('an unversioned create without a readable time is reported when it was kept', () => {
    const body = { ...createBody, time_sort: 'garbled', time_display: 'this morning' };
    const entry = upgradeKeptEntry({ key: 'c-2', kind: 'create', body, at });
    assert.equal(entry.input.reportedAt, new Date(at).toISOString());
    assert.equal(keptStepRequest(entry).body.time_display, '2026-01-02 09:30');
    assert.equal(entry.orderId, 0);
    assert.equal(entry.title, '');
    assert.equal(entry.lastError, '');
  });

  test('an unversioned create whose time_sort is missing keeps its typed time', () => {
    const { time_sort: _, ...body } = createBody;
    assert.equal(
      keptStepRequest(upgradeKeptEntry({ key: 'c-3', kind: 'create', body, at })).body.time_display,
      '2026-01-02 08:05',
    );
  });

  test('an entry of this version is read as it is', () => {
    const entry = {
      version: KEPT_VERSION,
      key: 'k',
      kind: 'take',
      orderId: 1,
      title: '',
      input: { executors: [1], checklist: [] },
      at,
      lastError: '',
    };
    assert.equal(upgradeKeptEntry(entry), entry);
  });

  test('a version 2 entry is read with no attempt made and nothing to confirm', () => {
    const entry = {
      version: 2,
      key: 'k2',
      kind: 'complete',
      orderId: 12,
      title: '',
      input: { completedAt: '2026-01-03T10:45:00.000Z' },
      at,
      lastError: '',
    };
    assert.deepEqual(upgradeKeptEntry(entry), {
      ...entry,
      version: KEPT_VERSION,
      attempts: 0,
      nextAttemptAt: 0,
      seen: null,
      held: '',
      confirmed: false,
    });
    assert.equal(upgradeKeptEntry({ ...entry, kind: 'delete' }), null);
  });

  test('entries that cannot be read are left out, not guessed at', () => {
    for (const entry of [
      null,
      'text',
      { kind: 'create', body: createBody }, // no key
      { key: 'x', kind: 'delete', body: {} },
      { key: 'x', kind: 'take' }, // no body
      { key: 'x', version: KEPT_VERSION + 1, kind: 'take', input: {} },
    ]) {
      assert.equal(upgradeKeptEntry(entry), null, JSON.stringify(entry));
    }
  });

  test("the first versions' localStorage outbox becomes create entries in their saved order", () => {
    const savedAt = '2026-01-02T08:00:00.000Z';
    const entries = legacyOutboxEntries([
      { key: 'a', savedAt, body: createBody, lastError: '' },
      null,
      { key: 'no-body', savedAt },
      { key: 7, savedAt, body: createBody, lastError: 'Refused' },
      { key: 'undated', body: createBody },
    ]);
    assert.deepEqual(
      entries.map(({ key, kind, lastError }) => ({ key, kind, lastError })),
      [
        { key: 'a', kind: 'create', lastError: '' },
        { key: '7', kind: 'create', lastError: 'Refused' },
        { key: 'undated', kind: 'create', lastError: '' },
      ],
    );
    assert.ok(entries[0].at < entries[1].at, 'saved at the same moment, still in their order');
    assert.deepEqual(keptStepRequest(upgradeKeptEntry(entries[0])).body, createBody);
    for (const items of [null, 'x', {}]) assert.deepEqual(legacyOutboxEntries(items), []);
  });
});
