// The board's dialogs: a new work order, assigning executors, taking an
// order, editing its safety checklist, and confirming a completion or a
// deletion.

import { listMembers, send } from './api.js';
import { $, $$, el, replaceChildren, say } from './dom.js';
import { orderRequest } from './order-requests.js';
import { orderTitle } from './orders.js';
import { newKey, outbox } from './outbox.js';
import { draft, session } from './storage.js';
import { clock, displayTime, parseDisplayTime } from './time.js';
import { label, MEMBER_STATUS, MEMBER_STATUS_LABELS, STANDARD_CHECKS } from './vocab.js';

const CREATE_FIELDS = ['priority', 'requester', 'location', 'device', 'problem', 'time', 'workingHours'];

function openDialog(dialog, message) {
  say(message, '');
  dialog.showModal();
}

function lines(text) {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter(Boolean);
}

const KEPT_NOTE = 'can be sent when the server answers again.';

// Sends a dialog's request; on success closes it and reports the API's
// message on the board, on failure shows the API's message in the dialog.
// With the server unavailable, keep() (when given) stores the step in the
// outbox, to be sent by itself once the server answers again.
async function sendFromDialog(dialog, form, message, actions, call, keep) {
  const submit = form.querySelector('[type=submit]');
  submit.disabled = true;
  try {
    const answer = await call();
    dialog.close();
    actions.done(answer.message);
  } catch (error) {
    if (error.status === 401) dialog.close();
    else if (error.unavailable && keep) {
      await keep();
      dialog.close();
      actions.failed(`${error.message} The step is kept on this device and ${KEPT_NOTE}`, 'info');
    } else say(message, error.message, 'error');
  } finally {
    submit.disabled = false;
  }
}

export function wireDialogs({ state, actions, isAdmin }) {
  for (const close of $$('[data-close]')) {
    close.addEventListener('click', () => close.closest('dialog').close());
  }
  const create = wireCreate(actions, isAdmin);
  const assign = wireAssign(state, actions);
  const take = wireTake(state, actions);
  const checklist = wireChecklist(actions);
  const confirm = wireConfirm(actions);
  return {
    create,
    assign,
    take,
    checklist,
    remove: (order) => confirmDelete(order, confirm),
    complete: (order) => confirmComplete(order, confirm),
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

  const fields = () => Object.fromEntries(CREATE_FIELDS.map((name) => [name, form.elements[name].value]));

  form.addEventListener('input', () => myDraft.save(fields()));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!form.reportValidity()) return;
    const { time, ...values } = fields();
    const typed = time.trim();
    const reportedAt = typed ? parseDisplayTime(typed) : clock.now();
    if (!reportedAt) {
      say(message, 'Write the time as YYYY-MM-DD HH:MM, for example 2024-05-31 14:05.', 'error');
      form.elements.time.focus();
      return;
    }
    const order = { ...values, reportedAt: reportedAt.toISOString() };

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
      const note = isAdmin() ? '' : ' It appears on your board once you are named as an executor.';
      actions.done(`${answer.message} (#${answer.data.id}).${note}`);
    } catch (error) {
      if (error.unavailable) {
        await outbox.add('create', order, { key });
        draft.clear();
        form.reset();
        dialog.close();
        actions.failed(`${error.message} The work order is kept on this device and ${KEPT_NOTE}`, 'info');
      } else if (error.status !== 401) {
        say(message, error.message, 'error');
      } else {
        dialog.close();
      }
    } finally {
      submit.disabled = false;
    }
  });

  return () => {
    form.reset();
    const saved = myDraft.load();
    for (const name of CREATE_FIELDS) {
      if (saved && saved[name] !== undefined) form.elements[name].value = saved[name];
    }
    if (!form.elements.time.value) form.elements.time.value = displayTime(clock.now());
    openDialog(dialog, message);
  };
}

function checkbox(name, value, text, { checked = false, disabled = false, note = '' } = {}) {
  const id = `${name}-${String(value).replace(/[^a-z0-9]+/gi, '-')}`;
  return el(
    'div',
    { class: 'choice' },
    el('input', { type: 'checkbox', id, name, value, checked, disabled }),
    el('label', { for: id }, text, note ? el('span', { class: 'hint' }, ` ${note}`) : null),
  );
}

// A member as a choice: name (marked when it is the caller), role and status.
function memberChoice(name, member, me, { checked, disabled }) {
  return checkbox(name, member.id, `${member.name}${member.id === me?.id ? ' (you)' : ''}`, {
    checked,
    disabled,
    note: `${member.role}, ${label(MEMBER_STATUS_LABELS, member.status)}`,
  });
}

