// Which orders a list shows, in which order, and how an order is named.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { titleLine } from '../../src/static/js/board-card.js';
import { busyOn, newestFirst, orderTitle, selectOrders } from '../../src/static/js/orders.js';

const me = { id: 7 };
// A small board: ids grow with time, times are as people typed them.
const ORDERS = [
  {
    id: 1,
    priority: 'low',
    status: 'pending',
    time: '2026-01-01 08:00',
    device: 'Door',
    location: 'Gate 4',
    requester: 'Stores',
    problem: 'Sticks',
    executors: [7],
  },
  {
    id: 2,
    priority: 'urgent',
    status: 'completed',
    time: '2026-01-01 07:00',
    device: 'Pump P-1',
    location: 'Hall B',
    requester: 'Line 2',
    problem: 'Leaks',
    executors: [7, 8],
  },
  {
    id: 3,
    priority: 'high',
    status: 'progress',
    time: '2026-01-03 09:00',
    device: 'Press 7',
    location: 'Hall A',
    requester: 'Press shop',
    problem: 'Guard trips',
    executors: [8],
  },
  {
    id: 4,
    priority: 'high',
    status: 'pending',
    time: '2026-01-02 09:00',
    device: 'Fan F-2',
    location: 'Roof',
    requester: null,
    problem: 'Noisy',
    executors: null,
  },
  {
    id: 5,
    priority: 'urgent',
    status: 'pending',
    time: 'this morning',
    device: 'Boiler',
    location: 'Boiler house',
    requester: 'Night shift',
    problem: 'Pressure low',
    executors: [],
  },
  {
    id: 6,
    priority: 'urgent',
    status: 'pending',
    time: '2026-01-05 10:00',
    device: 'Chiller',
    location: 'Hall B',
    requester: 'Facilities',
    problem: 'Warm',
    executors: [7],
  },
  {
    id: 8,
    priority: 'odd',
    status: 'pending',
    time: '2026-01-01 06:00',
    device: 'Crane',
    location: 'Yard',
    requester: 'Yard',
    problem: 'Slow',
    executors: [],
  },
];
const ids = (orders) => orders.map((order) => order.id);
const select = (filters) => ids(selectOrders(ORDERS, { search: '', quick: '', priority: '', ...filters }, me));

describe('selectOrders', () => {
  test('the work list: open before completed, most pressing first, then oldest, unreadable times by id', () => {
    // Urgent 5 has free text for a time, so it and 6 are ordered by id;
    // high 4 was reported before high 3 though its id is higher; an unknown
    // priority comes after every known one; the completed urgent one is last.
    assert.deepEqual(select({}), [5, 6, 4, 3, 1, 8, 2]);
  });

  test('each quick filter lets through its orders only', () => {
    for (const [quick, expected] of [
      ['', [5, 6, 4, 3, 1, 8, 2]],
      ['mine', [6, 1, 2]],
      ['unassigned', [5, 4, 8]],
      ['pending', [5, 6, 4, 1, 8]],
      ['progress', [3]],
      ['completed', [2]],
      // The recorded orders are a list of their own: all of it is shown.
      ['recorded', [5, 6, 4, 3, 1, 8, 2]],
      ['no-such-filter', [5, 6, 4, 3, 1, 8, 2]],
    ]) {
      assert.deepEqual(select({ quick }), expected, quick);
    }
  });

  test('search needs every word, in any case, in the number or a searched field', () => {
    for (const [search, expected] of [
      ['hall b', [6, 2]],
      ['  HALL   b  ', [6, 2]],
      ['#3', [3]],
      ['night pressure', [5]],
      ['night leaks', []],
      ['noisy', [4]], // an order without a requester is still searched
    ]) {
      assert.deepEqual(select({ search }), expected, search);
    }
  });

  test('the priority filter combines with the others', () => {
    assert.deepEqual(select({ priority: 'urgent' }), [5, 6, 2]);
    assert.deepEqual(select({ priority: 'urgent', quick: 'mine' }), [6, 2]);
    assert.deepEqual(select({ priority: 'urgent', quick: 'mine', search: 'chiller' }), [6]);
  });

  test('the list it was given is left as it was', () => {
    const orders = [...ORDERS];
    selectOrders(orders, { quick: 'pending' }, me);
    assert.deepEqual(ids(orders), ids(ORDERS));
  });
});

test('newestFirst puts the highest id first', () => {
  assert.deepEqual(ids([...ORDERS].sort(newestFirst)), [8, 6, 5, 4, 3, 2, 1]);
});

test('orderTitle names an order by number, device and place; a new one by device and place', () => {
  assert.equal(orderTitle(ORDERS[1]), '#2 · Pump P-1 @ Hall B');
  assert.equal(orderTitle({ device: 'Valve', location: 'Boiler house' }), 'Valve @ Boiler house');
});

test('busyOn names the job that keeps a member from another take', () => {
  const cases = [
    ['available', { id: 7, status: 'standby' }, null],
    ['on the job the list shows', { id: 8, status: 'onjob' }, 3],
    ['on a job the list does not show', { id: 7, status: 'onjob' }, 0],
    ['nobody signed in', null, null],
  ];
  for (const [name, member, job] of cases) assert.equal(busyOn(ORDERS, member), job, name);
});

test('a card is titled by the first line of its problem, else its device', () => {
  const cases = [
    [{ problem: '  Seal leaks\nsince Monday', device: 'Pump' }, 'Seal leaks'],
    [{ problem: '\n\n', device: 'Pump' }, 'Pump'],
    [{ problem: '', device: '' }, 'Work order'],
  ];
  for (const [order, title] of cases) assert.equal(titleLine(order), title, JSON.stringify(order));
});
