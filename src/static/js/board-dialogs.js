// The board's dialogs: a new work order, assigning technicians, taking an
// order (take-dialog.js), editing its safety checklist, confirming a
// completion (with its close-out) or a deletion, and an order's history
// (history-dialog.js).

import { listMembers, send } from './api.js';
import { readCloseOut } from './closeout.js';
import { $, $$, el, replaceChildren } from './dom.js';
import { memberChoice, openDialog, sayInDialog, sendFromDialog } from './dialog-kit.js';
import { wireHistory } from './history-dialog.js';
import { resumeOrder, wireHold } from './hold-dialog.js';
import { orderSnapshot } from './kept-rules.js';
import { keptNote } from './kept-words.js';
import { orderRequest } from './order-requests.js';
import { orderTitle } from './orders.js';
import { newKey, outbox } from './outbox.js';
import { draft, session } from './storage.js';
import { wireTake } from './take-dialog.js';
import { clock, displayTime, parseDisplayTime } from './time.js';
import { MEMBER_STATUS, STANDARD_CHECKS } from './vocab.js';

const TEXT = {
  timeFormat: 'Write the time as YYYY-MM-DD HH:MM, for example 2024-05-31 14:05.',
  forEquipment: (code, name) => `For machine ${code}: ${name}. It goes into this machine's history.`,
  created: (message, id, admin) =>
    `${message} (#${id}).${admin ? '' : ' It is under Recorded by me, and on your board once you are named as a technician.'}`,
  complete: {
    heading: (id) => `Complete work order #${id}?`,
    text: (title, problem) => `${title}: “${problem}”. Its technicians become available again.`,
    confirmLabel: 'Complete',
    cancelLabel: 'Not yet',
  },
  remove: {
    heading: (id) => `Delete work order #${id}?`,
    text: (title, problem) => `${title}: “${problem}”. This cannot be undone.`,
    confirmLabel: (id) => `Delete #${id}`,
    cancelLabel: 'Keep it',
  },
  removeItem: (text) => `Remove item: ${text}`,
  remove_: 'Remove',
  checklistItem: 'Checklist item',
};

const CREATE_FIELDS = ['priority', 'requester', 'location', 'device', 'problem', 'time', 'workingHours'];

export function wireDialogs({ state, actions, isAdmin }) {
  for (const close of $$('[data-close]')) {
    close.addEventListener('click', () => close.closest('dialog').close());
  }
  const confirm = wireConfirm(actions);
  return {
    create: wireCreate(actions, isAdmin),
    assign: wireAssign(state, actions),
    take: wireTake({ state, actions, ask: confirm.ask }),
    checklist: wireChecklist(actions),
    remove: (order) => confirmDelete(order, confirm.send),
    complete: (order) => confirmComplete(order, confirm.send),
    history: wireHistory(state),
    hold: wireHold(actions),
    resume: (order) => resumeOrder(order, actions),
  };
}

// A draft belongs to the member who typed it: another member signing in
// on the same browser never sees it.
const myDraft = {
  load() {
    const saved = draft.load();
    const me = session.member();
    return saved && me && saved.memberId === me.id && saved.fields ? saved.fields : null;
  },
  save(fields) {
    draft.save({ memberId: session.member()?.id, fields });
  },
};

