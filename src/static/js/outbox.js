// Work orders entered while the server or its database was unavailable,
// kept in localStorage until they are sent, so nothing typed is lost.

export const OUTBOX_KEY = 'workorder.outbox';

function read() {
  try {
    const items = JSON.parse(localStorage.getItem(OUTBOX_KEY) || '[]');
    return Array.isArray(items) ? items : [];
  } catch {
    return [];
  }
}

export const OUTBOX_CHANGED_EVENT = 'workorder:outbox-changed';

function write(items) {
  if (items.length) localStorage.setItem(OUTBOX_KEY, JSON.stringify(items));
  else localStorage.removeItem(OUTBOX_KEY);
  window.dispatchEvent(new Event(OUTBOX_CHANGED_EVENT));
}

export const outbox = {
  list: read,
  add(body) {
    const key = `${Date.now()}-${Math.random().toString(36).slice(2, 8)}`;
    write([...read(), { key, savedAt: new Date().toISOString(), body, lastError: '' }]);
    return key;
  },
  remove(key) {
    write(read().filter((item) => item.key !== key));
  },
  noteError(key, message) {
    write(read().map((item) => (item.key === key ? { ...item, lastError: message } : item)));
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