function wireTake(state, actions) {
  const dialog = $('#take-dialog');
  const form = $('#take-form');
  const message = $('#take-message');
  let order = null;

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const executors = $$('input[name=executor]:checked', form).map((box) => Number(box.value));
    const checklist = [
      ...$$('input[name=check]:checked', form).map((box) => box.value),
      ...lines($('#take-extra').value),
    ];
    if (!executors.length) {
      say(message, 'Choose at least one executor.', 'error');
      return;
    }
    const step = { executors, checklist };
    const kept = { orderId: order.id, title: orderTitle(order) };
    await sendFromDialog(
      dialog,
      form,
      message,
      actions,
      () => send(orderRequest.take(order.id, step)),
      () => outbox.add('take', step, kept),
    );
  });

  return async (chosen) => {
    order = chosen;
    const me = session.member();
    const current = new Set(order.executors ?? []);
    if (me) current.add(me.id);
    $('#take-summary').textContent = orderTitle(order);
    replaceChildren(
      $('#take-executors'),
      state.members.map((member) => {
        const onJob = member.status === MEMBER_STATUS.onjob;
        return memberChoice('executor', member, me, { checked: current.has(member.id) && !onJob, disabled: onJob });
      }),
    );
    const fill = (existing) => {
      replaceChildren(
        $('#take-checks'),
        STANDARD_CHECKS.map((check) => checkbox('check', check, check, { checked: existing.includes(check) })),
      );
      $('#take-extra').value = existing.filter((item) => !STANDARD_CHECKS.includes(item)).join('\n');
    };
    fill([]);
    openDialog(dialog, message);
    // The items themselves are read only for the order being taken.
    if (!state.checklists.get(order.id)) return;
    try {
      const answer = await send(orderRequest.checklist(order.id));
      if (dialog.open) fill(answer?.checklist ?? []);
    } catch (error) {
      if (error.status === 401) dialog.close();
      else say(message, error.message, 'error');
    }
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
    const input = el('input', { value: text, 'aria-label': 'Checklist item' });
    input.value = text;
    row.append(
      input,
      el(
        'button',
        {
          type: 'button',
          class: 'button secondary small',
          'aria-label': `Remove item: ${text}`,
          onclick: () => {
            row.remove();
            newItem.focus();
          },
        },
        'Remove',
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
    await sendFromDialog(dialog, form, message, actions, () => send(orderRequest.saveChecklist(order.id, items)));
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
      else say(message, error.message, 'error');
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
    await sendFromDialog(dialog, form, message, actions, () => send(orderRequest.assign(order.id, executors)));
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

// One dialog asks before every step that cannot be taken back.
function wireConfirm(actions) {
  const dialog = $('#confirm-dialog');
  const form = $('#confirm-form');
  const message = $('#confirm-message');
  const ok = $('#confirm-ok');
  let call = null;
  let keepCall = null;

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    await sendFromDialog(dialog, form, message, actions, call, keepCall);
  });

  return ({ heading, text, confirmLabel, cancelLabel, danger, sendNow, keep = null }) => {
    call = sendNow;
    keepCall = keep;
    $('#confirm-heading').textContent = heading;
    $('#confirm-text').textContent = text;
    ok.textContent = confirmLabel;
    ok.className = danger ? 'button danger' : 'button';
    $('#confirm-cancel').textContent = cancelLabel;
    openDialog(dialog, message);
    $('#confirm-cancel').focus();
  };
}

function confirmComplete(order, confirm) {
  const step = () => ({ completedAt: clock.now().toISOString() });
  confirm({
    heading: `Complete work order #${order.id}?`,
    text: `${orderTitle(order)}: “${order.problem}”. Its executors go back to standby.`,
    confirmLabel: 'Complete',
    cancelLabel: 'Not yet',
    sendNow: () => send(orderRequest.complete(order.id, step())),
    keep: () => outbox.add('complete', step(), { orderId: order.id, title: orderTitle(order) }),
  });
}

function confirmDelete(order, confirm) {
  confirm({
    heading: `Delete work order #${order.id}?`,
    text: `${orderTitle(order)}: “${order.problem}”. This cannot be undone.`,
    confirmLabel: 'Delete',
    cancelLabel: 'Keep it',
    danger: true,
    sendNow: () => send(orderRequest.remove(order.id)),
  });
}
