// Sends the kept entries, oldest first, from one tab at a time: the tabs of
// one browser share a lock (the Web Locks API, or a short lease in
// localStorage where that is missing), and the holder reads the entries
// afresh from IndexedDB, so no entry is sent from a stale copy.
//
// Each entry is sent exactly once:
// - a create carries its entry's key as Idempotency-Key, so the server answers
//   a repeat (an earlier answer that was lost) with the order it made then;
// - a take or completion is checked against the order first: one in progress
//   with the take's technicians (or completed) was taken, a completed one was
//   completed, so a repeat of either is dropped instead of sent again.
// A take or completion kept long ago, or on an order that changed since,
// waits until the technician confirms it (kept-rules.js). An entry the
// server refuses (4xx) keeps the reason until the member discards it and is
// never sent again; one the server fails (5xx) or that finds no server is
// tried again after a back-off that grows to a minute, and ends the round.

import { send } from './api.js';
import { alreadyDone, confirmReason, isDue } from './kept-rules.js';
import { keptStepRequest, orderRequest } from './order-requests.js';
import { newKey, outbox } from './outbox.js';
import { refusalMessage } from './refusals.js';
import { sendLease } from './storage.js';
import { clock } from './time.js';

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

// Sends what is due (every entry not refused nor held when force, as when
// the member asks); answers { sent: counts by kind, refused, held }, or null
// when another tab sends.
export function sendKept({ force = false } = {}) {
  return withSendLock(async (renew) => {
    const sent = { create: 0, take: 0, complete: 0 };
    let refused = 0;
    let held = 0;
    const tried = new Set();
    // The order list, read once a round for the checks of takes and completions.
    let list = null;
    const orderOf = async (entry) => {
      if (!list) list = (await send(orderRequest.list())) ?? [];
      return list.find((order) => order.id === entry.orderId);
    };
    for (;;) {
      const now = nowMs();
      const entry = (await outbox.list()).find(
        (candidate) => !tried.has(candidate.key) && isDue(candidate, now, { force }),
      );
      if (!entry) break;
      tried.add(entry.key);
      renew();
      try {
        if (entry.kind !== 'create') {
          const order = await orderOf(entry);
          if (alreadyDone(entry, order)) {
            await outbox.remove(entry.key);
            continue;
          }
          const reason = confirmReason(entry, order, now);
          if (reason) {
            await outbox.hold(entry.key, reason);
            held += 1;
            continue;
          }
        }
        await send(keptStepRequest(entry));
        await outbox.remove(entry.key);
        if (entry.kind !== 'create') list = null;
        sent[entry.kind] += 1;
      } catch (error) {
        if (error.status === 401) break;
        if (error.unavailable) {
          // Tried again after its back-off; the rest waits for a server that answers.
          await outbox.noteFailure(entry.key, nowMs(), error.retryAfter);
          break;
        }
        await outbox.noteError(entry.key, await refusalMessage(error, entry.orderId));
        refused += 1;
      }
    }
    return { sent, refused, held };
  });
}
