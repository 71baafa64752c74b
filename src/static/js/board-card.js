// One work order on the board: a compact card (priority, status, age, a
// title line from the problem, device and location, and at most one main
// step) that opens on a tap to the whole order, its other steps and, behind
// "More", deleting it.

import { el } from './dom.js';
import { CARD_NOTES } from './kept-words.js';
import { isAssignedTo, isOnHold, isOpen } from './orders.js';
import { ageText, parseDisplayTime, timeWithAge } from './time.js';
import { HOLD_LABELS, label, PRIORITY_LABELS, STATUS, STATUS_LABELS } from './vocab.js';

const TEXT = {
  untitled: 'Work order',
  justAdded: 'New',
  done: (age) => `done ${age}`,
  details: {
    requester: 'Requester',
    reported: 'Reported',
    hours: 'Estimated hours',
    technicians: 'Assigned technicians',
    completed: 'Completed',
    onHold: 'On hold',
  },
  onHold: (reason) => `On hold: ${label(HOLD_LABELS, reason)}`,
  heldBy: (hold) => [hold.text, hold.by && `(${hold.by})`].filter(Boolean).join(' '),
  noTechnicians: 'none yet',
  member: (id) => `member ${id}`,
  checklist: (items) => `Safety checklist: ${items} ${items === 1 ? 'item' : 'items'}`,
  noChecklist: 'No safety checklist yet: it needs one before it can be completed.',
  // In the place of Take while the technician is on another job (the
  // board says why above the list).
  busy: (job) => (job ? `On job #${job}` : 'On a job'),
  buttons: {
    take: ['Take', 'Take work order'],
    complete: ['Complete', 'Complete work order'],
    assign: ['Assign', 'Assign technicians to work order'],
    checklist: ['Checklist', 'Checklist of work order'],
    delete: ['Delete', 'Delete work order'],
    history: ['History', 'History and notes of work order'],
    hold: ['Hold', 'Put on hold work order'],
    resume: ['Resume', 'Resume work order'],
  },
  more: 'More',
  moreName: (id) => `More steps for work order ${id}`,
  page: 'Photos and notes',
  pageName: (id) => `Photos and notes of work order ${id}, with its history`,
};

// The first line of the problem, which names the order on its card.
export function titleLine(order) {
  const first = (order.problem ?? '').trim().split('\n')[0].trim();
  return first || order.device || TEXT.untitled;
}

function badge(kind, word, labels) {
  return el('span', { class: `badge ${kind}-${word || 'none'}` }, label(labels, word));
}

// How old the order is: reported for open orders, done for completed ones.
function age(order, now) {
  const completed = parseDisplayTime(order.completedAt);
  if (!isOpen(order) && completed) return TEXT.done(ageText(completed, now));
  const reported = parseDisplayTime(order.time);
  return reported ? ageText(reported, now) : (order.time ?? '');
}

// The card's main step and the line that explains it (or why there is
// none): a waiting kept step, Take (not offered while the technician is on
// another job), Complete (once the order has a checklist), or Assign for
// an Admin.
function mainStep(order, ctx) {
  const { admin, me, busyOn, items, keptStep } = ctx;
  if (!isOpen(order)) return {};
  if (keptStep) {
    const note = keptStep.lastError ? CARD_NOTES.refused : keptStep.held ? CARD_NOTES.held : CARD_NOTES[keptStep.kind];
    return { note };
  }
  const mine = isAssignedTo(order, me);
  if (isOnHold(order)) return mine || admin ? { step: 'resume' } : {};
  if (mine && order.status !== STATUS.progress) {
    return busyOn === null ? { step: 'take' } : { busy: TEXT.busy(busyOn) };
  }
  if (mine) {
    const blocked = items !== undefined && !items;
    return blocked ? { step: 'complete', disabled: true, note: TEXT.noChecklist, warn: true } : { step: 'complete' };
  }
  if (admin && order.status !== STATUS.progress) return { step: 'assign' };
  return {};
}

