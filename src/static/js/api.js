// The one way the pages talk to the server: same-origin JSON calls under
// /api, the bearer token of the signed-in member, and errors sorted into
// what the person needs to know (server unreachable, no database, or the
// API's own answer, whose message is shown as the API words it).

import { session } from './storage.js';
import { clock } from './time.js';

const NOT_IMPLEMENTED = 501;

// kind: 'offline' (no answer at all), 'nodb' (the server answered, but not
// with JSON: its API routes are missing because it runs without a database),
// or 'http' (a JSON error envelope from the API). retryAfter: the seconds
// the server asked to wait before trying again (Retry-After), or null.
export class ApiError extends Error {
  constructor(kind, message, { status = 0, details = '', retryAfter = null } = {}) {
    super(message);
    this.kind = kind;
    this.status = status;
    this.details = details;
    this.retryAfter = retryAfter;
  }

  // True when the server or its database is unavailable, so whatever the
  // person entered must be kept on the device. A 501 is this server's
  // lasting answer (its database lacks a table), never worth sending again.
  get unavailable() {
    return this.kind !== 'http' || (this.status >= 500 && this.status !== NOT_IMPLEMENTED);
  }
}

export const OFFLINE_MESSAGE = 'The server cannot be reached.';
export const NODB_MESSAGE = 'The server is running without its database.';

// A Retry-After value in whole seconds from now: it is either a number of
// seconds or an HTTP date. null when absent or unreadable.
export function parseRetryAfter(value, now = clock.now()) {
  const text = (value ?? '').trim();
  if (/^\d+$/.test(text)) return Number(text);
  // Every HTTP date form starts with the day's name.
  const at = /^[A-Za-z]{3}/.test(text) ? Date.parse(text) : NaN;
  if (Number.isNaN(at)) return null;
  return Math.max(0, Math.ceil((at - now.getTime()) / 1000));
}

// How long to wait before trying a call again that the server turned away
// as busy (503), in whole seconds: what its Retry-After asked for, at least
// one second; null for any other failure, or a wait too long to sit through.
const LONGEST_BUSY_WAIT_S = 60;
export function busyRetryDelay(error) {
  if (error?.status !== 503) return null;
  const seconds = Math.max(1, error.retryAfter ?? 1);
  return seconds <= LONGEST_BUSY_WAIT_S ? seconds : null;
}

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

function failure(kind, message, response, details = '') {
  const error = new ApiError(kind, message, {
    status: response?.status ?? 0,
    details,
    retryAfter: response ? parseRetryAfter(response.headers.get('Retry-After')) : null,
  });
  report(error);
  return error;
}

// One call; answers the response with its decoded JSON body (null when it
// has none), or { response, notModified: true } for a 304 to If-None-Match.
// bytes: a Blob sent as it is, with its own type, in place of a JSON body.
async function call(method, path, { body, bytes, auth = true, headers: extra = {} } = {}) {
  const headers = { Accept: 'application/json', ...extra };
  const token = session.token();
  if (auth && token) headers.Authorization = `Bearer ${token}`;
  const init = { method, headers, cache: 'no-store', credentials: 'same-origin' };
  if (bytes !== undefined) {
    headers['Content-Type'] = bytes.type;
    init.body = bytes;
  } else if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }

  let response;
  try {
    response = await fetch(`/api${path}`, init);
  } catch {
    throw failure('offline', OFFLINE_MESSAGE, null);
  }

  if (response.status === 304) {
    report(null);
    return { response, notModified: true, payload: null };
  }

  // Without a database the server registers no order routes, and unmatched
  // paths are answered with the main page.
  const type = response.headers.get('Content-Type') || '';
  if (!type.includes('application/json')) throw failure('nodb', NODB_MESSAGE, response);

  let payload = null;
  const text = await response.text();
  if (text) {
    try {
      payload = JSON.parse(text);
    } catch {
      throw failure('nodb', NODB_MESSAGE, response);
    }
  }

  if (!response.ok) {
    const message =
      payload && typeof payload.message === 'string' ? payload.message : `Request failed (${response.status})`;
    const error = failure('http', message, response, typeof payload?.details === 'string' ? payload.details : '');
    if (response.status === 401 && auth && token) {
      session.clear();
      window.dispatchEvent(new CustomEvent(SIGNED_OUT_EVENT, { detail: { message } }));
    }
    throw error;
  }
  report(null);
  return { response, notModified: false, payload };
}

