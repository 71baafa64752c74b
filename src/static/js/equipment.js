// The machines page: find a machine in the register, then its details, its
// figures and its work orders (open ones first, older ones on "Show
// older"), and "Report a problem", which opens the board's new order form
// filled in for it. A scanned label opens /equipment?code=…&report=1 and
// goes straight to that form. /equipment?labels=all (or =<id>) is the
// sheet of labels to print.

import { api, readTagged } from './api.js';
import { stat } from './chart.js';
import { $, el, replaceChildren, say } from './dom.js';
import { label } from './labels.js';
import { activeMachines } from './machine-register.js';
import { startPage } from './page.js';
import { HOME } from './pages.js';
import { STATUS_LABELS } from './vocab.js';

const TEXT = {
  noMachines: 'No machine matches.',
  noOrders: 'No work orders for this machine yet.',
  unknownCode: (code) => `No machine has the code ${code}.`,
  inactive: 'Out of service: no new work orders for it.',
  where: (code, location) => (location ? `${code} · ${location}` : code),
  figures: {
    open: 'Open orders',
    completed: 'Completed orders',
    hours: 'Hours worked',
    repair: 'Average time to fix',
    between: 'Average time between breakdowns',
    downtime: 'Downtime',
  },
  notYet: 'Not yet',
  notRecorded: 'Not recorded',
};

const content = $('#equipment-content');
const message = $('#equipment-message');
const PAGE = 20;

// "3 h 20 min", "2 d 4 h": a duration in minutes as the crew reads it.
export function duration(minutes) {
  if (minutes === null || minutes === undefined) return TEXT.notYet;
  const days = Math.floor(minutes / 1440);
  const hours = Math.floor((minutes % 1440) / 60);
  const rest = minutes % 60;
  if (days) return hours ? `${days} d ${hours} h` : `${days} d`;
  if (hours) return rest ? `${hours} h ${rest} min` : `${hours} h`;
  return `${rest} min`;
}

const machinePath = (machine) => `/equipment?id=${machine.id}`;

// The board's new order form for the machine (board.js reads these).
export function reportAddress(machine) {
  const params = new URLSearchParams({
    report: String(machine.id),
    code: machine.code,
    name: machine.name,
    location: machine.location ?? '',
  });
  return `${HOME}?${params}`;
}

function showError(error) {
  if (error.status === 401) return;
  say(message, error.message, 'error');
}

// ---- the register ----

let listNext = '';

function machineItem(machine) {
  return el(
    'li',
    {},
    el(
      'a',
      { href: machinePath(machine), class: machine.active ? undefined : 'inactive' },
      el('strong', {}, machine.code),
      ` ${machine.name}`,
      machine.location ? el('span', { class: 'hint' }, ` · ${machine.location}`) : null,
    ),
  );
}

async function listMachines({ more = false } = {}) {
  const list = $('#machines');
  const query = $('#machine-query').value.trim();
  const path = more
    ? listNext
    : `/equipment?active=true&limit=${PAGE}${query ? `&q=${encodeURIComponent(query)}` : ''}`;
  try {
    const page = await readTagged({ method: 'GET', path });
    const machines = page.body ?? [];
    listNext = page.next;
    if (!more) replaceChildren(list);
    list.append(...machines.map(machineItem));
    if (!list.children.length) list.append(el('li', { class: 'hint' }, TEXT.noMachines));
    $('#more-machines').hidden = !listNext;
    say(message, '');
  } catch (error) {
    showError(error);
  }
}

// ---- one machine ----

let ordersNext = '';

function orderItem(order) {
  return el(
    'li',
    { class: 'machine-order', dataset: { status: order.status } },
    el('span', { class: 'tag' }, STATUS_LABELS[order.status] ?? order.status),
    el('strong', {}, ` #${order.id} `),
    order.problem,
    el('span', { class: 'hint' }, ` · ${order.time}`),
  );
}

