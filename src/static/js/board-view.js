// Drawing the board: the work list (searched, filtered, sorted by priority
// then age, optionally grouped) and the member list.

import { el, replaceChildren } from './dom.js';
import { isAssignedTo, isOpen, selectOrders } from './orders.js';
import { clock, timeWithAge } from './time.js';
import { label, MEMBER_STATUS_LABELS, PRIORITIES, PRIORITY_LABELS, STATUS, STATUSES, STATUS_LABELS } from './vocab.js';

export function renderOrders(container, state, { admin, me, filters, actions }) {
  const names = new Map(state.members.map((member) => [member.id, member.name]));
  const shown = selectOrders(state.orders, filters, me);

  if (!state.orders.length) {
    replaceChildren(
      container,
      el(
        'p',
        { class: 'empty' },
        admin ? 'No work orders yet.' : 'No work orders are assigned to you yet. Orders you are named on appear here.',
      ),
    );
    return shown;
  }
  if (!shown.length) {
    replaceChildren(container, el('p', { class: 'empty' }, 'No work orders match this search and these filters.'));
    return shown;
  }

  const now = clock.now();
  // Orders without items are left out of the counts; unknown counts stay undefined.
  const itemsOf = (order) => (state.checklistsKnown ? (state.checklists.get(order.id) ?? 0) : undefined);
  const card = (order) => orderCard(order, { admin, me, names, items: itemsOf(order), actions, now });
  if (!filters.groupBy) {
    replaceChildren(container, el('div', { class: 'order-list' }, shown.map(card)));
    return shown;
  }

  const [keys, labels] = filters.groupBy === 'status' ? [STATUSES, STATUS_LABELS] : [PRIORITIES, PRIORITY_LABELS];
  const extra = [...new Set(shown.map((order) => order[filters.groupBy]))].filter((key) => !keys.includes(key));
  const sections = [...keys, ...extra]
    .map((key) => ({ key, orders: shown.filter((order) => order[filters.groupBy] === key) }))
    .filter((group) => group.orders.length)
    .map(({ key, orders }) => {
      const headingId = `group-${filters.groupBy}-${key || 'none'}`;
      return el(
        'section',
        { class: 'order-group', 'aria-labelledby': headingId },
        el('h2', { id: headingId }, label(labels, key), ' ', el('span', { class: 'count' }, `(${orders.length})`)),
        el('div', { class: 'order-list' }, orders.map(card)),
      );
    });
  replaceChildren(container, sections);
  return shown;
}

function badge(kind, word, labels) {
  return el('span', { class: `badge ${kind}-${word || 'none'}` }, label(labels, word));
}

// items: the order's checklist item count, or undefined when unknown.
function orderCard(order, { admin, me, names, items, actions, now }) {
  const headingId = `order-${order.id}-title`;
  const reasonId = `order-${order.id}-reason`;
  const executorIds = order.executors ?? [];
  const executors = executorIds.map((id) => names.get(id) ?? `member ${id}`);
  const assignedToMe = isAssignedTo(order, me);
  const open = isOpen(order);
  const checklistKnown = items !== undefined;
  const blocked = checklistKnown && !items;

  const details = [
    ['Location', order.location],
    ['Requester', order.requester ?? '—'],
    ['Reported', timeWithAge(order.time, now)],
    ['Working hours', order.workingHours ?? '—'],
    ['Executors', executors.length ? executors.join(', ') : 'none yet'],
    order.completedAt ? ['Completed', timeWithAge(order.completedAt, now)] : null,
  ].filter(Boolean);

  const buttons = [];
  const add = (text, action, name, extra) =>
    buttons.push(button(text, action, `${name} work order ${order.id}`, extra));
  if (open) {
    if (admin && order.status !== STATUS.progress)
      add('Assign', () => actions.open.assign(order), 'Assign executors to');
    if (order.status !== STATUS.progress && assignedToMe) add('Take', () => actions.open.take(order), 'Take');
    add('Checklist', () => actions.open.checklist(order), 'Checklist of');
    if (order.status === STATUS.progress && assignedToMe) {
      add('Complete', () => actions.open.complete(order), 'Complete', {
        disabled: blocked,
        'aria-describedby': blocked ? reasonId : undefined,
      });
    }
  }
  if (admin) add('Delete', () => actions.open.remove(order), 'Delete', { class: 'button danger small' });

  let checklistLine = null;
  if (open && checklistKnown) {
    checklistLine = items
      ? el('p', { class: 'checklist-state ok' }, `Safety checklist: ${items} ${items === 1 ? 'item' : 'items'}`)
      : el(
          'p',
          { class: 'checklist-state missing', id: reasonId },
          order.status === STATUS.progress
            ? 'No safety checklist yet: it must have one before it can be completed.'
            : 'No safety checklist yet.',
        );
  }

  return el(
    'article',
    {
      // Completed orders need no attention: no priority edge.
      class: `order-card priority-edge-${open ? order.priority || 'none' : 'done'}`,
      'aria-labelledby': headingId,
      dataset: { id: order.id, status: order.status, priority: order.priority },
    },
    el(
      'div',
      { class: 'order-head' },
      el('h3', { id: headingId }, el('span', { class: 'order-id' }, `#${order.id}`), ' ', order.device || 'Work order'),
      el(
        'div',
        { class: 'badges' },
        badge('priority', order.priority, PRIORITY_LABELS),
        badge('status', order.status, STATUS_LABELS),
      ),
    ),
    el('p', { class: 'problem' }, order.problem),
    el(
      'dl',
      { class: 'meta' },
      details.map(([term, value]) => el('div', {}, el('dt', {}, term), el('dd', {}, String(value)))),
    ),
    checklistLine,
    buttons.length ? el('div', { class: 'actions' }, buttons) : null,
  );

  function button(text, onclick, accessibleName, extra = {}) {
    return el(
      'button',
      {
        type: 'button',
        class: 'button small secondary',
        'aria-label': accessibleName,
        // Lets a redraw give focus back to the same button.
        'data-focus-key': `${order.id}:${text}`,
        onclick,
        ...extra,
      },
      text,
    );
  }
}

export function renderMembers(list, members, me) {
  if (!members.length) {
    replaceChildren(list, el('li', { class: 'empty' }, 'No members yet.'));
    return;
  }
  replaceChildren(
    list,
    [...members]
      .sort((a, b) => a.name.localeCompare(b.name))
      .map((member) =>
        el(
          'li',
          { dataset: { memberId: member.id, status: member.status } },
          el(
            'span',
            { class: 'member-name' },
            member.name,
            member.id === me?.id ? el('span', { class: 'you' }, ' (you)') : null,
          ),
          el('span', { class: 'tag' }, member.role),
          badge('member', member.status, MEMBER_STATUS_LABELS),
        ),
      ),
  );
}
