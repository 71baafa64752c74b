// What the pages work out from work orders: an order's title, who may act
// on it, and which orders a list shows in which order. Pure functions of
// the orders the API answered, so they are tested without a browser.

import { parseDisplayTime } from './time.js';
import { MEMBER_STATUS, PRIORITIES, STATUS } from './vocab.js';

// How an order is named in dialogs and in the kept steps: "#12 · Pump @ Hall B".
// An order not yet saved has no number.
export function orderTitle(order) {
  const place = `${order.device} @ ${order.location}`;
  return order.id ? `#${order.id} · ${place}` : place;
}

export const isOpen = (order) => order.status !== STATUS.completed;
export const isAssignedTo = (order, member) => (order.executors ?? []).includes(member?.id);

// An order on hold waits (for parts, production, a contractor): its
// technicians are free for other work meanwhile.
export const isOnHold = (order) => Boolean(order.hold);

// Which job keeps a member from taking another order: null when they are
// available, else the id of the order in progress (and not on hold) that
// lists them, or 0 when the orders at hand do not show it.
export function busyOn(orders, member) {
  if (member?.status !== MEMBER_STATUS.onjob) return null;
  const active = (order) => order.status === STATUS.progress && !isOnHold(order) && isAssignedTo(order, member);
  return orders.find(active)?.id ?? 0;
}

// Orders newest first: the database hands out increasing ids.
export const newestFirst = (a, b) => b.id - a.id;

const PRIORITY_RANK = new Map(PRIORITIES.map((word, index) => [word, index]));
const rank = (order) => PRIORITY_RANK.get(order.priority) ?? PRIORITIES.length;

// The work list: open orders before completed ones, the most pressing
// priority first, and within a priority the oldest first (order ids grow
// with time, so they break ties and stand in for unreadable times).
// reportedAt(order) gives the order's time in milliseconds, or null.
export function workListOrder(a, b, reportedAt) {
  const done = (order) => (isOpen(order) ? 0 : 1);
  if (done(a) !== done(b)) return done(a) - done(b);
  if (rank(a) !== rank(b)) return rank(a) - rank(b);
  const ta = reportedAt(a);
  const tb = reportedAt(b);
  if (ta !== null && tb !== null && ta !== tb) return ta - tb;
  return a.id - b.id;
}

const SEARCHED_FIELDS = ['requester', 'location', 'device', 'problem'];

// The quick filters of the board, by the name their chips carry.
const QUICK_FILTERS = {
  '': () => true,
  // The list of orders the member recorded comes from its own request.
  recorded: () => true,
  mine: (order, me) => isAssignedTo(order, me),
  unassigned: (order) => (order.executors ?? []).length === 0,
  pending: (order) => order.status === STATUS.pending,
  progress: (order) => order.status === STATUS.progress,
  completed: (order) => order.status === STATUS.completed,
};

// The orders a filter set lets through, in work-list order. Every word of
// the search must appear, in any case, in the order's number ("#12") or one
// of its searched fields.
export function selectOrders(orders, { search, quick, priority }, me) {
  const words = (search ?? '').trim().toLowerCase().split(/\s+/).filter(Boolean);
  const matchesSearch = (order) => {
    const text = [`#${order.id}`, ...SEARCHED_FIELDS.map((field) => order[field] ?? '')].join('\n').toLowerCase();
    return words.every((word) => text.includes(word));
  };
  const quickTest = QUICK_FILTERS[quick ?? ''] ?? QUICK_FILTERS[''];

  const times = new Map(orders.map((order) => [order.id, parseDisplayTime(order.time)?.getTime() ?? null]));
  return orders
    .filter((order) => quickTest(order, me) && (!priority || order.priority === priority) && matchesSearch(order))
    .sort((a, b) => workListOrder(a, b, (order) => times.get(order.id)));
}
