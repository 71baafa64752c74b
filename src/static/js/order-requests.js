// Every request the pages make about work orders, built in one place: the
// dialogs send them at once, the outbox sender sends kept steps later, and
// both get the same method, path, body and headers. Each builder answers
// { method, path, body?, headers? } for api.js's send().

import { displayTime } from './time.js';
import { STATUS } from './vocab.js';

const orderPath = (orderId) => `/workorders/${orderId}`;

// fields: priority, requester, location, device, problem (texts as typed),
// reportedAt (a Date or an ISO time), workingHours (text; '' when not given),
// equipmentId (the machine the order is about; left out when not given).
// key: the Idempotency-Key, sent with every sending of this order, so a
// create whose answer was lost is not made a second time.
function create(fields, key) {
  const reportedAt = new Date(fields.reportedAt);
  const body = {
    priority: fields.priority,
    requester: fields.requester.trim(),
    location: fields.location.trim(),
    device: fields.device.trim(),
    problem: fields.problem.trim(),
    time_display: displayTime(reportedAt),
    time_sort: reportedAt.toISOString(),
  };
  // The API takes working hours as text.
  if (fields.workingHours !== '' && fields.workingHours !== undefined) body.workingHours = String(fields.workingHours);
  if (Number.isInteger(fields.equipmentId)) body.equipmentId = fields.equipmentId;
  return { method: 'POST', path: '/workorders', body, headers: { 'Idempotency-Key': key } };
}

// step: executors (member ids) and checklist (the safety checklist's items).
function take(orderId, { executors, checklist }) {
  return {
    method: 'POST',
    path: `${orderPath(orderId)}/take`,
    body: { executors, safety_checklist_items: checklist, status: STATUS.progress },
  };
}

// What the technician wrote about the job, as the completion's extra keys;
// what was left empty is not sent, so a completion without a close-out is
// the same request as before there was one.
function closeOutKeys({ workDone = '', cause = '', causeText = '', minutes = null, parts = [] } = {}) {
  const keys = {};
  if (workDone.trim()) keys.work_done = workDone.trim();
  if (cause) keys.cause = cause;
  if (causeText.trim()) keys.cause_text = causeText.trim();
  if (Number.isInteger(minutes)) keys.actual_minutes = minutes;
  if (parts.length) keys.parts = parts;
  return keys;
}

// step: completedAt, the moment of completion (a Date or an ISO time), and
// closeOut when one was written: workDone, cause, causeText, minutes and
// parts ([{ name, quantity }]).
function complete(orderId, { completedAt, closeOut }) {
  return {
    method: 'PATCH',
    path: `${orderPath(orderId)}/complete`,
    body: {
      status: STATUS.completed,
      completed_at_display: displayTime(new Date(completedAt)),
      ...closeOutKeys(closeOut),
    },
  };
}

// A query string of the set parameters, in a fixed order so that equal
// selections make equal paths.
function query(params) {
  const parts = Object.entries(params)
    .filter(([, value]) => value !== undefined && value !== null && value !== '')
    .map(([name, value]) => `${name}=${encodeURIComponent(Array.isArray(value) ? value.join(',') : value)}`);
  return parts.length ? `?${parts.join('&')}` : '';
}

// selection: { status (a list of statuses), q (search text), limit, before
// (an order id) }, each optional. The next page is the path the answer's
// Link names (see api.js's readTagged).
const page = (base) => (selection) => ({
  method: 'GET',
  path: `${base}${query({
    status: selection.status,
    q: selection.q,
    limit: selection.limit,
    before: selection.before,
  })}`,
});

export const orderRequest = {
  // Answered as a bare array, or null when there are none.
  list: () => ({ method: 'GET', path: '/workorders' }),
  // The orders the caller recorded, in the list's form.
  recorded: () => ({ method: 'GET', path: '/workorders/recorded' }),
  checklistCounts: () => ({ method: 'GET', path: '/workorders/checklists' }),
  // A page of the list, or of the checklist counts of that page's orders.
  page: page('/workorders'),
  checklistCountsPage: page('/workorders/checklists'),
  // The page a Link header named: its path under /api.
  linked: (path) => ({ method: 'GET', path }),
  // Counts of the listed orders grouped by the named dimensions.
  counts: (by, status) => ({ method: 'GET', path: `/workorders/counts${query({ by, status })}` }),
  create,
  take,
  complete,
  checklist: (orderId) => ({ method: 'GET', path: `${orderPath(orderId)}/checklist` }),
  saveChecklist: (orderId, items) => ({
    method: 'PUT',
    path: `${orderPath(orderId)}/checklist`,
    body: { checklist_items: items },
  }),
  assign: (orderId, executors) => ({ method: 'PUT', path: `${orderPath(orderId)}/executors`, body: { executors } }),
  remove: (orderId) => ({ method: 'DELETE', path: orderPath(orderId) }),
  // Answered as {data: [events oldest first] or null}.
  history: (orderId) => ({ method: 'GET', path: `${orderPath(orderId)}/history` }),
  comment: (orderId, text) => ({ method: 'POST', path: `${orderPath(orderId)}/comments`, body: { text } }),
  // reason: parts, production, contractor or other; text: what it waits for.
  hold: (orderId, reason, text) => ({
    method: 'POST',
    path: `${orderPath(orderId)}/hold`,
    body: text ? { reason, text } : { reason },
  }),
  resume: (orderId) => ({ method: 'POST', path: `${orderPath(orderId)}/resume` }),
  // photo: an image Blob; key: its Idempotency-Key, the same at every sending.
  photo: (orderId, photo, key) => ({
    method: 'POST',
    path: `${orderPath(orderId)}/photos`,
    bytes: photo,
    headers: { 'Idempotency-Key': key },
  }),
  thumbnail: (orderId, photoId, thumbnail) => ({
    method: 'PUT',
    path: `${orderPath(orderId)}/photos/${photoId}/thumbnail`,
    bytes: thumbnail,
  }),
  // Paths of the images themselves, for api.js's fetchImage().
  photoPath: (orderId, photoId) => `${orderPath(orderId)}/photos/${photoId}`,
  thumbnailPath: (orderId, photoId) => `${orderPath(orderId)}/photos/${photoId}/thumbnail`,
};

// The request that sends a kept step (an outbox entry).
export function keptStepRequest(entry) {
  if (entry.kind === 'create') return create(entry.input, entry.key);
  if (entry.kind === 'take') return take(entry.orderId, entry.input);
  if (entry.kind === 'complete') return complete(entry.orderId, entry.input);
  throw new Error(`unknown kept step: ${entry.kind}`);
}
