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

// view: { orders (the list shown: the board's or the recorded one), recorded
// (true for the list of orders the member recorded), notice (a message in
// place of that list) }. state: members, checklists, kept, expanded,
// justAdded; the board's own orders tell whether the member is on a job.
export function renderOrders(container, state, view, { admin, me, filters, actions }) {
  const names = new Map(state.members.map((member) => [member.id, member.name]));
  const shown = view.notice ? [] : selectOrders(view.orders, filters, me);

  if (view.notice || !view.orders.length) {
    let text = view.notice;
    if (!text) text = view.recorded ? TEXT.noneRecorded : admin ? TEXT.noOrders : TEXT.noneAssigned;
    replaceChildren(container, el('p', { class: 'empty' }, text));
    return shown;
  }
  if (!shown.length) {
    replaceChildren(container, el('p', { class: 'empty' }, TEXT.noMatch));
    return shown;
  }

  const now = clock.now();
  const myself = state.members.find((member) => member.id === me?.id) ?? me;
  const busy = busyOn(state.orders, myself);
  // Orders without items are left out of the counts; unknown counts stay undefined.
  const itemsOf = (order) => (state.checklistsKnown ? (state.checklists.get(order.id) ?? 0) : undefined);
  const keptOf = (order) => state.kept.find((entry) => entry.kind !== 'create' && entry.orderId === order.id);
  const card = (order) =>
    orderCard(order, {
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
    });
  // Take is not offered while the member is on a job: said once, above the list.
  const busyNote = busy === null ? null : el('p', { class: 'notice', id: 'busy-note' }, TEXT.busy(busy));
  if (!filters.groupBy) {
    replaceChildren(container, busyNote, el('div', { class: 'order-list' }, shown.map(card)));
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
  replaceChildren(container, busyNote, sections);
  return shown;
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
