// Drawing the board: order cards, grouped and filtered, and the member list.

import { el, replaceChildren } from './dom.js';
import {
  label,
  MEMBER_STATUS_LABELS,
  newestFirst,
  PRIORITIES,
  PRIORITY_LABELS,
  STATUSES,
  STATUS_LABELS,
} from './vocab.js';

export function renderOrders(container, state, { admin, me, filters, actions }) {
  const names = new Map(state.members.map((member) => [member.id, member.name]));
  const shown = state.orders
    .filter((order) => !filters.status || order.status === filters.status)
    .filter((order) => !filters.priority || order.priority === filters.priority)
    .sort(newestFirst);

  if (!state.orders.length) {
    replaceChildren(
      container,
      el(
        'p',
        { class: 'empty' },
        admin ? 'No work orders yet.' : 'No work orders are assigned to you yet. Orders you are named on appear here.',
      ),
    );
    return;
  }
  if (!shown.length) {
    replaceChildren(container, el('p', { class: 'empty' }, 'No work orders match these filters.'));
    return;
  }

  const card = (order) => orderCard(order, { admin, me, names, checklist: state.checklists.get(order.id), actions });
  if (!filters.groupBy) {
    replaceChildren(container, el('div', { class: 'order-list' }, shown.map(card)));
    return;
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
}

function badge(kind, word, labels) {
  return el('span', { class: `badge ${kind}-${word || 'none'}` }, label(labels, word));
}

function orderCard(order, { admin, me, names, checklist, actions }) {
  const headingId = `order-${order.id}-title`;
  const reasonId = `order-${order.id}-reason`;
  const executors = (order.executors ?? []).map((id) => names.get(id) ?? `member ${id}`);
  const checklistKnown = checklist !== undefined;
  const hasChecklist = Array.isArray(checklist) && checklist.length > 0;
  const blocked = checklistKnown && !hasChecklist;

  const details = [
    ['Location', order.location],
    ['Requester', order.requester ?? '—'],
    ['Time', order.time || '—'],
    ['Working hours', order.workingHours ?? '—'],
    ['Executors', executors.length ? executors.join(', ') : 'none yet'],
    order.completedAt ? ['Completed', order.completedAt] : null,
  ].filter(Boolean);

  const buttons = [];
  if (order.status !== 'completed') {
    if (order.status !== 'progress') {
      buttons.push(button('Take', () => actions.open.take(order), `Take work order ${order.id}`));
    }
    buttons.push(button('Checklist', () => actions.open.checklist(order), `Checklist of work order ${order.id}`));
    if (order.status === 'progress') {
      buttons.push(
        button('Complete', () => actions.open.complete(order), `Complete work order ${order.id}`, {
          disabled: blocked,
          'aria-describedby': blocked ? reasonId : undefined,
        }),
      );
    }
  }
  if (admin) {
    buttons.push(
      button('Delete', () => actions.open.remove(order), `Delete work order ${order.id}`, { class: 'button danger small' }),
    );
  }

  let checklistLine = null;
  if (order.status !== 'completed' && checklistKnown) {
    checklistLine = hasChecklist
      ? el(
          'p',
          { class: 'checklist-state ok' },
          `Safety checklist: ${checklist.length} ${checklist.length === 1 ? 'item' : 'items'}`,
        )
      : el(
          'p',
          { class: 'checklist-state missing', id: reasonId },
          order.status === 'progress'
            ? 'No safety checklist yet: it must have one before it can be completed.'
            : 'No safety checklist yet.',
        );
  }

  return el(
    'article',
    {
      class: `order-card priority-edge-${order.priority || 'none'}`,
      'aria-labelledby': headingId,
      dataset: { id: order.id, status: order.status, priority: order.priority },
    },
    el(
      'div',
      { class: 'order-head' },
      el('h3', { id: headingId }, el('span', { class: 'order-id' }, `#${order.id}`), ' ', order.device || 'Work order'),
      el('div', { class: 'badges' }, badge('priority', order.priority, PRIORITY_LABELS), badge('status', order.status, STATUS_LABELS)),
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
      { type: 'button', class: 'button small secondary', 'aria-label': accessibleName, onclick, ...extra },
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
