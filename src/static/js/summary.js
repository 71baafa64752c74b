// The work order summary page: counts of the caller's work orders by status
// and priority (counted by the server), and the orders themselves, newest
// first a page at a time, as a printable table that fits the screen
// (stacked rows on a phone).

import { listMembers, readTagged, send } from './api.js';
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
  older: 'Show older',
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

// Orders a page of the table holds.
const PAGE = 50;

// Known words first, in their usual order, then anything else the data holds.
function keysOf(groups, field, known) {
  const extra = [...new Set(groups.map((group) => group[field]))].filter((key) => !known.includes(key));
  return [...known, ...extra];
}

// A table's scroll box: reachable with the keyboard, named for screen readers.
function tableWrap(name, table) {
  return el('div', { class: 'table-wrap', tabindex: '0', role: 'region', 'aria-label': name }, table);
}

// A count, carrying its column's name for the stacked rows of a phone.
const countCell = (column, value) => el('td', { class: 'num', 'data-label': column }, value);

// groups: the server's counts by status and priority, [{ status, priority, count }].
function countsTable(groups) {
  const statuses = keysOf(groups, 'status', STATUSES);
  const priorities = keysOf(groups, 'priority', PRIORITIES);
  const count = (status, priority) =>
    groups
      .filter((g) => (!status || g.status === status) && (!priority || g.priority === priority))
      .reduce((sum, g) => sum + g.count, 0);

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
          countCell(TEXT.total, count(null, null)),
        ),
      ),
    ),
  );
}

const orderRow = (o, names, now) => {
  const c = TEXT.columns;
  // Each cell carries its column's name, shown beside it when the rows are
  // stacked on a narrow screen.
  const cell = (column, value, attributes = {}) => el('td', { ...attributes, 'data-label': column }, value);
  return el(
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
  );
};

// The table of the first page, and a "Show older" button below it that
// adds the next page's rows while there is one.
function ordersTable(page, members) {
  const names = new Map(members.map((m) => [m.id, m.name]));
  const body = el(
    'tbody',
    {},
    [...page.body].sort(newestFirst).map((o) => orderRow(o, names, clock.now())),
  );
  const older = el('button', { type: 'button', class: 'button secondary show-older no-print' }, TEXT.older);
  let next = page.next;
  older.hidden = !next;
  older.addEventListener('click', async () => {
    older.disabled = true;
    try {
      const more = await readTagged(orderRequest.linked(next));
      const now = clock.now();
      body.append(...(more.body ?? []).sort(newestFirst).map((o) => orderRow(o, names, now)));
      next = more.next;
      older.hidden = !next;
    } catch (error) {
      if (error.status !== 401)
        older.after(el('p', { class: 'notice', 'data-kind': 'error', role: 'alert' }, error.message));
    } finally {
      older.disabled = false;
    }
  });
  const table = tableWrap(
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
          Object.values(TEXT.columns).map((column) => el('th', { scope: 'col' }, column)),
        ),
      ),
      body,
    ),
  );
  return [table, older];
}

async function load() {
  try {
    const [groups, page, members] = await Promise.all([
      send(orderRequest.counts(['status', 'priority'])),
      readTagged(orderRequest.page({ limit: PAGE })),
      listMembers().catch(() => []),
    ]);
    const counts = groups ?? [];
    const admin = session.member()?.role === ADMIN_ROLE;
    const at = displayTime(clock.now());
    $('#summary-scope').textContent = admin ? TEXT.scope.admin(at) : TEXT.scope.member(at);
    replaceChildren(
      content,
      countsTable(counts),
      page.body?.length ? ordersTable(page, members ?? []) : el('p', { class: 'empty' }, TEXT.none),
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
