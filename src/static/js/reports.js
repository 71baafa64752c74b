// The reports page, for Admins: the period's figures (open work by age and
// priority; orders and hours per machine, place and technician; average
// time to fix per machine; planned against breakdown work) and the orders'
// CSV download with the chosen filters. The download is fetched with the
// member's token and handed to the browser as a file, so no token ever
// goes into an address.

import { api, download } from './api.js';
import { barChart, stat } from './chart.js';
import { $, el, replaceChildren, say } from './dom.js';
import { startPage } from './page.js';
import { clock } from './time.js';
import { label, PRIORITIES, PRIORITY_LABELS, STATUSES, STATUS_LABELS } from './vocab.js';

const content = $('#reports-content');
const form = $('#report-period');
const figures = $('#report-figures');
const message = $('#report-message');

const AGES = ['day', 'week', 'month', 'older', 'unknown'];
const TEXT = {
  ages: {
    day: 'Under a day',
    week: '1–7 days',
    month: '1–4 weeks',
    older: 'Over 30 days',
    unknown: 'Age not known',
  },
  backlog: 'Open work by age',
  backlogNone: 'No open work orders in this period.',
  machines: 'By machine',
  places: 'By place',
  technicians: 'By technician',
  none: 'Nothing recorded in this period.',
  orders: 'Orders',
  done: 'Done',
  hours: 'Hours worked',
  fix: 'Average time to fix',
  planned: 'Planned (from schedules)',
  breakdowns: 'Breakdowns and requests',
  kinds: 'Planned and breakdown work',
  kindsDescription: (planned, breakdowns) => `${planned} planned and ${breakdowns} breakdown orders.`,
  noPlace: '(no place)',
  noName: '(deleted member)',
  adminOnly: 'Reports are for Admins. Ask an Admin for the figures you need.',
  downloading: 'Preparing the download…',
  downloaded: (name) => `Downloaded ${name}.`,
  badPeriod: 'The end of the period must not be before its start.',
};

const pad = (n) => String(n).padStart(2, '0');
const dayText = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;

// Minutes as "1 h 30 min", "45 min".
function duration(minutes) {
  if (minutes === null || minutes === undefined) return '—';
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (hours === 0) return `${rest} min`;
  return rest ? `${hours} h ${rest} min` : `${hours} h`;
}
const hoursText = (minutes) => (minutes ? `${Math.round((minutes / 60) * 10) / 10}` : '0');

function tableOf(caption, columns, rows) {
  const head = el(
    'tr',
    {},
    ...columns.map((column) => el('th', { scope: 'col', class: column.num ? 'num' : '' }, column.title)),
  );
  const body = rows.map((row) =>
    el(
      'tr',
      {},
      ...columns.map((column, index) => {
        const value = column.value(row);
        if (index === 0) return el('th', { scope: 'row' }, value);
        return el('td', { class: column.num ? 'num' : '', dataset: { label: column.title } }, value);
      }),
    ),
  );
  return el(
    'div',
    { class: 'table-wrap', tabindex: '0', role: 'region', 'aria-label': caption },
    el('table', { class: 'report-table' }, el('caption', {}, caption), el('thead', {}, head), el('tbody', {}, ...body)),
  );
}

function backlogTable(cells) {
  if (!cells?.length) return el('p', { class: 'hint', id: 'backlog-none' }, TEXT.backlogNone);
  const count = (priority, age) =>
    cells.filter((cell) => cell.priority === priority && cell.age === age).reduce((sum, cell) => sum + cell.orders, 0);
  const seen = [...new Set(cells.map((cell) => cell.priority))];
  const priorities = [...PRIORITIES.filter((p) => seen.includes(p)), ...seen.filter((p) => !PRIORITIES.includes(p))];
  const ages = AGES.filter((age) => cells.some((cell) => cell.age === age));
  return tableOf(
    TEXT.backlog,
    [
      { title: 'Priority', value: (p) => label(PRIORITY_LABELS, p) },
      ...ages.map((age) => ({ title: TEXT.ages[age], num: true, value: (p) => String(count(p, age)) })),
    ],
    priorities,
  );
}

