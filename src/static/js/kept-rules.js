// When a kept step (an outbox entry) is sent: the back-off after a server
// that failed it, whether it already happened, and when the technician must
// confirm it first. Pure functions of the entry, the order as the server
// lists it now and the time, so they are tested without a browser.

import { STATUS } from './vocab.js';

// A kept take or completion this old is sent only once the technician says
// so: the work it describes may have moved on meanwhile.
export const CONFIRM_AFTER_MS = 10 * 60 * 1000;

// Waits after the 1st, 2nd, … failed attempt of one step; after the last
// one every further attempt waits a minute.
const BACKOFF_MS = [5000, 10000, 20000, 40000];
const LONGEST_BACKOFF_MS = 60000;

// How long to wait before the next attempt after `attempts` failed ones;
// a server that asked for a longer wait (Retry-After, seconds) gets it.
export function retryDelayMs(attempts, retryAfterSeconds = null) {
  const backoff = BACKOFF_MS[Math.max(0, attempts - 1)] ?? LONGEST_BACKOFF_MS;
  return Math.max(backoff, (retryAfterSeconds ?? 0) * 1000);
}

// Whether the entry may be tried at `now` (ms); a member's own request to
// send (force) skips the wait, never a refusal or a question.
export function isDue(entry, now, { force = false } = {}) {
  if (entry.lastError || entry.held) return false;
  return force || !entry.nextAttemptAt || entry.nextAttemptAt <= now;
}

// What of an order a kept step depends on: its status and who carries it out.
export function orderSnapshot(order) {
  if (!order) return null;
  return { status: order.status, executors: [...(order.executors ?? [])].sort((a, b) => a - b) };
}

const sameMembers = (a, b) => [...a].sort((x, y) => x - y).join() === [...b].sort((x, y) => x - y).join();

// True when the order shows the kept step happened already (its answer was
// lost): completed for a completion; for a take, in progress or completed
// with the take's own technicians. Entries kept before the order was noted
// (seen null) go by the status alone.
export function alreadyDone(entry, order) {
  if (!order) return false;
  if (entry.kind === 'complete') return order.status === STATUS.completed;
  const started = order.status === STATUS.progress || order.status === STATUS.completed;
  return started && (!entry.seen || sameMembers(order.executors ?? [], entry.input.executors ?? []));
}

// Why a kept take or completion must be confirmed before it is sent:
// 'old' (kept more than CONFIRM_AFTER_MS ago), 'changed' (the order is not
// as it was when the step was kept), or null (send it). order: the order as
// listed now, or undefined when the list does not show it.
export function confirmReason(entry, order, now) {
  if (entry.kind === 'create' || entry.confirmed) return null;
  if (now - entry.at > CONFIRM_AFTER_MS) return 'old';
  if (entry.seen && order) {
    const current = orderSnapshot(order);
    if (current.status !== entry.seen.status || !sameMembers(current.executors, entry.seen.executors)) return 'changed';
  }
  return null;
}
