// The connection banner, and the one source of what the pages say about the
// server and the steps kept on this device: the banner, the board's message
// and its cards all read the state kept here (onConnectionChange).
//
// It says so, visibly, when the server cannot be reached or runs without
// its database, and sends the work orders, takes and completions kept on
// this device by itself once the server answers again (or the browser
// reports it is online), each when its back-off allows; a button sends them
// at once. Kept steps the server refused, or that wait for the technician's
// confirmation, are listed with their reason and a way to discard them.

import { ApiError, listMembers, NODB_MESSAGE, OFFLINE_MESSAGE, onCallOutcome } from './api.js';
import { el, replaceChildren } from './dom.js';
import { isDue } from './kept-rules.js';
import { describe, heldText, keptText, sentText } from './kept-words.js';
import { outbox, OUTBOX_CHANGED_EVENT } from './outbox.js';
import { sendKept as sendOutbox } from './outbox-sender.js';
import { sendKeptPhotos } from './photo-outbox.js';
import { session } from './storage.js';
import { clock, displayTime } from './time.js';

const PROBE_WHILE_DOWN_MS = 5000;
const PROBE_WHILE_UP_MS = 30000;

const TEXT = {
  down: {
    offline: OFFLINE_MESSAGE,
    nodb: NODB_MESSAGE,
    dberror: 'The server cannot use its database right now.',
  },
  keptWhileDown:
    'Work orders, takes and completions you enter now are kept on this device and sent when it answers again.',
  staleFigures: 'The figures shown may be out of date.',
  signInToSend: 'Sign in to send them.',
  openBoard: 'Open the board to send them.',
  tryAgain: 'Try again',
  sendNow: 'Send kept steps now',
  sending: 'Sending…',
  send: 'Send',
  discard: 'Discard',
  retryAt: (date) => `not sent yet, tried again at ${displayTime(date).slice(11)}`,
  entryName: (entry) => describe(entry),
};

// Everything the pages show about the connection: state ('up', 'offline',
// 'nodb', 'dberror') and the kept entries as last read, oldest first.
const current = { state: 'up', kept: [] };
const listeners = new Set();

// When the board's live stream last brought something (a change or its
// heartbeat). The server writes to the stream only after reading its
// database, so while the stream talks the banner need not ask.
let streamHeardAt = -Infinity;

export function noteStreamHeard(heard = true) {
  streamHeardAt = heard ? clock.now().getTime() : -Infinity;
}

// listener(snapshot) is called with { state, kept } now and on every change.
export function onConnectionChange(listener) {
  listeners.add(listener);
  listener({ ...current });
}

function announce() {
  for (const listener of listeners) listener({ ...current });
}

