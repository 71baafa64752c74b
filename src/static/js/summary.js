// The summary page: counts of the caller's work orders by status and
// priority, and the orders themselves as a printable table.

import { api, listMembers, session } from './api.js';
import { $, displayTime, el, replaceChildren } from './dom.js';
import { startPage } from './page.js';
import { label, newestFirst, PRIORITIES, PRIORITY_LABELS, STATUSES, STATUS_LABELS } from './vocab.js';

const content = $('#summary-content');

// Known words first, in their usual order, then anything else the data holds.
function keysOf(orders, field, known) {
  const extra = [...new Set(orders.map((order) => order[field]))].filter((key) => !known.includes(key));
  return [...known, ...extra];
}

function countsTable(orders) {
  const statuses = keysOf(orders, 'status', STATUSES);
  const priorities = keysOf(orders, 'priority', PRIORITIES);
  const count = (status, priority) =>
    orders.filter((o) => (!status || o.status === status) && (!priority || o.priority === priority)).length;

  return el(
    'div',
    { class: 'table-wrap' },
    el(
      'table',
      { class: 'counts-table' },
      el('caption', {}, 'Work orders by status and priority'),
      el(
        'thead',
        {},
        el(
          'tr',
          {},
          el('th', { scope: 'col' }, 'Status'),
          priorities.map((p) => el('th', { scope: 'col', class: 'num' }, label(PRIORITY_LABELS, p))),
          el('th', { scope: 'col', class: 'num' }, 'Total'),
        ),
      ),
      el(
        'tbody',
        {},
        statuses.map((s) =>
          el(
            'tr',
            { dataset: { status: s } },
            el('th', { scope: 'row' }, label(STATUS_LABELS, s)),
            priorities.map((p) => el('td', { class: 'num' }, count(s, p))),
            el('td', { class: 'num' }, count(s, null)),
          ),
        ),
      ),
      el(
        'tfoot',
        {},
        el(
          'tr',
          { dataset: { status: 'total' } },
          el('th', { scope: 'row' }, 'Total'),
          priorities.map((p) => el('td', { class: 'num' }, count(null, p))),
          el('td', { class: 'num' }, orders.length),
        ),
      ),
    ),
  );
}

function ordersTable(orders, members) {
  const names = new Map(members.map((m) => [m.id, m.name]));
  const columns = ['#', 'Time', 'Priority', 'Status', 'Requester', 'Location', 'Device', 'Problem', 'Executors', 'Hours', 'Completed'];
  return el(
    'div',
    { class: 'table-wrap' },
    el(
      'table',
      { class: 'orders-table' },
      el('caption', {}, 'Work orders, newest first'),
      el('thead', {}, el('tr', {}, columns.map((c) => el('th', { scope: 'col' }, c)))),
      el(
        'tbody',
        {},
        [...orders].sort(newestFirst).map((o) =>
          el(
            'tr',
            { dataset: { id: o.id } },
            el('td', { class: 'num' }, o.id),
            el('td', { class: 'time-cell' }, o.time || '—'),
            el('td', {}, label(PRIORITY_LABELS, o.priority)),
            el('td', {}, label(STATUS_LABELS, o.status)),
            el('td', {}, o.requester ?? '—'),
            el('td', {}, o.location),
            el('td', {}, o.device),
            el('td', { class: 'problem-cell' }, o.problem),
            el('td', {}, (o.executors ?? []).map((id) => names.get(id) ?? `member ${id}`).join(', ') || '—'),
            el('td', { class: 'num' }, o.workingHours ?? '—'),
            el('td', {}, o.completedAt || '—'),
          ),
        ),
      ),
    ),
  );
}

async function load() {
  try {
    const [orders, members] = await Promise.all([api('GET', '/workorders'), listMembers().catch(() => [])]);
    const list = orders ?? [];
    const admin = session.member()?.role === 'Admin';
    $('#summary-scope').textContent = `${admin ? 'All work orders' : 'Work orders you are assigned to'}, as of ${displayTime(
      new Date(),
    )}.`;
    replaceChildren(
      content,
      countsTable(list),
      list.length ? ordersTable(list, members ?? []) : el('p', { class: 'empty' }, 'No work orders to list.'),
    );
  } catch (error) {
    if (error.status === 401) return;
    replaceChildren(content, el('p', { class: 'notice', 'data-kind': 'error', role: 'alert' }, error.message));
  } finally {
    content.setAttribute('aria-busy', 'false');
  }
}

$('#print').addEventListener('click', () => window.print());
if (startPage(content)) load();
else content.setAttribute('aria-busy', 'false');
