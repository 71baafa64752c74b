// Work orders, takes and completions entered while the server or its
// database was unavailable, kept on this device (storage.js) until they are
// sent, so nothing typed is lost. Each entry carries a key made here (a
// UUID), sent as the Idempotency-Key of its create: a create whose answer
// was lost is not made twice when sent again.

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
  // (of orderId, titled title); input as order-requests.js builds from it.
  // key: the Idempotency-Key the entry was first sent with, if it was.
  async add(kind, input, { key = newKey(), orderId = 0, title = '' } = {}) {
    await keptSteps.add({ key, kind, input, orderId, title, at: keptAt(), lastError: '' });
    changed();
    return key;
  },
  async remove(key) {
    await keptSteps.remove(key);
    changed();
  },
  async noteError(key, message) {
    await keptSteps.update(key, (entry) => ({ ...entry, lastError: message }));
    changed();
  },
};
