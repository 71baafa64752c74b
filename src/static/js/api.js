// The one way the pages talk to the server: same-origin JSON calls under
// /api, the bearer token from localStorage, and errors sorted into what the
// person needs to know (server unreachable, no database, or the API's own
// answer, whose message is shown as the API words it).

const TOKEN_KEY = 'workorder.token';
const MEMBER_KEY = 'workorder.member';

export const session = {
  token() {
    return localStorage.getItem(TOKEN_KEY) || '';
  },
  member() {
    try {
      return JSON.parse(localStorage.getItem(MEMBER_KEY) || 'null');
    } catch {
      return null;
    }
  },
  save(token, member) {
    localStorage.setItem(TOKEN_KEY, token);
    localStorage.setItem(MEMBER_KEY, JSON.stringify(member));
  },
  saveMember(member) {
    localStorage.setItem(MEMBER_KEY, JSON.stringify(member));
  },
  clear() {
    localStorage.removeItem(TOKEN_KEY);
    localStorage.removeItem(MEMBER_KEY);
  },
};

// kind: 'offline' (no answer at all), 'nodb' (the server answered, but not
// with JSON: its API routes are missing because it runs without a database),
// or 'http' (a JSON error envelope from the API).
export class ApiError extends Error {
  constructor(kind, message, { status = 0, details = '' } = {}) {
    super(message);
    this.kind = kind;
    this.status = status;
    this.details = details;
  }

  // True when the server or its database is unavailable, so whatever the
  // person entered must be kept on the device.
  get unavailable() {
    return this.kind !== 'http' || this.status >= 500;
  }
}

export const OFFLINE_MESSAGE = 'The server cannot be reached.';
export const NODB_MESSAGE = 'The server is running without its database.';

// Listeners learn about every call's outcome, so the connection banner can
// follow what the pages see without polling on its own when calls are made.
const listeners = new Set();
export function onCallOutcome(listener) {
  listeners.add(listener);
}
function report(outcome) {
  for (const listener of listeners) listener(outcome);
}

export const SIGNED_OUT_EVENT = 'workorder:signed-out';

export async function api(method, path, { body, auth = true, headers: extra = {} } = {}) {
  const headers = { Accept: 'application/json', ...extra };
  const token = session.token();
  if (auth && token) headers.Authorization = `Bearer ${token}`;
  const init = { method, headers, cache: 'no-store', credentials: 'same-origin' };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }

  let response;
  try {
    response = await fetch(`/api${path}`, init);
  } catch {
    const error = new ApiError('offline', OFFLINE_MESSAGE);
    report(error);
    throw error;
  }

  const type = response.headers.get('Content-Type') || '';
  if (!type.includes('application/json')) {
    // Without a database the server registers no order routes, and
    // unmatched paths are answered with the main page.
    const error = new ApiError('nodb', NODB_MESSAGE, { status: response.status });
    report(error);
    throw error;
  }

  let payload = null;
  const text = await response.text();
  if (text) {
    try {
      payload = JSON.parse(text);
    } catch {
      const error = new ApiError('nodb', NODB_MESSAGE, { status: response.status });
      report(error);
      throw error;
    }
  }

  if (!response.ok) {
    const message =
      payload && typeof payload.message === 'string' ? payload.message : `Request failed (${response.status})`;
    const error = new ApiError('http', message, {
      status: response.status,
      details: payload && typeof payload.details === 'string' ? payload.details : '',
    });
    report(error);
    if (response.status === 401 && auth && token) {
      session.clear();
      window.dispatchEvent(new CustomEvent(SIGNED_OUT_EVENT, { detail: { message } }));
    }
    throw error;
  }
  report(null);
  return payload;
}

// The API's member list is public; it also serves as the cheapest call that
// needs the database, which makes it the probe for "is the server back".
export const listMembers = () => api('GET', '/members', { auth: false });