function groupTable(caption, groups, nameColumns, withFix = false) {
  if (!groups?.length) return el('div', {}, el('h2', {}, caption), el('p', { class: 'hint' }, TEXT.none));
  const columns = [
    ...nameColumns,
    { title: TEXT.orders, num: true, value: (g) => String(g.orders) },
    { title: TEXT.done, num: true, value: (g) => String(g.completedOrders) },
    { title: TEXT.hours, num: true, value: (g) => hoursText(g.actualMinutes) },
  ];
  if (withFix) columns.push({ title: TEXT.fix, num: true, value: (g) => duration(g.meanTimeToRepairMinutes) });
  return tableOf(caption, columns, groups);
}

function kindsFigure(planned, breakdowns) {
  const figure = el('figure', { class: 'chart', id: 'report-kinds' });
  const draw = () =>
    replaceChildren(
      figure,
      barChart(
        [
          { label: 'Planned', value: planned, color: '#1e7b4a' },
          { label: 'Breakdowns', value: breakdowns, color: '#b0451a' },
        ],
        {
          title: TEXT.kinds,
          description: TEXT.kindsDescription(planned, breakdowns),
          width: (figure.clientWidth || 320) - 24,
        },
      ),
    );
  requestAnimationFrame(draw);
  return figure;
}

function show(summary) {
  const total = summary.preventive + summary.corrective;
  const share = total ? Math.round((summary.preventive / total) * 100) : 0;
  replaceChildren(
    figures,
    el(
      'ul',
      { class: 'stats' },
      stat(TEXT.orders, String(total), 'orders'),
      stat(TEXT.planned, `${summary.preventive} (${share}%)`, 'preventive'),
      stat(TEXT.breakdowns, String(summary.corrective), 'corrective'),
    ),
    kindsFigure(summary.preventive, summary.corrective),
    backlogTable(summary.backlog),
    groupTable(
      TEXT.machines,
      summary.byEquipment,
      [
        { title: 'Machine', value: (g) => g.code },
        { title: 'Name', value: (g) => g.name },
      ],
      true,
    ),
    groupTable(TEXT.places, summary.byLocation, [{ title: 'Place', value: (g) => g.location || TEXT.noPlace }]),
    groupTable(TEXT.technicians, summary.byTechnician, [{ title: 'Technician', value: (g) => g.name || TEXT.noName }]),
  );
}

function query(withFilters) {
  const params = new URLSearchParams();
  const data = new FormData(form);
  for (const key of ['from', 'to', ...(withFilters ? ['status', 'priority', 'location'] : [])]) {
    const value = String(data.get(key) ?? '').trim();
    if (value) params.set(key, value);
  }
  const text = params.toString();
  return text ? `?${text}` : '';
}

function periodValid() {
  const from = $('#report-from').value;
  const to = $('#report-to').value;
  if (from && to && to < from) {
    say(message, TEXT.badPeriod, 'error');
    $('#report-to').focus();
    return false;
  }
  return true;
}

function showError(error) {
  if (error.status === 401) return;
  say(message, error.status === 403 ? TEXT.adminOnly : error.message, 'error');
}

async function load() {
  if (!periodValid()) return;
  content.setAttribute('aria-busy', 'true');
  try {
    show(await api('GET', `/reports/summary${query(false)}`));
    message.hidden = true;
  } catch (error) {
    showError(error);
  } finally {
    content.setAttribute('aria-busy', 'false');
  }
}

async function save() {
  if (!periodValid()) return;
  const button = $('#report-download');
  button.disabled = true;
  say(message, TEXT.downloading);
  try {
    const { blob, fileName } = await download(`/reports/orders.csv${query(true)}`);
    const address = URL.createObjectURL(blob);
    const link = el('a', { href: address, download: fileName, hidden: '' });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(address), 60_000);
    say(message, TEXT.downloaded(fileName));
  } catch (error) {
    showError(error);
  } finally {
    button.disabled = false;
  }
}

function prepareForm() {
  for (const status of STATUSES)
    $('#report-status').append(el('option', { value: status }, label(STATUS_LABELS, status)));
  for (const priority of PRIORITIES)
    $('#report-priority').append(el('option', { value: priority }, label(PRIORITY_LABELS, priority)));
  const today = clock.now();
  const monthAgo = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 29);
  $('#report-from').value = dayText(monthAgo);
  $('#report-to').value = dayText(today);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    load();
  });
  $('#report-download').addEventListener('click', save);
}

if (startPage(content, '/reports')) {
  prepareForm();
  load();
} else content.setAttribute('aria-busy', 'false');
