// The summary page: counts of the caller's work orders by status and
// priority, and the orders themselves as a printable table.

import { listMembers, send } from './api.js';
import { $, el, replaceChildren } from './dom.js';
import { orderRequest } from './order-requests.js';
import { newestFirst } from './orders.js';
import { startPage } from './page.js';
import { session } from './storage.js';
import { clock, displayTime, timeWithAge } from './time.js';
import { ADMIN_ROLE, label, PRIORITIES, PRIORITY_LABELS, STATUSES, STATUS_LABELS } from './vocab.js';

const content = $('#summary-content');

// Known words first, in their usual order, then anything else the data holds.
function keysOf(orders, field, known) {
  const extra = [...new Set(orders.map((order) => order[field]))].filter((key) => !known.includes(key));
  return [...known, ...extra];
}

// A table's scroll box: reachable with the keyboard, named for screen readers.
function tableWrap(name, table) {
  return el('div', { class: 'table-wrap', tabindex: '0', role: 'region', 'aria-label': name }, table);
}

function countsTable(orders) {
  const statuses = keysOf(orders, 'status', STATUSES);
  const priorities = keysOf(orders, 'priority', PRIORITIES);
  const count = (status, priority) =>
    orders.filter((o) => (!status || o.status === status) && (!priority || o.priority === priority)).length;

  return tableWrap(
    'Counts by status and priority',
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
  const columns = [
    '#',
    'Reported',
    'Priority',
    'Status',
    'Requester',
    'Location',
    'Device',
    'Problem',
    'Executors',
    'Hours',
    'Completed',
  ];
  const now = clock.now();
  // Each cell carries its column's name, shown beside it when the rows are
  // stacked on a narrow screen.
  const cell = (column, value, attributes = {}) => el('td', { ...attributes, 'data-label': column }, value);
  return tableWrap(
    'Work orders',
    el(
      'table',
      { class: 'orders-table' },
      el('caption', {}, 'Work orders, newest first'),
      el(
        'thead',
        {},
        el(
          'tr',
          {},
          columns.map((c) => el('th', { scope: 'col' }, c)),
        ),
      ),
      el(
        'tbody',
        {},
        [...orders]
          .sort(newestFirst)
          .map((o) =>
            el(
              'tr',
              { dataset: { id: o.id } },
              cell('#', o.id, { class: 'num' }),
              cell('Reported', timeWithAge(o.time, now), { class: 'time-cell' }),
              cell('Priority', label(PRIORITY_LABELS, o.priority)),
              cell('Status', label(STATUS_LABELS, o.status)),
              cell('Requester', o.requester ?? '—'),
              cell('Location', o.location),
              cell('Device', o.device),
              cell('Problem', o.problem, { class: 'problem-cell' }),
              cell('Executors', (o.executors ?? []).map((id) => names.get(id) ?? `member ${id}`).join(', ') || '—'),
              cell('Hours', o.workingHours ?? '—', { class: 'num' }),
              cell('Completed', timeWithAge(o.completedAt, now)),
            ),
          ),
      ),
    ),
  );
}

async function load() {
  try {
    const [orders, members] = await Promise.all([send(orderRequest.list()), listMembers().catch(() => [])]);
    const list = orders ?? [];
    const admin = session.member()?.role === ADMIN_ROLE;
    $('#summary-scope').textContent =
      `${admin ? 'All work orders' : 'Work orders you are assigned to'}, as of ${displayTime(clock.now())}.`;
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
if (startPage(content, '/summary')) load();
else content.setAttribute('aria-busy', 'false');
