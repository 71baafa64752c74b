// Everything the pages keep on this device, and the only module that reads
// or writes localStorage and IndexedDB: the keys are listed here once.
//
// Kept values carry a version, so a later version of the pages can read what
// an earlier one wrote: a localStorage record is stored as
// { version, value }, an outbox entry has a version field. Values written
// before versions existed count as version 0 (records) or 1 (outbox
// entries) and are upgraded when read. What a newer version of the pages
// wrote is left alone.

import { parseDisplayTime } from './time.js';

const KEYS = {
  token: 'workorder.token',
  member: 'workorder.member',
  // The board copy of the first versions, moved into IndexedDB once.
  legacyBoardCopy: 'workorder.cache',
  draft: 'workorder.draft',
  sendLease: 'workorder.outbox-sender',
  // The outbox of the first versions, moved into IndexedDB once.
  legacyOutbox: 'workorder.outbox',
};
const DATABASE = { name: 'workorder', version: 1, outbox: 'outbox' };
// The board copy has a database of its own: adding a store to the outbox's
// would raise its version, which waits for every tab of the older pages
// to close.
const BOARD_DATABASE = { name: 'workorder-board', version: 1, store: 'board', key: 'copy' };
// Photos waiting to be sent, for the same reason in a database of their own.
const PHOTO_DATABASE = { name: 'workorder-photos', version: 1, store: 'photos' };

// ---- localStorage records ----

// The value of a stored record text, upgraded to the current version by
// upgrade(value, fromVersion); null when there is none, it is unreadable,
// or a newer version of the pages wrote it.
export function decodeRecord(text, { version, upgrade }) {
  let stored;
  try {
    stored = JSON.parse(text ?? 'null');
  } catch {
    return null;
  }
  return decodeStored(stored, { version, upgrade });
}

// The same for a value stored as it is (IndexedDB keeps objects).
function decodeStored(stored, { version, upgrade }) {
  if (stored === null || stored === undefined) return null;
  const versioned = typeof stored === 'object' && Number.isInteger(stored.version) && 'value' in stored;
  const from = versioned ? stored.version : 0;
  const value = versioned ? stored.value : stored;
  if (from > version) return null;
  return from === version ? value : upgrade(value, from);
}

export const encodeRecord = (value, version) => JSON.stringify({ version, value });

const asObject = (value) => (value && typeof value === 'object' && !Array.isArray(value) ? value : null);

function record(key, versioning) {
  return {
    load: () => decodeRecord(localStorage.getItem(key), versioning),
    save: (value) => localStorage.setItem(key, encodeRecord(value, versioning.version)),
    clear: () => localStorage.removeItem(key),
  };
}

// The board as last loaded, kept in IndexedDB (see boardCopy below):
// { memberId, at, orders, members, checklists, recorded }, checklists being
// [order id, item count] pairs, or null when unknown. Version 1 copies
// lived in localStorage and held every listed order; version 2 holds the
// open orders and the newest completed ones only (boundBoardCopy).
export const BOARD_COPY_VERSION = 2;
// Completed orders, and recorded orders, the copy keeps at most: the
// newest page of each.
export const BOARD_COPY_DONE = 50;

const OPEN_STATUSES = ['pending', 'progress'];
const newestFirstById = (a, b) => b.id - a.id;

// The copy with the open orders and the newest completed (and recorded)
// orders only, so what the device keeps follows the open work, not the
// history behind it; the checklist counts of orders left out go too.
export function boundBoardCopy(copy) {
  const orders = Array.isArray(copy.orders) ? copy.orders : [];
  const open = orders.filter((order) => OPEN_STATUSES.includes(order.status));
  const done = orders
    .filter((order) => !OPEN_STATUSES.includes(order.status))
    .sort(newestFirstById)
    .slice(0, BOARD_COPY_DONE);
  const kept = [...open, ...done];
  const ids = new Set(kept.map((order) => order.id));
  const checklists = Array.isArray(copy.checklists) ? copy.checklists.filter(([id]) => ids.has(id)) : null;
  const recorded = Array.isArray(copy.recorded)
    ? [...copy.recorded].sort(newestFirstById).slice(0, BOARD_COPY_DONE)
    : null;
  return { ...copy, orders: kept, checklists, recorded };
}

export function upgradeBoardCopy(value, from = 0) {
  const copy = asObject(value);
  if (!copy) return null;
  // Unversioned copies could hold each order's item list instead of its count.
  const checklists = Array.isArray(copy.checklists)
    ? copy.checklists.map(([id, items]) => [id, Array.isArray(items) ? items.length : items])
    : null;
  const upgraded = { ...copy, checklists };
  return from < 2 ? boundBoardCopy(upgraded) : upgraded;
}

// The new order being typed: { memberId, fields }.
export const draft = record(KEYS.draft, {
  version: 1,
  upgrade: (value) => (asObject(value) && asObject(value.fields) ? value : null),
});

const memberRecord = record(KEYS.member, { version: 1, upgrade: asObject });