function wireCreate(actions, isAdmin) {
  const dialog = $('#create-dialog');
  const form = $('#create-form');
  const message = $('#create-message');
  const equipmentLine = $('#create-equipment');
  // The machine a "Report a problem" named: { id, code, name, location }.
  let equipment = null;

  const fields = () => Object.fromEntries(CREATE_FIELDS.map((name) => [name, form.elements[name].value]));

  form.addEventListener('input', () => myDraft.save(fields()));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!form.reportValidity()) return;
    const { time, ...values } = fields();
    const typed = time.trim();
    const reportedAt = typed ? parseDisplayTime(typed) : clock.now();
    if (!reportedAt) {
      sayInDialog(message, TEXT.timeFormat);
      form.elements.time.focus();
      return;
    }
    const order = { ...values, reportedAt: reportedAt.toISOString() };
    if (equipment) order.equipmentId = equipment.id;

    const submit = form.querySelector('[type=submit]');
    submit.disabled = true;
    // The key goes with every sending of this order, so a create whose
    // answer was lost is not made a second time when the kept copy is sent.
    const key = newKey();
    try {
      const answer = await send(orderRequest.create(order, key));
      draft.clear();
      form.reset();
      dialog.close();
      actions.done(TEXT.created(answer.message, answer.data.id, isAdmin()), { created: answer.data.id });
    } catch (error) {
      if (error.unavailable) {
        await outbox.add('create', order, { key, failedAt: clock.now().getTime(), retryAfter: error.retryAfter });
        draft.clear();
        form.reset();
        dialog.close();
        actions.kept(`${error.message} ${keptNote('create')}`);
      } else if (error.status !== 401) {
        sayInDialog(message, error.message);
      } else {
        dialog.close();
      }
    } finally {
      submit.disabled = false;
    }
  });

  // machine: the equipment the order is for, whose name and location fill
  // the form; none for an order typed from scratch.
  return (machine = null) => {
    form.reset();
    const saved = myDraft.load();
    for (const name of CREATE_FIELDS) {
      if (saved && saved[name] !== undefined) form.elements[name].value = saved[name];
    }
    if (!form.elements.time.value) form.elements.time.value = displayTime(clock.now());
    equipment = machine;
    equipmentLine.hidden = !machine;
    if (machine) {
      form.elements.device.value = machine.name;
      if (machine.location) form.elements.location.value = machine.location;
      equipmentLine.textContent = TEXT.forEquipment(machine.code, machine.name);
    }
    openDialog(dialog, message);
  };
}

function wireChecklist(actions) {
  const dialog = $('#checklist-dialog');
  const form = $('#checklist-form');
  const message = $('#checklist-message');
  const list = $('#checklist-items');
  const newItem = $('#checklist-new');
  let order = null;

  replaceChildren(
    $('#standard-checks'),
    STANDARD_CHECKS.map((check) => el('option', { value: check })),
  );

  function itemRow(text) {
    const row = el('li', {});
    const input = el('input', { value: text, 'aria-label': TEXT.checklistItem });
    input.value = text;
    row.append(
      input,
      el(
        'button',
        {
          type: 'button',
          class: 'button secondary small',
          'aria-label': TEXT.removeItem(text),
          onclick: () => {
            row.remove();
            newItem.focus();
          },
        },
        TEXT.remove_,
      ),
    );
    return row;
  }

  function add() {
    const text = newItem.value.trim();
    if (!text) return;
    list.append(itemRow(text));
    newItem.value = '';
    newItem.focus();
  }

  $('#checklist-add').addEventListener('click', add);
  newItem.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      add();
    }
  });

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const pending = newItem.value.trim();
    if (pending) add();
    const items = $$('input', list)
      .map((input) => input.value.trim())
      .filter(Boolean);
    await sendFromDialog({
      dialog,
      form,
      message,
      actions,
      orderId: order.id,
      call: () => send(orderRequest.saveChecklist(order.id, items)),
    });
  });

  const save = form.querySelector('button[type="submit"]');
  let opened = 0; // how often the dialog was opened: a late answer of an earlier opening is dropped

  return async (chosen) => {
    const opening = ++opened;
    order = chosen;
    $('#checklist-summary').textContent = orderTitle(order);
    replaceChildren(list);
    newItem.value = '';
    openDialog(dialog, message);
    // Items typed while the saved ones load are kept after them; saving
    // waits for them, as it would replace them with the typed items alone.
    save.disabled = true;
    try {
      const answer = await send(orderRequest.checklist(order.id));
      if (opening === opened) list.prepend(...(answer?.checklist ?? []).map(itemRow));
    } catch (error) {
      if (error.status === 401) dialog.close();
      else sayInDialog(message, error.message);
    } finally {
      if (opening === opened) save.disabled = false;
    }
  };
}