export async function api(method, path, options = {}) {
  return (await call(method, path, options)).payload;
}

// The path under /api of a Link header's rel="next" target, or ''.
export function nextLink(header) {
  // Targets may hold commas (status=pending,progress): links are told
  // apart by their angle brackets, not split at commas.
  for (const [, target, params] of (header ?? '').matchAll(/<([^>]*)>\s*((?:;[^;,<]*)*)/g)) {
    const path = /^\/api(\/.*)$/.exec(target);
    if (path && /;\s*rel="?next"?/.test(params)) return path[1];
  }
  return '';
}

// A read the page repeats: sends the entity tag of the answer it holds, so
// an unchanged answer costs only headers. Answers { notModified, body,
// etag, next }: next is the path of the following page, or ''.
export async function readTagged({ method, path, headers }, etag = '') {
  const extra = { ...headers };
  if (etag) extra['If-None-Match'] = etag;
  const { response, notModified, payload } = await call(method, path, { headers: extra });
  return {
    notModified,
    body: payload,
    etag: response.headers.get('ETag') ?? '',
    next: nextLink(response.headers.get('Link')),
  };
}

// Opens the stream of history events (GET /api/events) with the member's
// token in its header; resumes after lastEventId when given. Answers the
// response (its body is read as it arrives), or an ApiError for a refusal.
export async function openEventStream(lastEventId, signal) {
  const headers = { Accept: 'text/event-stream' };
  const token = session.token();
  if (token) headers.Authorization = `Bearer ${token}`;
  if (lastEventId) headers['Last-Event-ID'] = lastEventId;
  let response;
  try {
    response = await fetch('/api/events', { headers, cache: 'no-store', credentials: 'same-origin', signal });
  } catch {
    throw new ApiError('offline', OFFLINE_MESSAGE);
  }
  const type = response.headers.get('Content-Type') || '';
  if (response.ok && type.startsWith('text/event-stream')) return response;
  let message = `Request failed (${response.status})`;
  try {
    message = (await response.json()).message ?? message;
  } catch {
    // Not the API's JSON: a server without its database answers a page.
  }
  throw new ApiError(type.includes('application/json') ? 'http' : 'nodb', message, {
    status: response.status,
    retryAfter: parseRetryAfter(response.headers.get('Retry-After')),
  });
}

// A file the server makes for the member (a CSV export), fetched with the
// token in its header, never in the address. Answers { blob, fileName }, or
// an ApiError as api() would.
export async function download(path) {
  const headers = {};
  const token = session.token();
  if (token) headers.Authorization = `Bearer ${token}`;
  let response;
  try {
    response = await fetch(`/api${path}`, { headers, cache: 'no-store', credentials: 'same-origin' });
  } catch {
    throw failure('offline', OFFLINE_MESSAGE, null);
  }
  const type = response.headers.get('Content-Type') || '';
  if (!response.ok) {
    let payload = null;
    try {
      payload = type.includes('application/json') ? await response.json() : null;
    } catch {
      // A body that is not the API's JSON: the status tells.
    }
    if (!payload) throw failure('nodb', NODB_MESSAGE, response);
    throw failure('http', payload.message ?? `Request failed (${response.status})`, response, payload.details ?? '');
  }
  if (type.includes('text/html')) throw failure('nodb', NODB_MESSAGE, response);
  const disposition = response.headers.get('Content-Disposition') || '';
  const fileName = /filename="([^"]+)"/.exec(disposition)?.[1] ?? 'download';
  const blob = await response.blob();
  report(null);
  return { blob, fileName };
}

// Sends a request built by order-requests.js.
export const send = ({ method, path, body, bytes, headers }) => api(method, path, { body, bytes, headers });

// An image the API serves (a photo), as a Blob. The browser's cache keeps
// photos (their answers say so), so one seen before costs no request.
export async function fetchImage(path) {
  const token = session.token();
  let response;
  try {
    response = await fetch(`/api${path}`, {
      headers: token ? { Authorization: `Bearer ${token}` } : {},
      credentials: 'same-origin',
    });
  } catch {
    throw new ApiError('offline', OFFLINE_MESSAGE);
  }
  if (!response.ok) throw new ApiError('http', `Request failed (${response.status})`, { status: response.status });
  return response.blob();
}

// The API's member list is public; it also serves as the cheapest call that
// needs the database, which makes it the probe for "is the server back".
export const listMembers = () => api('GET', '/members', { auth: false });
