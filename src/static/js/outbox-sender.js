// Sends the kept entries, oldest first, from one tab at a time: the tabs of
// one browser share a lock (the Web Locks API, or a short lease in
// localStorage where that is missing), and the holder reads the entries
// afresh from IndexedDB, so no entry is sent from a stale copy.
//
// Each entry is sent exactly once:
// - a create carries its entry's key as Idempotency-Key, so the server answers
//   a repeat (an earlier answer that was lost) with the order it made then;
// - a take or completion is checked against the order's status first: an
//   order already in progress (or completed) was taken, a completed one was
//   completed, so a repeat of either is dropped instead of sent again.
// An entry the server refuses keeps the server's message until the member
// discards it; a server that cannot be reached ends the round.

import { api } from './api.js';
import { newKey, outbox } from './outbox.js';

const LOCK_NAME = 'workorder-outbox-send';
const LEASE_KEY = 'workorder.outbox-sender';
const LEASE_MS = 20000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function readLease() {
  try {
    return JSON.parse(localStorage.getItem(LEASE_KEY) || 'null');
  } catch {
    return null;
  }
}

// Where the Web Locks API is missing: a lease that names its holder and
// lapses, taken when free and confirmed after a pause in which a tab
// claiming it at the same moment would have overwritten it.
async function withLease(fn) {
  const me = newKey();
  const held = readLease();
  if (held && held.until > Date.now()) return null;
  const claim = () => localStorage.setItem(LEASE_KEY, JSON.stringify({ owner: me, until: Date.now() + LEASE_MS }));
  claim();
  await sleep(60);
  if (readLease()?.owner !== me) return null;
  try {
    return await fn(claim);
  } finally {
    if (readLease()?.owner === me) localStorage.removeItem(LEASE_KEY);
  }
}

// Runs fn while this tab holds the sending lock; answers null at once when
// another tab holds it (that tab sends whatever is kept).
function withSendLock(fn) {
  if (navigator.locks?.request) {
    return navigator.locks.request(LOCK_NAME, { ifAvailable: true }, (lock) => (lock ? fn(() => {}) : null));
  }
  return withLease(fn);
}

// True when the order's status shows the kept step happened already.
function alreadyDone(item, orders) {
  const order = orders?.find((o) => o.id === item.orderId);
  if (!order) return false;
  if (item.kind === 'take') return order.status === 'progress' || order.status === 'completed';
  return order.status === 'completed';
}

async function sendOne(item, orders) {
  if (item.kind === 'create') {
    return api('POST', '/workorders', { body: item.body, headers: { 'Idempotency-Key': item.key } });
  }
  if (alreadyDone(item, await orders())) return null;
  if (item.kind === 'take') return api('POST', `/workorders/${item.orderId}/take`, { body: item.body });
  return api('PATCH', `/workorders/${item.orderId}/complete`, { body: item.body });
}

// Sends what is kept; answers { sent, refused } (null when another tab sends).
export function sendKept() {
  return withSendLock(async (renew) => {
    let sent = 0;
    let refused = 0;
    const tried = new Set();
    // The order list, read once a round for the status checks.
    let list = null;
    const orders = async () => {
      // The list is answered as a bare array (null when empty).
      if (!list) list = (await api('GET', '/workorders')) ?? [];
      return list;
    };
    for (;;) {
      const item = (await outbox.list()).find((entry) => !entry.lastError && !tried.has(entry.key));
      if (!item) break;
      tried.add(item.key);
      renew();
      try {
        await sendOne(item, orders);
        await outbox.remove(item.key);
        if (item.kind !== 'create') list = null;
        sent += 1;
      } catch (error) {
        if (error.unavailable || error.status === 401) break;
        await outbox.noteError(item.key, error.message);
        refused += 1;
      }
    }
    return { sent, refused };
  });
}
