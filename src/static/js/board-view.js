// Drawing the board: the work list (searched, filtered, sorted by priority
// then age, optionally grouped) and the member list.

import { orderCard } from './board-card.js';
import { el, replaceChildren } from './dom.js';
import { busyOn, selectOrders } from './orders.js';
import { clock } from './time.js';
import {
  label,
  MEMBER_STATUS,
  MEMBER_STATUS_LABELS,
  PRIORITIES,
  PRIORITY_LABELS,
  ROLE_LABELS,
  STATUSES,
  STATUS_LABELS,
} from './vocab.js';

const TEXT = {
  noOrders: 'No work orders yet.',
  noneAssigned: 'No work orders are assigned to you yet. Orders you are named on appear here.',
  noneRecorded: 'You have not recorded any work orders yet.',
  noMatch: 'No work orders match this search and these filters.',
  busy: (job) => `You are on a job${job ? ` (#${job})` : ''}: complete it before you take another order.`,
  noMembers: 'No members yet.',
  you: ' (you)',
  membersCount: (all, busy) => `${all} ${all === 1 ? 'member' : 'members'}, ${busy} on a job`,
};

// Cards already drawn, by order id, with what they were drawn from: a
// redraw reuses every card whose order and circumstances are unchanged, so
// a refresh that changes one order rebuilds one card.
const drawnCards = new Map();

// Puts nodes into parent in this order, touching only what differs.
function reconcile(parent, nodes) {
  let cursor = parent.firstChild;
  for (const node of nodes) {
    if (node === cursor) cursor = cursor.nextSibling;
    else parent.insertBefore(node, cursor);
  }
  while (cursor) {
    const next = cursor.nextSibling;
    cursor.remove();
    cursor = next;
  }
}

// The child of container with this class, made when missing.
function part(container, className) {
  return (
    [...container.children].find((child) => child.classList.contains(className)) ?? el('div', { class: className })
  );
}

// view: { orders (the list shown: the board's or the recorded one), recorded
// (true for the list of orders the member recorded), notice (a message in
// place of that list) }. state: members, checklists, kept, expanded,
// justAdded; the board's own orders tell whether the member is on a job.
// Cards are drawn for the first `limit` orders shown (and up to the order
// just added); answers { shown, drawn }: every order the filters let
// through and how many of them have a card.
export function renderOrders(container, state, view, { admin, me, filters, actions, limit = Infinity }) {
  const names = new Map(state.members.map((member) => [member.id, member.name]));
  const shown = view.notice ? [] : selectOrders(view.orders, filters, me);

  if (view.notice || !view.orders.length) {
    let text = view.notice;
    if (!text) text = view.recorded ? TEXT.noneRecorded : admin ? TEXT.noOrders : TEXT.noneAssigned;
    replaceChildren(container, el('p', { class: 'empty' }, text));
    return { shown, drawn: 0 };
  }
  if (!shown.length) {
    replaceChildren(container, el('p', { class: 'empty' }, TEXT.noMatch));
    return { shown, drawn: 0 };
  }

  const now = clock.now();
  const minute = Math.floor(now.getTime() / 60000);
  const myself = state.members.find((member) => member.id === me?.id) ?? me;
  const busy = busyOn(state.orders, myself);
  // Orders without items are left out of the counts; unknown counts stay undefined.
  const itemsOf = (order) => (state.checklistsKnown ? (state.checklists.get(order.id) ?? 0) : undefined);
  const keptOf = (order) => state.kept.find((entry) => entry.kind !== 'create' && entry.orderId === order.id);
  const card = (order) => {
    const ctx = {
      admin,
      me,
      busyOn: busy,
      names,
      items: itemsOf(order),
      keptStep: keptOf(order),
      expanded: state.expanded.has(order.id),
      justAdded: state.justAdded === order.id,
      actions,
      now,
    };
    // Ages are shown to the minute.
    const key = JSON.stringify([
      order,
      admin,
      me?.id,
      busy,
      (order.executors ?? []).map((id) => names.get(id)),
      ctx.items,
      ctx.keptStep ? [ctx.keptStep.key, ctx.keptStep.kind, ctx.keptStep.lastError, ctx.keptStep.held] : null,
      ctx.expanded,
      ctx.justAdded,
      minute,
    ]);
    const drawn = drawnCards.get(order.id);
    if (drawn?.key === key) return drawn.node;
    const node = orderCard(order, ctx);
    drawnCards.set(order.id, { key, node });
    return node;
  };
  const justAdded = shown.findIndex((order) => order.id === state.justAdded);
  const count = Math.min(shown.length, Math.max(limit, justAdded + 1));
  const drawnOrders = shown.slice(0, count);
  const wanted = new Set(drawnOrders.map((order) => order.id));
  for (const id of drawnCards.keys()) if (!wanted.has(id)) drawnCards.delete(id);

  // Take is not offered while the member is on a job: said once, above the list.
  let busyNote = null;
  if (busy !== null) {
    const old = container.querySelector(':scope > #busy-note');
    busyNote =
      old?.textContent === TEXT.busy(busy) ? old : el('p', { class: 'notice', id: 'busy-note' }, TEXT.busy(busy));
  }
  if (!filters.groupBy) {
    const list = part(container, 'order-list');
    reconcile(list, drawnOrders.map(card));
    reconcile(container, [busyNote, list].filter(Boolean));
    return { shown, drawn: count };
  }

  const [keys, labels] = filters.groupBy === 'status' ? [STATUSES, STATUS_LABELS] : [PRIORITIES, PRIORITY_LABELS];
  const extra = [...new Set(shown.map((order) => order[filters.groupBy]))].filter((key) => !keys.includes(key));
  const sections = [...keys, ...extra]
    .map((key) => ({
      key,
      total: shown.filter((order) => order[filters.groupBy] === key).length,
      orders: drawnOrders.filter((order) => order[filters.groupBy] === key),
    }))
    .filter((group) => group.orders.length)
    .map(({ key, total, orders }) => {
      const headingId = `group-${filters.groupBy}-${key || 'none'}`;
      return el(
        'section',
        { class: 'order-group', 'aria-labelledby': headingId },
        el('h2', { id: headingId }, label(labels, key), ' ', el('span', { class: 'count' }, `(${total})`)),
        el('div', { class: 'order-list' }, orders.map(card)),
      );
    });
  replaceChildren(container, busyNote, sections);
  return { shown, drawn: count };
}

// The member list, and its count in the line that opens it.
export function renderMembers(list, count, members, me) {
  const busy = members.filter((member) => member.status === MEMBER_STATUS.onjob).length;
  count.textContent = TEXT.membersCount(members.length, busy);
  if (!members.length) {
    replaceChildren(list, el('li', { class: 'empty' }, TEXT.noMembers));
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
            member.id === me?.id ? el('span', { class: 'you' }, TEXT.you) : null,
          ),
          el('span', { class: 'tag' }, label(ROLE_LABELS, member.role)),
          el('span', { class: `badge member-${member.status || 'none'}` }, label(MEMBER_STATUS_LABELS, member.status)),
        ),
      ),
  );
}
