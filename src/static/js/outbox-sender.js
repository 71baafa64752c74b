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

import { send } from './api.js';
import { keptStepRequest, orderRequest } from './order-requests.js';
import { newKey, outbox } from './outbox.js';
import { sendLease } from './storage.js';
import { clock } from './time.js';
import { STATUS } from './vocab.js';

const LOCK_NAME = 'workorder-outbox-send';
const LEASE_MS = 20000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const nowMs = () => clock.now().getTime();

// Where the Web Locks API is missing: a lease that names its holder and
// lapses, taken when free and confirmed after a pause in which a tab
// claiming it at the same moment would have overwritten it.
async function withLease(fn) {
  const me = newKey();
  const held = sendLease.load();
  if (held && held.until > nowMs()) return null;
  const claim = () => sendLease.save({ owner: me, until: nowMs() + LEASE_MS });
  claim();
  await sleep(60);
  if (sendLease.load()?.owner !== me) return null;
  try {
    return await fn(claim);
  } finally {
    if (sendLease.load()?.owner === me) sendLease.clear();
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
function alreadyDone(entry, orders) {
  const order = orders?.find((o) => o.id === entry.orderId);
  if (!order) return false;
  if (entry.kind === 'take') return order.status === STATUS.progress || order.status === STATUS.completed;
  return order.status === STATUS.completed;
}

async function sendOne(entry, orders) {
  if (entry.kind !== 'create' && alreadyDone(entry, await orders())) return null;
  return send(keptStepRequest(entry));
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
      if (!list) list = (await send(orderRequest.list())) ?? [];
      return list;
    };
    for (;;) {
      const entry = (await outbox.list()).find((candidate) => !candidate.lastError && !tried.has(candidate.key));
      if (!entry) break;
      tried.add(entry.key);
      renew();
      try {
        await sendOne(entry, orders);
        await outbox.remove(entry.key);
        if (entry.kind !== 'create') list = null;
        sent += 1;
      } catch (error) {
        if (error.unavailable || error.status === 401) break;
        await outbox.noteError(entry.key, error.message);
        refused += 1;
      }
    }
    return { sent, refused };
  });
}