// ctx: admin, me, busyOn (the id of the order the member is on, 0 when
// unknown, null when not on a job), names (member id -> name), items (the
// checklist's item count, undefined when unknown), keptStep (a kept take or
// completion of this order), expanded, justAdded, actions, now.
export function orderCard(order, ctx) {
  const ids = {
    title: `order-${order.id}-title`,
    details: `order-${order.id}-details`,
    note: `order-${order.id}-note`,
  };
  const { actions, now } = ctx;
  const open = isOpen(order);
  const main = mainStep(order, ctx);

  function button(kind, onclick, extra = {}) {
    const [text, name] = TEXT.buttons[kind];
    return el(
      'button',
      {
        type: 'button',
        class: 'button small secondary',
        'aria-label': `${name} ${order.id}`,
        // Lets a redraw give focus back to the same button.
        'data-focus-key': `${order.id}:${kind}`,
        onclick,
        ...extra,
      },
      text,
    );
  }
  const openers = {
    take: () => actions.open.take(order),
    complete: () => actions.open.complete(order),
    assign: () => actions.open.assign(order),
    checklist: () => actions.open.checklist(order),
    delete: () => actions.open.remove(order),
    history: () => actions.open.history(order),
    hold: () => actions.open.hold(order),
    resume: () => actions.open.resume(order),
  };

  const toggle = el(
    'button',
    {
      type: 'button',
      class: 'order-toggle',
      'aria-expanded': String(ctx.expanded),
      'aria-controls': ids.details,
      'data-focus-key': `${order.id}:toggle`,
    },
    el('span', { class: 'order-line' }, el('span', { class: 'order-id' }, `#${order.id}`), ' ', titleLine(order)),
    el('span', { class: 'order-place' }, [order.device, order.location, age(order, now)].filter(Boolean).join(' · ')),
  );
  const details = orderDetails(order, { ...ctx, ids, open, main, button, openers });
  details.hidden = !ctx.expanded;
  toggle.addEventListener('click', () => {
    const expanded = toggle.getAttribute('aria-expanded') !== 'true';
    toggle.setAttribute('aria-expanded', String(expanded));
    details.hidden = !expanded;
    card.classList.toggle('expanded', expanded);
    actions.expanded(order.id, expanded);
  });

  let action = null;
  if (main.step) {
    action = button(main.step, openers[main.step], {
      class: 'button small',
      disabled: main.disabled,
      'aria-describedby': main.note ? ids.note : undefined,
    });
  } else if (main.busy) {
    action = el('span', { class: 'order-busy' }, main.busy);
  }
  const note = main.note ? el('p', { class: `order-note${main.warn ? ' warn' : ''}`, id: ids.note }, main.note) : null;

  const card = el(
    'article',
    {
      // Completed orders need no attention: no priority edge.
      class: [
        'order-card',
        `priority-edge-${open ? order.priority || 'none' : 'done'}`,
        ctx.expanded ? 'expanded' : '',
        ctx.justAdded ? 'just-added' : '',
      ]
        .filter(Boolean)
        .join(' '),
      'aria-labelledby': ids.title,
      dataset: { id: order.id, status: order.status, priority: order.priority },
    },
    el(
      'div',
      { class: 'order-top' },
      el(
        'span',
        { class: 'badges' },
        ctx.justAdded ? el('span', { class: 'badge just-added-badge' }, TEXT.justAdded) : null,
        badge('priority', order.priority, PRIORITY_LABELS),
        badge('status', order.status, STATUS_LABELS),
        isOnHold(order) ? el('span', { class: 'badge status-hold' }, TEXT.onHold(order.hold.reason)) : null,
      ),
      action,
    ),
    el('h3', { id: ids.title, class: 'order-title' }, toggle),
    note,
    details,
  );
  return card;
}

// The opened part of a card: the whole problem, every detail, the
// checklist's state and the steps besides the main one.
function orderDetails(order, ctx) {
  const { admin, names, items, now, ids, open, main, button, openers } = ctx;
  const technicians = (order.executors ?? []).map((id) => names.get(id) ?? TEXT.member(id));
  const rows = [
    [TEXT.details.requester, order.requester ?? '—'],
    [TEXT.details.reported, timeWithAge(order.time, now)],
    [TEXT.details.hours, order.workingHours ?? '—'],
    [TEXT.details.technicians, technicians.length ? technicians.join(', ') : TEXT.noTechnicians],
    order.completedAt ? [TEXT.details.completed, timeWithAge(order.completedAt, now)] : null,
    isOnHold(order) && TEXT.heldBy(order.hold) ? [TEXT.details.onHold, TEXT.heldBy(order.hold)] : null,
  ].filter(Boolean);

  // An order in progress without a checklist is the one state worth a
  // warning: it cannot be completed. A pending one simply has none yet.
  let checklist = null;
  if (open && items) checklist = el('p', { class: 'checklist-state ok' }, TEXT.checklist(items));
  else if (open && items === 0 && order.status === STATUS.progress && !main.warn) {
    checklist = el('p', { class: 'checklist-state missing' }, TEXT.noChecklist);
  }

  const steps = [
    button('history', openers.history),
    el(
      'a',
      { class: 'button small secondary', href: `/order?id=${order.id}`, 'aria-label': TEXT.pageName(order.id) },
      TEXT.page,
    ),
  ];
  if (open) steps.push(button('checklist', openers.checklist));
  const canHold = order.status === STATUS.progress && !isOnHold(order) && (admin || isAssignedTo(order, ctx.me));
  if (canHold) steps.push(button('hold', openers.hold));
  if (open && admin && order.status !== STATUS.progress && main.step !== 'assign') {
    steps.push(button('assign', openers.assign));
  }
  const more = admin
    ? el(
        'details',
        { class: 'overflow' },
        el('summary', { class: 'button small secondary', 'aria-label': TEXT.moreName(order.id) }, TEXT.more),
        el('div', { class: 'overflow-menu' }, button('delete', openers.delete, { class: 'button small danger' })),
      )
    : null;
  return el(
    'div',
    { class: 'order-details', id: ids.details },
    el('p', { class: 'problem' }, order.problem),
    el(
      'dl',
      { class: 'meta' },
      rows.map(([term, value]) => el('div', {}, el('dt', {}, term), el('dd', {}, String(value)))),
    ),
    checklist,
    steps.length || more ? el('div', { class: 'actions' }, steps, more) : null,
  );
}
