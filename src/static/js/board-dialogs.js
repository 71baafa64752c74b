// The board's dialogs: a new work order, taking an order, editing its
// safety checklist, and confirming a deletion; completing needs no dialog.

import { api, session } from './api.js';
import { $, $$, displayTime, el, inputTime, replaceChildren, say } from './dom.js';
import { draft, outbox } from './outbox.js';
import { label, MEMBER_STATUS_LABELS, STANDARD_CHECKS } from './vocab.js';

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

function orderTitle(order) {
  return `#${order.id} · ${order.device} @ ${order.location}`;
}

// Sends a dialog's request; on success closes it and reports the API's
// message on the board, on failure shows the API's message in the dialog.
async function sendFromDialog(dialog, form, message, actions, call) {
  const submit = form.querySelector('[type=submit]');
  submit.disabled = true;
  try {
    const answer = await call();
    dialog.close();
    actions.done(answer.message);
  } catch (error) {
    if (error.status === 401) dialog.close();
    else say(message, error.message, 'error');
  } finally {
    submit.disabled = false;
  }
}

export function wireDialogs({ state, actions, isAdmin }) {
  for (const close of $$('[data-close]')) {
    close.addEventListener('click', () => close.closest('dialog').close());
  }
  const create = wireCreate(actions, isAdmin);
  const take = wireTake(state, actions);
  const checklist = wireChecklist(actions);
  const remove = wireDelete(actions);
  return { create, take, checklist, remove, complete: (order) => complete(order, actions) };
}

function wireCreate(actions, isAdmin) {
  const dialog = $('#create-dialog');
  const form = $('#create-form');
  const message = $('#create-message');

  const fields = () => Object.fromEntries(CREATE_FIELDS.map((name) => [name, form.elements[name].value]));

  form.addEventListener('input', () => draft.save(fields()));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!form.reportValidity()) return;
    const values = fields();
    const when = values.time ? new Date(values.time) : new Date();
    const body = {
      priority: values.priority,
      requester: values.requester.trim(),
      location: values.location.trim(),
      device: values.device.trim(),
      problem: values.problem.trim(),
      time_display: displayTime(when),
      time_sort: when.toISOString(),
    };
    // The API takes working hours as text.
    if (values.workingHours !== '') body.workingHours = String(values.workingHours);

    const submit = form.querySelector('[type=submit]');
    submit.disabled = true;
    try {
      const answer = await api('POST', '/workorders', { body });
      draft.clear();
      form.reset();
      dialog.close();
      const note = isAdmin() ? '' : ' It appears on your board once you are named as an executor.';
      actions.done(`${answer.message} (#${answer.data.id}).${note}`);
    } catch (error) {
      if (error.unavailable) {
        outbox.add(body);
        draft.clear();
        form.reset();
        dialog.close();
        actions.failed(
          `${error.message} The work order is kept on this device and can be sent when the server answers again.`,
          'info',
        );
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
    const saved = draft.load();
    for (const name of CREATE_FIELDS) {
      if (saved && saved[name] !== undefined) form.elements[name].value = saved[name];
    }
    if (!form.elements.time.value) form.elements.time.value = inputTime(new Date());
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

function wireTake(state, actions) {
  const dialog = $('#take-dialog');
  const form = $('#take-form');
  const message = $('#take-message');
  let order = null;

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const executors = $$('input[name=executor]:checked', form).map((box) => Number(box.value));
    const items = [...$$('input[name=check]:checked', form).map((box) => box.value), ...lines($('#take-extra').value)];
    if (!executors.length) {
      say(message, 'Choose at least one executor.', 'error');
      return;
    }
    await sendFromDialog(dialog, form, message, actions, () =>
      api('POST', `/workorders/${order.id}/take`, {
        body: { executors, safety_checklist_items: items, status: 'progress' },
      }),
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
        const onJob = member.status === 'onjob';
        return checkbox('executor', member.id, `${member.name}${member.id === me?.id ? ' (you)' : ''}`, {
          checked: current.has(member.id) && !onJob,
          disabled: onJob,
          note: `${member.role}, ${label(MEMBER_STATUS_LABELS, member.status)}`,
        });
      }),
    );
    const existing = state.checklists.get(order.id) ?? [];
    replaceChildren(
      $('#take-checks'),
      STANDARD_CHECKS.map((check) => checkbox('check', check, check, { checked: existing.includes(check) })),
    );
    $('#take-extra').value = existing.filter((item) => !STANDARD_CHECKS.includes(item)).join('\n');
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
    await sendFromDialog(dialog, form, message, actions, () =>
      api('PUT', `/workorders/${order.id}/checklist`, { body: { checklist_items: items } }),
    );
  });

  return async (chosen) => {
    order = chosen;
    $('#checklist-summary').textContent = orderTitle(order);
    replaceChildren(list);
    newItem.value = '';
    openDialog(dialog, message);
    try {
      const answer = await api('GET', `/workorders/${order.id}/checklist`);
      replaceChildren(list, (answer?.checklist ?? []).map(itemRow));
    } catch (error) {
      if (error.status === 401) dialog.close();
      else say(message, error.message, 'error');
    }
  };
}

async function complete(order, actions) {
  try {
    const answer = await api('PATCH', `/workorders/${order.id}/complete`, {
      body: { status: 'completed', completed_at_display: displayTime(new Date()) },
    });
    await actions.done(answer.message);
  } catch (error) {
    if (error.status !== 401) actions.failed(error.message);
  }
}

function wireDelete(actions) {
  const dialog = $('#confirm-dialog');
  const form = $('#confirm-form');
  const message = $('#confirm-message');
  let order = null;

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    await sendFromDialog(dialog, form, message, actions, () => api('DELETE', `/workorders/${order.id}`));
  });

  return (chosen) => {
    order = chosen;
    $('#confirm-heading').textContent = `Delete work order #${order.id}?`;
    $('#confirm-text').textContent = `${orderTitle(order)}: “${order.problem}”. This cannot be undone.`;
    openDialog(dialog, message);
    form.querySelector('[data-close]').focus();
  };
}