function wireAssign(state, actions) {
  const dialog = $('#assign-dialog');
  const form = $('#assign-form');
  const message = $('#assign-message');
  let order = null;
  let touched = false; // the choices were changed since the dialog opened
  form.addEventListener('change', () => {
    touched = true;
  });

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const executors = $$('input[name=assignee]:checked', form).map((box) => Number(box.value));
    await sendFromDialog({
      dialog,
      form,
      message,
      actions,
      call: () => send(orderRequest.assign(order.id, executors)),
    });
  });

  function showMembers(members) {
    const me = session.member();
    const current = new Set(order.executors ?? []);
    replaceChildren(
      $('#assign-members'),
      [...members]
        .sort((a, b) => a.name.localeCompare(b.name))
        .map((member) =>
          memberChoice('assignee', member, me, {
            checked: current.has(member.id),
            // One already named stays selectable, so leaving them is a choice.
            disabled: member.status === MEMBER_STATUS.onjob && !current.has(member.id),
          }),
        ),
    );
  }

  return async (chosen) => {
    order = chosen;
    touched = false;
    $('#assign-summary').textContent = orderTitle(order);
    showMembers(state.members);
    openDialog(dialog, message);
    // Who is on a job changes all the time: show it as it is now.
    try {
      const members = await listMembers();
      state.members = members ?? [];
      if (dialog.open && !touched) showMembers(state.members);
    } catch {
      // The list as last loaded stays; the server still refuses busy members.
    }
  };
}

// One dialog asks before every step that cannot be taken back. send()
// sends the step once confirmed; ask() only answers whether the member
// confirmed (true) or went back (false), for a dialog that sends itself.
function wireConfirm(actions) {
  const dialog = $('#confirm-dialog');
  const form = $('#confirm-form');
  const message = $('#confirm-message');
  const ok = $('#confirm-ok');
  let step = null;
  let answer = null; // resolves ask()

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (step) return sendFromDialog({ dialog, form, message, actions, ...step });
    const resolve = answer;
    answer = null;
    dialog.close();
    return resolve?.(true);
  });
  dialog.addEventListener('close', () => {
    answer?.(false);
    answer = null;
  });

  // closeOut: the fields of a completion's close-out are shown, empty.
  function open({ heading, text, confirmLabel, cancelLabel, danger = false, closeOut = false }) {
    const fields = $('#closeout-fields');
    fields.hidden = !closeOut;
    for (const field of $$('input, select, textarea', fields)) field.value = '';
    $('#confirm-heading').textContent = heading;
    $('#confirm-text').textContent = text;
    ok.textContent = confirmLabel;
    ok.className = danger ? 'button danger' : 'button';
    $('#confirm-cancel').textContent = cancelLabel;
    openDialog(dialog, message);
    $('#confirm-cancel').focus();
  }

  return {
    // sendNow: the step's call; keep, orderId: as sendFromDialog takes them.
    send({ sendNow, keep = null, orderId = 0, ...words }) {
      step = { call: sendNow, keep, orderId };
      open(words);
    },
    ask(words) {
      step = null;
      return new Promise((resolve) => {
        answer = resolve;
        open(words);
      });
    },
  };
}

function confirmComplete(order, confirm) {
  const step = () => ({ completedAt: clock.now().toISOString(), closeOut: readCloseOut($('#closeout-fields')) });
  const words = TEXT.complete;
  confirm({
    heading: words.heading(order.id),
    text: words.text(orderTitle(order), order.problem),
    confirmLabel: words.confirmLabel,
    cancelLabel: words.cancelLabel,
    closeOut: true,
    orderId: order.id,
    sendNow: () => send(orderRequest.complete(order.id, step())),
    keep: async (failure) => {
      const kept = { orderId: order.id, title: orderTitle(order), seen: orderSnapshot(order), ...failure };
      await outbox.add('complete', step(), kept);
      return 'complete';
    },
  });
}

function confirmDelete(order, confirm) {
  const words = TEXT.remove;
  confirm({
    heading: words.heading(order.id),
    text: words.text(orderTitle(order), order.problem),
    confirmLabel: words.confirmLabel(order.id),
    cancelLabel: words.cancelLabel,
    danger: true,
    orderId: order.id,
    sendNow: () => send(orderRequest.remove(order.id)),
  });
}
