// What every dialog of the board shares: opening it, showing its messages
// where they are seen, sending its request, and its choice boxes.

import { el, say } from './dom.js';
import { keptNote } from './kept-words.js';
import { refusalMessage } from './refusals.js';
import { clock } from './time.js';
import { label, MEMBER_STATUS_LABELS, ROLE_LABELS } from './vocab.js';

export function openDialog(dialog, message) {
  say(message, '');
  dialog.showModal();
}

// Shows a message in the dialog's live region (announced by its role) and
// scrolls it into sight: on a phone with the keyboard up, the dialog shows
// only a few lines above its button bar (CSS keeps the message clear of it).
export function sayInDialog(region, message, kind = 'error') {
  say(region, message, kind);
  if (message) region.scrollIntoView({ block: 'nearest' });
}

export function lines(text) {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter(Boolean);
}

// Sends a dialog's request; on success closes it and reports the API's
// message on the board, on a refusal shows why in the dialog (an order
// deleted meanwhile says so) and tells the board it may be out of date.
// With the server unavailable, keep (when given) stores the step in the
// outbox, to be sent by itself once the server answers again:
// keep({ failedAt, retryAfter }) answers the kept entry's kind.
// orderId: the order the step is about, 0 for none.
export async function sendFromDialog({ dialog, form, message, actions, call, keep = null, orderId = 0 }) {
  const submit = form.querySelector('[type=submit]');
  submit.disabled = true;
  try {
    const answer = await call();
    dialog.close();
    actions.done(answer.message);
    return { sent: true };
  } catch (error) {
    if (error.status === 401) {
      dialog.close();
    } else if (error.unavailable && keep) {
      const kind = await keep({ failedAt: clock.now().getTime(), retryAfter: error.retryAfter });
      dialog.close();
      actions.kept(`${error.message} ${keptNote(kind)}`);
    } else {
      sayInDialog(message, await refusalMessage(error, orderId));
      if (!error.unavailable) actions.stale();
    }
    return { sent: false, error };
  } finally {
    submit.disabled = false;
  }
}

export function checkbox(name, value, text, { checked = false, disabled = false, note = '' } = {}) {
  const id = `${name}-${String(value).replace(/[^a-z0-9]+/gi, '-')}`;
  return el(
    'div',
    { class: 'choice' },
    el('input', { type: 'checkbox', id, name, value, checked, disabled }),
    el('label', { for: id }, text, note ? el('span', { class: 'hint' }, ` ${note}`) : null),
  );
}

// A member as a choice: name (marked when it is the caller), role and status.
export function memberChoice(name, member, me, { checked, disabled, note = '' }) {
  return checkbox(name, member.id, `${member.name}${member.id === me?.id ? ' (you)' : ''}`, {
    checked,
    disabled,
    note: note || `${label(ROLE_LABELS, member.role)}, ${label(MEMBER_STATUS_LABELS, member.status)}`,
  });
}
