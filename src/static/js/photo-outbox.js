// Photos of orders, sent exactly once: each is kept on this device first
// (IndexedDB, with the key made for it) and then sent with that key as
// Idempotency-Key, so a photo whose answer was lost, or that waited for a
// connection, is stored once by the server however often it goes out. One
// tab sends at a time (Web Locks where the browser has them; elsewhere the
// key alone keeps the server from storing a photo twice).

import { send } from './api.js';
import { orderRequest } from './order-requests.js';
import { newKey } from './outbox.js';
import { keptPhotos } from './storage.js';
import { clock } from './time.js';

const LOCK_NAME = 'workorder-photos-send';
export const PHOTOS_CHANGED_EVENT = 'workorder:photos-changed';

const changed = () => window.dispatchEvent(new Event(PHOTOS_CHANGED_EVENT));

function withSendLock(fn) {
  if (navigator.locks?.request) {
    return navigator.locks.request(LOCK_NAME, { ifAvailable: true }, (lock) => (lock ? fn() : null));
  }
  return fn();
}

// The photos kept for an order (every order when orderId is 0), oldest first.
export async function photosKept(orderId = 0) {
  const entries = await keptPhotos.all();
  return entries.filter((entry) => !orderId || entry.orderId === orderId).sort((a, b) => a.at - b.at);
}

// Keeps the prepared photo ({ photo, thumbnail }) of an order and answers its key.
export async function keepPhoto(orderId, { photo, thumbnail }) {
  const key = newKey();
  await keptPhotos.add({ key, orderId, photo, thumbnail, at: clock.now().getTime(), lastError: '' });
  changed();
  return key;
}

export async function discardPhoto(key) {
  await keptPhotos.remove(key);
  changed();
}

// Sends the kept photos that no refusal stopped, oldest first; answers
// { sent, refused }, or null when another tab sends them. Stops at the first
// that finds no server: the rest wait for one.
export function sendKeptPhotos() {
  return withSendLock(async () => {
    let sent = 0;
    let refused = 0;
    for (const entry of await photosKept()) {
      if (entry.lastError) continue;
      try {
        const answer = await send(orderRequest.photo(entry.orderId, entry.photo, entry.key));
        const photoId = answer?.data?.id;
        // A thumbnail that does not go in leaves the photo standing in for it.
        if (photoId) await send(orderRequest.thumbnail(entry.orderId, photoId, entry.thumbnail)).catch(() => null);
        await keptPhotos.remove(entry.key);
        sent += 1;
      } catch (error) {
        if (error.status === 401 || error.unavailable) break;
        await keptPhotos.update(entry.key, (kept) => ({ ...kept, lastError: error.message }));
        refused += 1;
      }
    }
    if (sent || refused) changed();
    return { sent, refused };
  });
}
