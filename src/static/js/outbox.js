// Work orders, takes and completions entered while the server or its
// database was unavailable, kept on this device (storage.js) until they are
// sent, so nothing typed is lost; with each, how often sending it failed and
// whether it waits for the technician (kept-rules.js). Each entry carries a key made here (a
// UUID), sent as the Idempotency-Key of its create: a create whose answer
// was lost is not made twice when sent again.

import { retryDelayMs } from './kept-rules.js';
import { keptSteps } from './storage.js';

export const OUTBOX_CHANGED_EVENT = 'workorder:outbox-changed';
// Other tabs learn of changes over this channel.
const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel('workorder-outbox') : null;

export function newKey() {
  if (crypto.randomUUID) return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// A time that orders one tab's entries even within one millisecond.
const keptAt = () => performance.timeOrigin + performance.now();

function changed() {
  window.dispatchEvent(new Event(OUTBOX_CHANGED_EVENT));
  channel?.postMessage('changed');
}
channel?.addEventListener('message', () => window.dispatchEvent(new Event(OUTBOX_CHANGED_EVENT)));

export const outbox = {
  // Every kept entry, oldest first.
  async list() {
    const entries = await keptSteps.all();
    return entries.sort((a, b) => a.at - b.at || (a.key < b.key ? -1 : 1));
  },
  // kind: 'create' (input: the new order's fields), 'take' or 'complete'
  // (of orderId, titled title, which looked like seen when it was kept);
  // input as order-requests.js builds from it. key: the Idempotency-Key the
  // entry was first sent with, if it was. failedAt: when that first sending
  // failed for want of a server (clock ms), which counts as the first attempt.
  async add(
    kind,
    input,
    { key = newKey(), orderId = 0, title = '', seen = null, failedAt = 0, retryAfter = null } = {},
  ) {
    const attempts = failedAt ? 1 : 0;
    await keptSteps.add({
      key,
      kind,
      input,
      orderId,
      title,
      at: keptAt(),
      lastError: '',
      attempts,
      nextAttemptAt: failedAt ? failedAt + retryDelayMs(attempts, retryAfter) : 0,
      seen,
      held: '',
      confirmed: false,
    });
    changed();
    return key;
  },
  async remove(key) {
    await keptSteps.remove(key);
    changed();
  },
  // The server refused the entry: it is shown with the reason until discarded.
  async noteError(key, message) {
    await keptSteps.update(key, (entry) => ({ ...entry, lastError: message }));
    changed();
  },
  // The server could not take it now (clock ms): tried again after a back-off.
  async noteFailure(key, now, retryAfter = null) {
    await keptSteps.update(key, (entry) => {
      const attempts = (entry.attempts ?? 0) + 1;
      return { ...entry, attempts, nextAttemptAt: now + retryDelayMs(attempts, retryAfter) };
    });
    changed();
  },
  // Waits for the technician: why ('old', 'changed'), see kept-rules.js.
  async hold(key, reason) {
    await keptSteps.update(key, (entry) => ({ ...entry, held: reason }));
    changed();
  },
  // The technician said to send it all the same: at once, and without asking again.
  async confirm(key) {
    await keptSteps.update(key, (entry) => ({ ...entry, held: '', confirmed: true, nextAttemptAt: 0 }));
    changed();
  },
};
