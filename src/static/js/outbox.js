// Work orders, takes and completions entered while the server or its
// database was unavailable, kept in IndexedDB until they are sent, so nothing
// typed is lost. Every entry is added or removed in a transaction of its own,
// so tabs saving at the same moment never overwrite each other's entries.
// Each entry carries a key made here (a UUID), sent as the Idempotency-Key of
// its create: a create whose answer was lost is not made twice when sent again.

const DB_NAME = 'workorder';
const STORE = 'outbox';
// Where earlier versions kept the outbox: moved into IndexedDB once.
export const LEGACY_OUTBOX_KEY = 'workorder.outbox';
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
const now = () => performance.timeOrigin + performance.now();

function request(req) {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

let opened = null;
function open() {
  if (!opened) {
    opened = new Promise((resolve, reject) => {
      const req = indexedDB.open(DB_NAME, 1);
      req.onupgradeneeded = () => req.result.createObjectStore(STORE, { keyPath: 'key' });
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    }).then(migrate);
  }
  return opened;
}

// Runs fn(store) in one transaction; resolves once it has committed.
async function inStore(mode, fn) {
  const db = await open();
  const tx = db.transaction(STORE, mode);
  const result = fn(tx.objectStore(STORE));
  await new Promise((resolve, reject) => {
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error);
  });
  return result instanceof IDBRequest ? result.result : result;
}

function changed() {
  window.dispatchEvent(new Event(OUTBOX_CHANGED_EVENT));
  channel?.postMessage('changed');
}
channel?.addEventListener('message', () => window.dispatchEvent(new Event(OUTBOX_CHANGED_EVENT)));

// Entries of the localStorage outbox are put under their old keys, so two
// tabs moving them at once store each entry once.
async function migrate(db) {
  let items = [];
  try {
    items = JSON.parse(localStorage.getItem(LEGACY_OUTBOX_KEY) || '[]');
  } catch {
    items = [];
  }
  if (!Array.isArray(items) || !items.length) return db;
  const tx = db.transaction(STORE, 'readwrite');
  items.forEach((item, index) => {
    if (item && item.key && item.body)
      tx.objectStore(STORE).put({
        key: String(item.key),
        kind: 'create',
        body: item.body,
        at: Date.parse(item.savedAt) + index / 1000 || index,
        lastError: item.lastError || '',
      });
  });
  await new Promise((resolve, reject) => {
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  localStorage.removeItem(LEGACY_OUTBOX_KEY);
  return db;
}

export const outbox = {
  // Every kept entry, oldest first.
  async list() {
    const items = await inStore('readonly', (store) => store.getAll());
    return items.sort((a, b) => a.at - b.at || (a.key < b.key ? -1 : 1));
  },
  // kind: 'create' (body is the new order), 'take' or 'complete' (of orderId).
  // key: the Idempotency-Key the entry was first sent with, if it was.
  async add(kind, body, { key = newKey(), orderId = 0, title = '' } = {}) {
    const item = { key, kind, body, orderId, title, at: now(), lastError: '' };
    await inStore('readwrite', (store) => store.add(item));
    changed();
    return item.key;
  },
  async remove(key) {
    await inStore('readwrite', (store) => store.delete(key));
    changed();
  },
  async noteError(key, message) {
    await inStore('readwrite', (store) => {
      const req = store.get(key);
      req.onsuccess = () => req.result && store.put({ ...req.result, lastError: message });
    });
    changed();
  },
};

// The form being filled in is kept as well, field by field, so a reload or
// a lost connection in the middle of typing loses nothing either.
const DRAFT_KEY = 'workorder.draft';

export const draft = {
  load() {
    try {
      return JSON.parse(localStorage.getItem(DRAFT_KEY) || 'null');
    } catch {
      return null;
    }
  },
  save(fields) {
    localStorage.setItem(DRAFT_KEY, JSON.stringify(fields));
  },
  clear() {
    localStorage.removeItem(DRAFT_KEY);
  },
};
