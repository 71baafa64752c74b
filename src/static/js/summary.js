// The work order summary page: counts of the caller's work orders by status
// and priority, and the orders themselves as a printable table that fits
// the screen (stacked rows on a phone).

import { listMembers, send } from './api.js';
import { $, el, replaceChildren } from './dom.js';
import { orderRequest } from './order-requests.js';
import { newestFirst } from './orders.js';
import { startPage } from './page.js';
import { session } from './storage.js';
import { clock, displayTime, timeWithAge } from './time.js';
import { ADMIN_ROLE, label, PRIORITIES, PRIORITY_LABELS, STATUSES, STATUS_LABELS } from './vocab.js';

const content = $('#summary-content');

const TEXT = {
  scope: {
    admin: (at) =>
      `Every work order, as of ${at}. Orders in progress are counted here; the improvement summary leaves them out until they are completed.`,
    member: (at) =>
      `The work orders you are assigned to, as of ${at}. The improvement summary counts every order on the board, so its figures can differ.`,
  },
  countsName: 'Counts by status and priority',
  countsCaption: 'Work orders by status and priority',
  ordersName: 'Work orders',
  ordersCaption: 'Work orders, newest first',
  status: 'Status',
  total: 'Total',
  none: 'No work orders to list.',
  member: (id) => `member ${id}`,
  columns: {
    id: '#',
    reported: 'Reported',
    priority: 'Priority',
    status: 'Status',
    requester: 'Requester',
    location: 'Location',
    device: 'Device',
    problem: 'Problem',
    technicians: 'Assigned technicians',
    hours: 'Estimated hours',
    completed: 'Completed',
  },
};

// Known words first, in their usual order, then anything else the data holds.
function keysOf(orders, field, known) {
  const extra = [...new Set(orders.map((order) => order[field]))].filter((key) => !known.includes(key));
  return [...known, ...extra];
}

// A table's scroll box: reachable with the keyboard, named for screen readers.
function tableWrap(name, table) {
  return el('div', { class: 'table-wrap', tabindex: '0', role: 'region', 'aria-label': name }, table);
}

// A count, carrying its column's name for the stacked rows of a phone.
const countCell = (column, value) => el('td', { class: 'num', 'data-label': column }, value);

function countsTable(orders) {
  const statuses = keysOf(orders, 'status', STATUSES);
  const priorities = keysOf(orders, 'priority', PRIORITIES);
  const count = (status, priority) =>
    orders.filter((o) => (!status || o.status === status) && (!priority || o.priority === priority)).length;

  return tableWrap(
    TEXT.countsName,
    el(
      'table',
      { class: 'counts-table' },
      el('caption', {}, TEXT.countsCaption),
      el(
        'thead',
        {},
        el(
          'tr',
          {},
          el('th', { scope: 'col' }, TEXT.status),
          priorities.map((p) => el('th', { scope: 'col', class: 'num' }, label(PRIORITY_LABELS, p))),
          el('th', { scope: 'col', class: 'num' }, TEXT.total),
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
            priorities.map((p) => countCell(label(PRIORITY_LABELS, p), count(s, p))),
            countCell(TEXT.total, count(s, null)),
          ),
        ),
      ),
      el(
        'tfoot',
        {},
        el(
          'tr',
          { dataset: { status: 'total' } },
          el('th', { scope: 'row' }, TEXT.total),
          priorities.map((p) => countCell(label(PRIORITY_LABELS, p), count(null, p))),
          countCell(TEXT.total, orders.length),
        ),
      ),
    ),
  );
}

function ordersTable(orders, members) {
  const names = new Map(members.map((m) => [m.id, m.name]));
  const c = TEXT.columns;
  const now = clock.now();
  // Each cell carries its column's name, shown beside it when the rows are
  // stacked on a narrow screen.
  const cell = (column, value, attributes = {}) => el('td', { ...attributes, 'data-label': column }, value);
  return tableWrap(
    TEXT.ordersName,
    el(
      'table',
      { class: 'orders-table' },
      el('caption', {}, TEXT.ordersCaption),
      el(
        'thead',
        {},
        el(
          'tr',
          {},
          Object.values(c).map((column) => el('th', { scope: 'col' }, column)),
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
              cell(c.id, o.id, { class: 'num' }),
              cell(c.reported, timeWithAge(o.time, now), { class: 'time-cell' }),
              cell(c.priority, label(PRIORITY_LABELS, o.priority)),
              cell(c.status, label(STATUS_LABELS, o.status)),
              cell(c.requester, o.requester ?? '—'),
              cell(c.location, o.location),
              cell(c.device, o.device),
              cell(c.problem, o.problem, { class: 'problem-cell' }),
              cell(c.technicians, (o.executors ?? []).map((id) => names.get(id) ?? TEXT.member(id)).join(', ') || '—'),
              cell(c.hours, o.workingHours ?? '—', { class: 'num' }),
              cell(c.completed, timeWithAge(o.completedAt, now)),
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
    const at = displayTime(clock.now());
    $('#summary-scope').textContent = admin ? TEXT.scope.admin(at) : TEXT.scope.member(at);
    replaceChildren(
      content,
      countsTable(list),
      list.length ? ordersTable(list, members ?? []) : el('p', { class: 'empty' }, TEXT.none),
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
