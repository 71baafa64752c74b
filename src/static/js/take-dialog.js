// Taking an order: the order's problem and its safety checks come first, and
// Take stays disabled until a check is ticked (or the technician writes one
// of their own); then who carries it out. A technician named on the order
// but on another job cannot be kept on it: the dialog says who the take
// takes off the order and asks before it goes ahead.

import { listMembers, send } from './api.js';
import { $, $$, replaceChildren, say } from './dom.js';
import { checkbox, lines, memberChoice, openDialog, sayInDialog, sendFromDialog } from './dialog-kit.js';
import { orderSnapshot } from './kept-rules.js';
import { orderRequest } from './order-requests.js';
import { orderTitle } from './orders.js';
import { outbox } from './outbox.js';
import { session } from './storage.js';
import { andList, MEMBER_STATUS, STANDARD_CHECKS } from './vocab.js';

const TEXT = {
  heading: (id) => `Take work order #${id}`,
  needsCheck: 'Tick at least one safety check to start.',
  noTechnician: 'Choose at least one technician.',
  takenOff: 'On another job: taken off this order',
  removed: (names, many) =>
    `${names} ${many ? 'are' : 'is'} on another job and will be taken off this order when you take it.`,
  confirmHeading: (names) => `Take it without ${names}?`,
  confirmText: (title, names, many) =>
    `${title}: ${names} ${many ? 'are' : 'is'} named on this order but on another job. Taking it takes ${many ? 'them' : names} off the order.`,
  confirmLabel: (names) => `Take without ${names}`,
  back: 'Go back',
};

export function wireTake({ state, actions, ask }) {
  const dialog = $('#take-dialog');
  const form = $('#take-form');
  const message = $('#take-message');
  const submit = form.querySelector('[type=submit]');
  const needsCheck = $('#take-needs-check');
  const removedNote = $('#take-removed');
  let order = null;
  let touched = false; // the technicians were changed since the dialog opened
  let opened = 0; // how often the dialog was opened: a late answer of an earlier opening is dropped

  const checks = () => [
    ...$$('input[name=check]:checked', form).map((box) => box.value),
    ...lines($('#take-extra').value),
  ];
  const chosen = () => $$('input[name=executor]:checked', form).map((box) => Number(box.value));
  const memberOf = (id) => state.members.find((member) => member.id === id);
  const isBusy = (member) => member?.status === MEMBER_STATUS.onjob;
  // Named on the order but on another job: the take takes them off it.
  const takenOff = () =>
    (order.executors ?? [])
      .map(memberOf)
      .filter((member) => isBusy(member) && member.id !== session.member()?.id)
      .map((member) => member.name);

  function update() {
    const ready = checks().length > 0;
    submit.disabled = !ready;
    needsCheck.hidden = ready;
  }
  form.addEventListener('input', update);
  form.addEventListener('change', (event) => {
    if (event.target.name === 'executor') touched = true;
    update();
  });

  // The caller and the order's technicians are proposed, unless they are on
  // another job; once the technician changed the choice, it is kept.
  function showMembers() {
    const me = session.member();
    const picked = touched ? new Set(chosen()) : new Set([...(order.executors ?? []), me?.id]);
    const named = new Set(order.executors ?? []);
    replaceChildren(
      $('#take-executors'),
      state.members.map((member) =>
        memberChoice('executor', member, me, {
          checked: picked.has(member.id) && !isBusy(member),
          disabled: isBusy(member),
          note: isBusy(member) && named.has(member.id) ? TEXT.takenOff : '',
        }),
      ),
    );
    const names = takenOff();
    say(removedNote, names.length ? TEXT.removed(andList(names), names.length > 1) : '', 'warn');
  }

  // Who is on a job changes all the time: the dialog shows it as it is now.
  async function refreshMembers(opening) {
    try {
      const members = await listMembers();
      state.members = members ?? [];
      if (opening === opened && dialog.open) showMembers();
    } catch {
      // The list as last loaded stays; the server still refuses busy technicians.
    }
  }

  function fillChecks(existing) {
    replaceChildren(
      $('#take-checks'),
      STANDARD_CHECKS.map((check) => checkbox('check', check, check, { checked: existing.includes(check) })),
    );
    $('#take-extra').value = existing.filter((item) => !STANDARD_CHECKS.includes(item)).join('\n');
    update();
  }

  async function take() {
    const step = { executors: chosen(), checklist: checks() };
    const kept = { orderId: order.id, title: orderTitle(order), seen: orderSnapshot(order) };
    const opening = opened;
    const outcome = await sendFromDialog({
      dialog,
      form,
      message,
      actions,
      orderId: order.id,
      call: () => send(orderRequest.take(order.id, step)),
      keep: async (failure) => {
        await outbox.add('take', step, { ...kept, ...failure });
        return 'take';
      },
    });
    // A technician went on another job meanwhile: show who, as it is now.
    if (outcome.error?.status === 409) await refreshMembers(opening);
    update();
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!checks().length) return sayInDialog(message, TEXT.needsCheck);
    if (!chosen().length) return sayInDialog(message, TEXT.noTechnician);
    const names = takenOff();
    if (names.length) {
      const list = andList(names);
      const many = names.length > 1;
      const go = await ask({
        heading: TEXT.confirmHeading(list),
        text: TEXT.confirmText(orderTitle(order), list, many),
        confirmLabel: TEXT.confirmLabel(list),
        cancelLabel: TEXT.back,
      });
      if (!go) return undefined;
    }
    return take();
  });

  return async (chosenOrder) => {
    const opening = ++opened;
    order = chosenOrder;
    touched = false;
    $('#take-heading').textContent = TEXT.heading(order.id);
    $('#take-summary').textContent = orderTitle(order);
    $('#take-problem').textContent = order.problem;
    showMembers();
    fillChecks([]);
    openDialog(dialog, message);
    const reads = [refreshMembers(opening)];
    // The items themselves are read only for the order being taken.
    if (state.checklists.get(order.id)) {
      reads.push(
        send(orderRequest.checklist(order.id)).then(
          (answer) => {
            if (opening === opened && dialog.open) fillChecks(answer?.checklist ?? []);
          },
          (error) => {
            if (error.status === 401) dialog.close();
            else sayInDialog(message, error.message);
          },
        ),
      );
    }
    await Promise.all(reads);
  };
}