function showFigures(figures) {
  const hours = figures.actualMinutes === null ? TEXT.notRecorded : duration(figures.actualMinutes);
  replaceChildren(
    $('#machine-figures'),
    stat(TEXT.figures.open, figures.openOrders, 'open'),
    stat(TEXT.figures.completed, figures.completedOrders, 'completed'),
    stat(TEXT.figures.hours, hours, 'hours'),
    stat(TEXT.figures.repair, duration(figures.meanTimeToRepairMinutes), 'repair'),
    stat(TEXT.figures.between, duration(figures.meanTimeBetweenFailuresMinutes), 'between'),
    stat(
      TEXT.figures.downtime,
      figures.downtimeMinutes === null ? TEXT.notRecorded : duration(figures.downtimeMinutes),
      'downtime',
    ),
  );
}

async function showOrders({ more = false, machine }) {
  const list = $('#machine-orders');
  const path = more ? ordersNext : `/equipment/${machine.id}/orders?limit=${PAGE}`;
  const page = await readTagged({ method: 'GET', path });
  ordersNext = page.next;
  if (!more) replaceChildren(list);
  list.append(...(page.body ?? []).map(orderItem));
  if (!list.children.length) list.append(el('li', { class: 'hint' }, TEXT.noOrders));
  $('#older-orders').hidden = !ordersNext;
}

async function showMachine(machine) {
  $('#machine-list').hidden = true;
  $('#machine').hidden = false;
  $('#machine-heading').textContent = machine.name;
  $('#machine-where').textContent = TEXT.where(machine.code, machine.location);
  $('#machine-notes').textContent = machine.active ? (machine.notes ?? '') : TEXT.inactive;
  const report = $('#report-problem');
  report.hidden = !machine.active;
  report.href = reportAddress(machine);
  $('#print-label').href = `/equipment?labels=${machine.id}`;
  document.title = `${machine.code} · Machines · Work order board`;
  $('#older-orders').onclick = () => showOrders({ more: true, machine }).catch(showError);
  const [figures] = await Promise.all([api('GET', `/equipment/${machine.id}/figures`), showOrders({ machine })]);
  showFigures(figures);
}

// The sheet of labels: every active machine's, or one machine's.
async function showLabels(which) {
  $('#machine-list').hidden = true;
  $('#labels').hidden = false;
  const machines = which === 'all' ? await activeMachines() : [await api('GET', `/equipment/${Number(which)}`)];
  const sheet = $('#label-sheet');
  sheet.classList.toggle('single', machines.length === 1);
  replaceChildren(sheet, machines.map(label));
  $('#print-labels').addEventListener('click', () => window.print());
}

// The machine the address names by id or by code (a label's), or null.
async function machineOf(params) {
  const id = Number(params.get('id'));
  if (Number.isInteger(id) && id > 0) return api('GET', `/equipment/${id}`);
  const code = params.get('code');
  if (!code) return null;
  const found = await api('GET', `/equipment?q=${encodeURIComponent(code)}&limit=200`);
  const machine = (found ?? []).find((candidate) => candidate.code.toLowerCase() === code.toLowerCase());
  if (!machine) throw Object.assign(new Error(TEXT.unknownCode(code)), { status: 404 });
  return machine;
}

async function start() {
  const params = new URLSearchParams(location.search);
  try {
    if (params.get('labels')) {
      await showLabels(params.get('labels'));
      return;
    }
    const machine = await machineOf(params);
    if (machine && params.get('report') === '1' && machine.active) {
      location.replace(reportAddress(machine));
      return;
    }
    if (machine) await showMachine(machine);
    else await listMachines();
  } catch (error) {
    showError(error);
  } finally {
    content.setAttribute('aria-busy', 'false');
  }
}

if (startPage(content, '/equipment')) {
  $('#machine-search').addEventListener('submit', (event) => event.preventDefault());
  $('#machine-query').addEventListener('input', () => listMachines());
  $('#more-machines').addEventListener('click', () => listMachines({ more: true }));
  start();
} else {
  content.setAttribute('aria-busy', 'false');
}