// The signed-in member on this device and their bearer token. The token is
// kept as the server wrote it: its form is the server's, not ours.
export const session = {
  token: () => localStorage.getItem(KEYS.token) || '',
  member: () => memberRecord.load(),
  save(token, member) {
    localStorage.setItem(KEYS.token, token);
    memberRecord.save(member);
  },
  saveMember: (member) => memberRecord.save(member),
  clear() {
    localStorage.removeItem(KEYS.token);
    memberRecord.clear();
  },
};

// Which tab sends the kept steps where Web Locks are missing:
// { owner, until }. It lives seconds and passes between tabs that may run
// different versions of the pages, so it keeps one unversioned form.
export const sendLease = {
  load() {
    try {
      return asObject(JSON.parse(localStorage.getItem(KEYS.sendLease) || 'null'));
    } catch {
      return null;
    }
  },
  save: (lease) => localStorage.setItem(KEYS.sendLease, JSON.stringify(lease)),
  clear: () => localStorage.removeItem(KEYS.sendLease),
};

// ---- kept steps (the outbox), in IndexedDB ----

// Version 1 entries (no version field) held the API's request body:
//   { key, kind, body, orderId, title, at, lastError }
// Version 2 entries hold what the step's request is built from (see
// order-requests.js), so a change of the API's bodies needs no migration:
//   { version: 2, key, kind, orderId, title, input, at, lastError }
//   input of 'create': { priority, requester, location, device, problem, reportedAt, workingHours }
//   input of 'take': { executors, checklist }; of 'complete': { completedAt }
// Version 3 entries add when they are tried again and what the technician
// must confirm (see kept-rules.js):
//   { version: 3, …version 2, attempts, nextAttemptAt, seen, held, confirmed }
//   attempts: failed attempts so far; nextAttemptAt: ms, 0 for at once;
//   seen: the order's { status, executors } when the step was kept, or null;
//   held: '' or why it waits for a confirmation ('old', 'changed');
//   confirmed: the technician said to send it all the same.
// Earlier versions are not written again: the pages of version 2 would
// send a version 3 entry without asking, so they are left to skip it.
export const KEPT_VERSION = 3;

const RETRY_FIELDS_V3 = { attempts: 0, nextAttemptAt: 0, seen: null, held: '', confirmed: false };

const isoOf = (date) => (date && !Number.isNaN(date.getTime()) ? date.toISOString() : null);

const INPUT_OF_V1_BODY = {
  create: (body, at) => ({
    priority: body.priority,
    requester: body.requester ?? '',
    location: body.location ?? '',
    device: body.device ?? '',
    problem: body.problem ?? '',
    reportedAt: isoOf(new Date(body.time_sort)) ?? isoOf(parseDisplayTime(body.time_display)) ?? isoOf(new Date(at)),
    workingHours: body.workingHours ?? '',
  }),
  take: (body) => ({ executors: body.executors ?? [], checklist: body.safety_checklist_items ?? [] }),
  complete: (body, at) => ({
    completedAt: isoOf(parseDisplayTime(body.completed_at_display)) ?? isoOf(new Date(at)),
  }),
};

// An outbox entry as the current version reads it; null when it cannot be
// read (no key, an unknown step, or written by a newer version).
export function upgradeKeptEntry(entry) {
  if (!asObject(entry) || !entry.key) return null;
  const version = entry.version ?? 1;
  if (version === KEPT_VERSION) return entry;
  if (version === 2)
    return INPUT_OF_V1_BODY[entry.kind] ? { ...entry, ...RETRY_FIELDS_V3, version: KEPT_VERSION } : null;
  if (version !== 1 || !asObject(entry.body) || !INPUT_OF_V1_BODY[entry.kind]) return null;
  const { body, ...rest } = entry;
  return {
    ...rest,
    ...RETRY_FIELDS_V3,
    version: KEPT_VERSION,
    orderId: entry.orderId ?? 0,
    title: entry.title ?? '',
    input: INPUT_OF_V1_BODY[entry.kind](body, entry.at),
    lastError: entry.lastError ?? '',
  };
}

// The entries of the first versions' localStorage outbox (new orders only:
// { key, savedAt, body, lastError }) as version 1 entries, in their order.
export function legacyOutboxEntries(items) {
  if (!Array.isArray(items)) return [];
  return items
    .filter((item) => asObject(item) && item.key && asObject(item.body))
    .map((item, index) => ({
      key: String(item.key),
      kind: 'create',
      body: item.body,
      at: Date.parse(item.savedAt) + index / 1000 || index,
      lastError: item.lastError || '',
    }));
}

function completion(tx) {
  return new Promise((resolve, reject) => {
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error);
  });
}

