// An order's history on the board: the order itself, what was done to it,
// by whom and when (from the server's history), and a box for a note.

import { send } from './api.js';
import { openDialog, sayInDialog } from './dialog-kit.js';
import { $, el, replaceChildren } from './dom.js';
import { orderRequest } from './order-requests.js';
import { orderTitle } from './orders.js';
import { displayTime } from './time.js';
import { andList, CAUSE_LABELS, HOLD_LABELS, label, PRIORITY_LABELS, STATUS_LABELS } from './vocab.js';

const TEXT = {
  heading: (id) => `Work order #${id}`,
  loading: 'Loading what happened…',
  nothing: 'Nothing has been recorded for this order yet.',
  someone: 'Someone',
  member: (id) => `member ${id}`,
  noted: 'Note added.',
  noteMissing: 'Write the note first.',
  what: {
    create: () => 'Recorded the order',
    assign: (d, names) =>
      d.executors ? `Assigned ${andList(names(d.executors))}` : 'Took every technician off the order',
    checklist: (d) => `Updated the safety checklist: ${andList(d.checklist ?? [])}`,
    take: (d, names) =>
      `Started work${d.executors ? ` with ${andList(names(d.executors))}` : ''}` +
      (d.checklist ? `, after: ${andList(d.checklist)}` : ''),
    complete: () => 'Completed the job',
    delete: () => 'Deleted the order',
    comment: () => 'Note',
    hold: (d) => `Put on hold, ${label(HOLD_LABELS, d.reason)}${d.text ? `: ${d.text}` : ''}`,
    resume: () => 'Resumed work',
    photo: () => 'Added a photo',
  },
  closeOut: {
    workDone: (text) => `Work done: ${text}`,
    cause: (cause, text) => `Cause: ${[label(CAUSE_LABELS, cause), text].filter(Boolean).join(', ')}`,
    hours: (minutes) => `Actual working hours: ${Math.round((minutes / 60) * 100) / 100}`,
    parts: (parts) => `Parts: ${parts.map((p) => `${p.quantity} × ${p.name}`).join('; ')}`,
  },
};

// The lines a completion's close-out adds under it.
function closeOutLines(closeOut) {
  if (!closeOut) return [];
  const words = TEXT.closeOut;
  return [
    closeOut.workDone ? words.workDone(closeOut.workDone) : null,
    closeOut.cause || closeOut.causeText ? words.cause(closeOut.cause, closeOut.causeText) : null,
    Number.isInteger(closeOut.actualMinutes) ? words.hours(closeOut.actualMinutes) : null,
    closeOut.parts?.length ? words.parts(closeOut.parts) : null,
  ].filter(Boolean);
}

// One event of the timeline (also the order page's).
export function eventItem(event, names) {
  const details = event.details ?? {};
  const describe = TEXT.what[event.kind];
  const what = describe ? describe(details, names) : event.kind;
  const at = new Date(event.at);
  return el(
    'li',
    { class: `event event-${event.kind}` },
    el(
      'p',
      { class: 'event-head' },
      el('strong', {}, event.memberName ?? TEXT.someone),
      ' · ',
      el('time', { datetime: event.at }, Number.isNaN(at.getTime()) ? event.at : displayTime(at)),
    ),
    el('p', { class: 'event-what' }, what),
    event.kind === 'comment' ? el('p', { class: 'event-note' }, details.text) : null,
    closeOutLines(details.closeout).map((line) => el('p', { class: 'event-detail' }, line)),
  );
}

export function wireHistory(state) {
  const dialog = $('#history-dialog');
  const form = $('#comment-form');
  const message = $('#history-message');
  const list = $('#history-events');
  const text = $('#comment-text');
  let order = null;
  let opened = 0; // a late answer of an earlier opening is dropped

  const names = (ids) => ids.map((id) => state.members.find((m) => m.id === id)?.name ?? TEXT.member(id));

  async function load(opening) {
    try {
      const answer = await send(orderRequest.history(order.id));
      if (opening !== opened) return;
      const events = answer?.data ?? [];
      replaceChildren(list, events.length ? events.map((e) => eventItem(e, names)) : el('li', {}, TEXT.nothing));
    } catch (error) {
      if (opening !== opened) return;
      if (error.status === 401) dialog.close();
      else {
        replaceChildren(list);
        sayInDialog(message, error.message);
      }
    }
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const note = text.value.trim();
    if (!note) {
      sayInDialog(message, TEXT.noteMissing);
      text.focus();
      return;
    }
    const submit = form.querySelector('[type=submit]');
    submit.disabled = true;
    try {
      await send(orderRequest.comment(order.id, note));
      text.value = '';
      sayInDialog(message, TEXT.noted, 'success');
      await load(opened);
    } catch (error) {
      if (error.status === 401) dialog.close();
      else sayInDialog(message, error.message);
    } finally {
      submit.disabled = false;
    }
  });

  return async (chosen) => {
    const opening = ++opened;
    order = chosen;
    $('#history-heading').textContent = TEXT.heading(order.id);
    $('#history-summary').textContent = [
      orderTitle(order),
      label(PRIORITY_LABELS, order.priority),
      label(STATUS_LABELS, order.status),
    ].join(' · ');
    $('#history-problem').textContent = order.problem ?? '';
    text.value = '';
    replaceChildren(list, el('li', {}, TEXT.loading));
    openDialog(dialog, message);
    await load(opening);
  };
}