export function startConnectionBanner(banner, { canSend = false, onSent = () => {} } = {}) {
  let probing = false;
  let sending = false;
  let probeTimer = 0;
  let sendTimer = 0;
  let sendMessage = '';

  function scheduleProbe() {
    clearTimeout(probeTimer);
    probeTimer = setTimeout(probeUnlessHeard, current.state === 'up' ? PROBE_WHILE_UP_MS : PROBE_WHILE_DOWN_MS);
  }

  function probeUnlessHeard() {
    const quiet = clock.now().getTime() - streamHeardAt;
    if (current.state === 'up' && quiet < PROBE_WHILE_UP_MS) scheduleProbe();
    else probe();
  }

  // Wakes the sender when the earliest entry in back-off becomes due.
  function scheduleSend() {
    clearTimeout(sendTimer);
    const waits = current.kept.filter((entry) => !entry.lastError && !entry.held && entry.nextAttemptAt);
    if (!waits.length || !canSend) return;
    const due = Math.min(...waits.map((entry) => entry.nextAttemptAt));
    sendTimer = setTimeout(() => sendKept(), Math.max(0, due - clock.now().getTime()) + 50);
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
      scheduleProbe();
    }
  }

  function setState(next) {
    if (next !== current.state) {
      current.state = next;
      scheduleProbe();
      render();
      announce();
    }
    // The server answers: whatever is kept and due goes out now.
    if (current.state === 'up') {
      sendKept();
      sendPhotos();
    }
  }

  // Photos kept on this device go out once the server answers, after the
  // steps kept before them, from whichever page is open.
  let sendingPhotos = false;
  async function sendPhotos() {
    if (sendingPhotos || !session.token()) return;
    sendingPhotos = true;
    try {
      while (sending) await new Promise((resolve) => setTimeout(resolve, 100));
      await sendKeptPhotos();
    } catch {
      // Kept: tried again when the server next answers.
    } finally {
      sendingPhotos = false;
    }
  }

  onCallOutcome((outcome) => {
    if (!outcome || (outcome.kind === 'http' && outcome.status < 500)) setState('up');
    else if (outcome.kind === 'http') {
      // A 500 may be the failure of one request rather than of the
      // database: ask the probe before saying so.
      if (!probing) probe();
    } else setState(outcome.kind);
  });

  window.addEventListener('online', probe);
  // Kept entries change in this tab or another one (both raise the event).
  window.addEventListener(OUTBOX_CHANGED_EVENT, refreshKept);

  async function refreshKept() {
    try {
      current.kept = await outbox.list();
    } catch {
      current.kept = [];
    }
    render();
    announce();
    scheduleSend();
  }

  // Sends from this tab unless another tab is sending already; that tab's
  // removals reach this banner through the change event. force: the member
  // asked, so entries waiting for their back-off go too.
  async function sendKept({ force = false } = {}) {
    if (sending || !canSend || !session.token() || current.state !== 'up') return;
    const now = clock.now().getTime();
    if (!current.kept.some((entry) => isDue(entry, now, { force }))) return;
    sending = true;
    render();
    let outcome = null;
    try {
      outcome = await sendOutbox({ force });
    } finally {
      sending = false;
    }
    const sent = sentText(outcome?.sent ?? {});
    if (sent) sendMessage = sent;
    await refreshKept();
    if (sent) onSent();
  }

  function keptItem(entry) {
    const now = clock.now();
    let reason = null;
    const buttons = [];
    const button = (text, onclick, name) =>
      el('button', { type: 'button', class: 'button secondary small', 'aria-label': name, onclick }, text);
    if (entry.lastError) {
      reason = el('span', { class: 'kept-error' }, ` — ${entry.lastError}`);
    } else if (entry.held) {
      reason = el('span', { class: 'kept-held' }, ` — ${heldText(entry, now)}`);
      const confirmAndSend = async () => {
        await outbox.confirm(entry.key);
        await refreshKept();
        sendKept();
      };
      buttons.push(button(TEXT.send, confirmAndSend, `${TEXT.send}: ${TEXT.entryName(entry)}`));
    } else if (entry.nextAttemptAt > now.getTime()) {
      reason = el('span', {}, ` — ${TEXT.retryAt(new Date(entry.nextAttemptAt))}`);
    }
    if (entry.lastError || entry.held) {
      buttons.push(button(TEXT.discard, () => outbox.remove(entry.key), `${TEXT.discard}: ${TEXT.entryName(entry)}`));
    }
    return el(
      'li',
      { dataset: { key: entry.key } },
      el('span', {}, TEXT.entryName(entry)),
      reason,
      canSend && buttons.length ? el('span', { class: 'kept-actions' }, buttons) : null,
    );
  }

  function show(kind, ...children) {
    banner.dataset.kind = kind;
    replaceChildren(banner, ...children);
    banner.hidden = false;
  }

  function render() {
    const { state, kept } = current;
    const keptLine = keptText(kept);

    if (state !== 'up') {
      show(
        'down',
        el('strong', {}, TEXT.down[state]),
        ' ',
        el('span', {}, canSend ? TEXT.keptWhileDown : TEXT.staleFigures),
        kept.length ? el('p', {}, keptLine) : null,
        el('button', { type: 'button', class: 'button secondary', onclick: probe }, TEXT.tryAgain),
      );
      return;
    }

    if (kept.length && canSend && session.token()) {
      const sendable = kept.some((entry) => !entry.lastError && !entry.held);
      show(
        'pending',
        el('strong', {}, keptLine),
        el('ul', { class: 'kept-list' }, kept.map(keptItem)),
        sendable
          ? el(
              'button',
              { type: 'button', class: 'button', onclick: () => sendKept({ force: true }), disabled: sending },
              sending ? TEXT.sending : TEXT.sendNow,
            )
          : null,
      );
      return;
    }

    if (kept.length && canSend) {
      show('pending', el('span', {}, keptLine, ' ', TEXT.signInToSend));
      return;
    }

    if (kept.length) {
      show('pending', el('span', {}, keptLine, ' '), el('a', { href: '/' }, TEXT.openBoard));
      return;
    }

    if (sendMessage) {
      show('ok', el('span', {}, sendMessage));
      return;
    }
    banner.hidden = true;
    replaceChildren(banner);
  }

  render();
  scheduleProbe();
  // Entries kept earlier are sent as soon as the server is found answering.
  refreshKept().then(() => {
    if (current.kept.length && canSend) probe();
  });
  return { refresh: refreshKept, probe, isUp: () => current.state === 'up', sendKept };
}
