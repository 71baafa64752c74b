// Putting an order in progress on hold (what it waits for, in a few words)
// and resuming it. While it waits, its technicians are free for other jobs;
// both steps need the server, so they are not kept for later offline.

import { send } from './api.js';
import { openDialog, sayInDialog, sendFromDialog } from './dialog-kit.js';
import { $ } from './dom.js';
import { orderRequest } from './order-requests.js';
import { orderTitle } from './orders.js';

const TEXT = {
  summary: (order) => `#${order.id} ${orderTitle(order)}`,
  textMissing: 'Say what the job is waiting for.',
};

export function wireHold(actions) {
  const dialog = $('#hold-dialog');
  const form = $('#hold-form');
  const message = $('#hold-message');
  let order = null;

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const reason = form.elements.reason.value;
    const text = form.elements.text.value.trim();
    if (reason === 'other' && !text) {
      sayInDialog(message, TEXT.textMissing);
      form.elements.text.focus();
      return;
    }
    await sendFromDialog({
      dialog,
      form,
      message,
      actions,
      orderId: order.id,
      call: () => send(orderRequest.hold(order.id, reason, text)),
    });
  });

  return (chosen) => {
    order = chosen;
    form.reset();
    $('#hold-summary').textContent = TEXT.summary(order);
    openDialog(dialog, message);
  };
}

// Resumes at once: the card's button says what it does.
export async function resumeOrder(order, actions) {
  try {
    const answer = await send(orderRequest.resume(order.id));
    actions.done(answer.message);
  } catch (error) {
    if (error.status === 401) return;
    actions.failed(error.message);
    if (!error.unavailable) actions.stale();
  }
}