// Entries are put under their old keys, so two tabs moving them at once
// store each entry once.
async function moveLegacyOutbox(db) {
  let items = [];
  try {
    items = JSON.parse(localStorage.getItem(KEYS.legacyOutbox) || '[]');
  } catch {
    items = [];
  }
  const entries = legacyOutboxEntries(items).map(upgradeKeptEntry);
  if (entries.length) {
    const tx = db.transaction(DATABASE.outbox, 'readwrite');
    for (const entry of entries) tx.objectStore(DATABASE.outbox).put(entry);
    await completion(tx);
  }
  localStorage.removeItem(KEYS.legacyOutbox);
  return db;
}

// Opens a database of one store, made at its first opening.
function openStore(name, version, store, options) {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(name, version);
    req.onupgradeneeded = () => req.result.createObjectStore(store, options);
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

let opened = null;
function openDatabase() {
  opened ??= openStore(DATABASE.name, DATABASE.version, DATABASE.outbox, { keyPath: 'key' }).then(moveLegacyOutbox);
  return opened;
}

let boardOpened = null;
function openBoardDatabase() {
  boardOpened ??= openStore(BOARD_DATABASE.name, BOARD_DATABASE.version, BOARD_DATABASE.store);
  return boardOpened;
}

// Runs fn(store) in one transaction; resolves once it has committed.
async function inStore(database, name, mode, fn) {
  const db = await database;
  const tx = db.transaction(name, mode);
  const result = fn(tx.objectStore(name));
  await completion(tx);
  return result instanceof IDBRequest ? result.result : result;
}
const inOutbox = (mode, fn) => inStore(openDatabase(), DATABASE.outbox, mode, fn);
const inBoard = (mode, fn) => inStore(openBoardDatabase(), BOARD_DATABASE.store, mode, fn);

let photosOpened = null;
function openPhotoDatabase() {
  photosOpened ??= openStore(PHOTO_DATABASE.name, PHOTO_DATABASE.version, PHOTO_DATABASE.store, { keyPath: 'key' });
  return photosOpened;
}
const inPhotos = (mode, fn) => inStore(openPhotoDatabase(), PHOTO_DATABASE.store, mode, fn);

// Each entry is added, changed or removed in a transaction of its own, so
// tabs saving at the same moment never overwrite each other's entries.
export const keptSteps = {
  // Every entry this version can read, in no particular order.
  async all() {
    const entries = await inOutbox('readonly', (store) => store.getAll());
    return entries.map(upgradeKeptEntry).filter(Boolean);
  },
  add: (entry) => inOutbox('readwrite', (store) => store.add({ ...entry, version: KEPT_VERSION })),
  remove: (key) => inOutbox('readwrite', (store) => store.delete(key)),
  // Applies change(entry) to the stored entry, if it is still there.
  update: (key, change) =>
    inOutbox('readwrite', (store) => {
      const req = store.get(key);
      req.onsuccess = () => {
        const entry = upgradeKeptEntry(req.result);
        if (entry) store.put(change(entry));
      };
    }),
};

// Photos kept until sent: { key (the Idempotency-Key), orderId, photo and
// thumbnail (Blobs), at (ms), lastError ('' or the server's refusal) }.
export const keptPhotos = {
  all: () => inPhotos('readonly', (store) => store.getAll()),
  add: (entry) => inPhotos('readwrite', (store) => store.add(entry)),
  remove: (key) => inPhotos('readwrite', (store) => store.delete(key)),
  update: (key, change) =>
    inPhotos('readwrite', (store) => {
      const req = store.get(key);
      req.onsuccess = () => {
        if (req.result) store.put(change(req.result));
      };
    }),
};

// ---- the board copy, in IndexedDB ----

const BOARD_VERSIONING = { version: BOARD_COPY_VERSION, upgrade: upgradeBoardCopy };

// The copy of the first versions, from localStorage, upgraded; the key is
// removed, so it is read once.
function takeLegacyBoardCopy() {
  const text = localStorage.getItem(KEYS.legacyBoardCopy);
  if (text === null) return null;
  localStorage.removeItem(KEYS.legacyBoardCopy);
  return decodeRecord(text, BOARD_VERSIONING);
}

// Reading and saving never fail: a device that cannot keep the copy (no
// IndexedDB, private mode, storage full) goes without it, and the board
// works on as before.
export const boardCopy = {
  async load() {
    try {
      const stored = await inBoard('readonly', (store) => store.get(BOARD_DATABASE.key));
      if (stored !== undefined) return decodeStored(stored, BOARD_VERSIONING);
      return takeLegacyBoardCopy();
    } catch {
      return null;
    }
  },
  async save(copy) {
    try {
      localStorage.removeItem(KEYS.legacyBoardCopy);
      const value = { version: BOARD_COPY_VERSION, value: boundBoardCopy(copy) };
      await inBoard('readwrite', (store) => store.put(value, BOARD_DATABASE.key));
      return true;
    } catch {
      return false;
    }
  },
  async clear() {
    try {
      localStorage.removeItem(KEYS.legacyBoardCopy);
      await inBoard('readwrite', (store) => store.delete(BOARD_DATABASE.key));
    } catch {
      // Nothing kept, nothing to clear.
    }
  },
};
