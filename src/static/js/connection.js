// The connection banner: says so, visibly, when the server cannot be
// reached or runs without its database, and sends the work orders, takes and
// completions kept on this device by itself once the server answers again
// (or the browser reports it is online); a button sends them at once.

import { ApiError, listMembers, NODB_MESSAGE, OFFLINE_MESSAGE, onCallOutcome } from './api.js';
import { el, replaceChildren } from './dom.js';
import { orderTitle } from './orders.js';
import { outbox, OUTBOX_CHANGED_EVENT } from './outbox.js';
import { sendKept as sendOutbox } from './outbox-sender.js';
import { session } from './storage.js';
import { label, PRIORITY_LABELS } from './vocab.js';

const PROBE_WHILE_DOWN_MS = 5000;
const PROBE_WHILE_UP_MS = 30000;

const DOWN_TEXT = {
  offline: OFFLINE_MESSAGE,
  nodb: NODB_MESSAGE,
  dberror: 'The server cannot use its database right now.',
};

// One line per kept entry: the new order, or the step on an existing one.
function describe(entry) {
  if (entry.kind === 'create') return `${label(PRIORITY_LABELS, entry.input.priority)} · ${orderTitle(entry.input)}`;
  const title = entry.title || `#${entry.orderId}`;
  return entry.kind === 'take' ? `Take ${title}` : `Complete ${title}`;
}

export function startConnectionBanner(banner, { canSend = false, onSent = () => {} } = {}) {
  let state = 'up';
  let probing = false;
  let sending = false;
  let timer = 0;
  let sendMessage = '';
  // The kept entries as last read from the outbox.
  let kept = [];

  function schedule() {
    clearTimeout(timer);
    timer = setTimeout(probe, state === 'up' ? PROBE_WHILE_UP_MS : PROBE_WHILE_DOWN_MS);
  }

  async function probe() {
    if (probing) return;
    probing = true;
    try {
      await listMembers();
    } catch (error) {
      // A 5xx on the probe itself means the database is failing; any other
      // outcome was already recorded by the outcome listener.
      if (error instanceof ApiError && error.kind === 'http' && error.status >= 500) setState('dberror');
    } finally {
      probing = false;
      schedule();
    }
  }

  function setState(next) {
    if (next !== state) {
      state = next;
      schedule();
    }
    render();
    // The server answers: whatever is kept and not refused goes out now.
    if (state === 'up' && kept.some((entry) => !entry.lastError)) sendKept();
  }

  onCallOutcome((outcome) => {
    if (!outcome || (outcome.kind === 'http' && outcome.status < 500)) setState('up');
    else if (outcome.kind === 'http') {
      // A 500 may be the refusal of one request (an executor already on a
      // job) rather than a database failure: ask the probe before saying so.
      if (!probing) probe();
    } else setState(outcome.kind);
  });

  window.addEventListener('online', probe);
  // Kept entries change in this tab or another one (both raise the event).
  window.addEventListener(OUTBOX_CHANGED_EVENT, refreshKept);

  async function refreshKept() {
    try {
      kept = await outbox.list();
    } catch {
      kept = [];
    }
    render();
  }

  // Sends from this tab unless another tab is sending already; that tab's
  // removals reach this banner through the change event.
  async function sendKept() {
    if (sending || !canSend || !session.token() || state !== 'up') return;
    sending = true;
    render();
    let outcome = null;
    try {
      outcome = await sendOutbox();
    } finally {
      sending = false;
    }
    const sent = outcome?.sent ?? 0;
    if (sent) sendMessage = sent === 1 ? '1 kept work order was sent.' : `${sent} kept work orders were sent.`;
    await refreshKept();
    if (sent) onSent();
  }

  function keptList(entries) {
    return el(
      'ul',
      { class: 'kept-list' },
      entries.map((entry) =>
        el(
          'li',
          {},
          el('span', {}, describe(entry)),
          entry.lastError ? el('span', { class: 'kept-error' }, ` — ${entry.lastError}`) : null,
          canSend && entry.lastError
            ? el(
                'button',
                {
                  type: 'button',
                  class: 'link-button',
                  onclick: () => outbox.remove(entry.key),
                },
                'Discard',
              )
            : null,
        ),
      ),
    );
  }

  function render() {
    const keptText =
      kept.length === 1
        ? '1 work order is kept on this device.'
        : `${kept.length} work orders are kept on this device.`;

    if (state !== 'up') {
      banner.dataset.kind = 'down';
      replaceChildren(
        banner,
        el('strong', {}, DOWN_TEXT[state]),
        ' ',
        el(
          'span',
          {},
          canSend
            ? 'Work orders you enter now are kept on this device and can be sent when the server answers again.'
            : 'The figures shown may be out of date.',
        ),
        kept.length ? el('p', {}, keptText) : null,
        el('button', { type: 'button', class: 'button secondary', onclick: probe }, 'Try again'),
      );
      banner.hidden = false;
      return;
    }

    if (kept.length && canSend && session.token()) {
      banner.dataset.kind = 'pending';
      replaceChildren(
        banner,
        el('strong', {}, 'The server answers again.'),
        ' ',
        el('span', {}, keptText),
        keptList(kept),
        el(
          'button',
          { type: 'button', class: 'button', onclick: sendKept, disabled: sending },
          sending ? 'Sending…' : 'Send kept work orders',
        ),
      );
      banner.hidden = false;
      return;
    }

    if (kept.length && canSend) {
      banner.dataset.kind = 'pending';
      replaceChildren(banner, el('span', {}, keptText, ' Sign in to send them.'));
      banner.hidden = false;
      return;
    }

    if (kept.length) {
      banner.dataset.kind = 'pending';
      replaceChildren(banner, el('span', {}, keptText, ' '), el('a', { href: '/' }, 'Open the board to send them.'));
      banner.hidden = false;
      return;
    }

    if (sendMessage) {
      banner.dataset.kind = 'ok';
      replaceChildren(banner, el('span', {}, sendMessage));
      banner.hidden = false;
      return;
    }
    banner.hidden = true;
    replaceChildren(banner);
  }

  render();
  schedule();
  // Entries kept earlier are sent as soon as the server is found answering.
  refreshKept().then(() => {
    if (kept.length && canSend) probe();
  });
  return { refresh: refreshKept, probe, isUp: () => state === 'up', sendKept };
}
