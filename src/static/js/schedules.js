// The preventive schedules page (Admins): every schedule with how often it
// comes back, its next due date and whether it is paused; adding and
// editing one; pausing and resuming; and what falls due in the next 30 days
// (GET /api/schedules/due). Others are told the page is for Admins.

import { api, listMembers, OFFLINE_MESSAGE } from './api.js';
import { $, el, replaceChildren, say } from './dom.js';
import { activeMachines } from './machine-register.js';
import { startPage } from './page.js';
import { HOME } from './pages.js';
import {
  RECURRENCE_LABELS,
  RECURRENCES,
  WEEKDAYS,
  dateWords,
  nextDue,
  recurrenceWords,
  todayOf,
} from './schedule-words.js';
import { session } from './storage.js';
import { clock } from './time.js';
import { ADMIN_ROLE, PRIORITIES, PRIORITY_LABELS, ROLE_LABELS, label } from './vocab.js';

const DUE_DAYS = 30;
const NOT_IMPLEMENTED = 501;

const TEXT = {
  adminsOnly: 'Only Admins manage preventive schedules. Ask an Admin to add or change one.',
  noSchedules: 'No schedules yet. "Add a schedule" sets up work that comes back.',
  nothingDue: 'Nothing falls due in the next 30 days.',
  add: 'Add a schedule',
  edit: (title) => `Edit: ${title}`,
  noMachine: 'No machine: a place',
  unknownMachine: (id) => `Machine ${id} (not in service)`,
  next: (date) => `Next due ${dateWords(date)}`,
  paused: 'Paused',
  pause: 'Pause',
  resume: 'Resume',
  editButton: 'Edit',
  saved: 'Schedule saved.',
  pausedNow: (title) => `${title} is paused: it makes no orders.`,
  resumedNow: (title) => `${title} makes its orders again from today.`,
  orderMade: (id) => `Order #${id}`,
  notMade: 'Order not made yet',
  noTechnicians: 'No technicians yet.',
  back: 'Back to the board',
  notSaved: 'Nothing was saved; try again once it is back.',
};

const content = $('#schedules-content');
const message = $('#schedules-message');
const formMessage = $('#schedule-form-message');

const state = { schedules: [], machines: [], members: [], editing: null };

const isAdmin = () => session.member()?.role === ADMIN_ROLE;

// What the page says when a call fails; a signed-out member is shown the
// way back to sign-in by page.js instead. A change the server did not get
// is not kept for later: the person is told so.
function showError(error, { region = message, change = false } = {}) {
  if (error.status === 401) return;
  if (error.status === 403) return showAdminsOnly();
  const offline = error.kind === 'offline' && change;
  say(region, offline ? `${OFFLINE_MESSAGE} ${TEXT.notSaved}` : error.message, 'error');
}

// In place of the page's content, so that it is what the page shows.
function showAdminsOnly() {
  say(message, '');
  replaceChildren(
    content,
    el('div', { class: 'card' }, el('p', {}, TEXT.adminsOnly), el('a', { class: 'button', href: HOME }, TEXT.back)),
  );
}

function placeOf(schedule) {
  if (schedule.equipmentId === null || schedule.equipmentId === undefined) return schedule.location;
  const machine = state.machines.find((candidate) => candidate.id === schedule.equipmentId);
  const name = machine ? `${machine.code} ${machine.name}` : TEXT.unknownMachine(schedule.equipmentId);
  return schedule.location ? `${name} · ${schedule.location}` : name;
}

// ---- the list and what falls due ----

function scheduleItem(schedule, today) {
  const next = nextDue(schedule, today);
  return el(
    'li',
    { class: 'schedule', dataset: { id: schedule.id, paused: String(schedule.paused) } },
    el(
      'div',
      { class: 'schedule-text' },
      el('strong', { class: 'schedule-title' }, schedule.title),
      el('span', { class: 'schedule-place' }, placeOf(schedule)),
      el('span', { class: 'schedule-rule' }, recurrenceWords(schedule)),
      schedule.paused
        ? el('span', { class: 'tag paused' }, TEXT.paused)
        : el('span', { class: 'schedule-next' }, next ? TEXT.next(next) : ''),
    ),
    el(
      'div',
      { class: 'schedule-actions' },
      el(
        'button',
        {
          type: 'button',
          class: 'button secondary small',
          'aria-label': `${TEXT.editButton} ${schedule.title}`,
          onclick: () => openEditor(schedule),
        },
        TEXT.editButton,
      ),
      el(
        'button',
        {
          type: 'button',
          class: 'button secondary small',
          'aria-label': `${schedule.paused ? TEXT.resume : TEXT.pause} ${schedule.title}`,
          onclick: (event) => setPaused(schedule, !schedule.paused, event.currentTarget),
        },
        schedule.paused ? TEXT.resume : TEXT.pause,
      ),
    ),
  );
}

function dueItem(due) {
  const schedule = state.schedules.find((candidate) => candidate.id === due.scheduleId);
  return el(
    'li',
    { class: 'due', dataset: { scheduleId: due.scheduleId, date: due.dueDate } },
    el('strong', {}, dateWords(due.dueDate)),
    ` ${due.title}`,
    schedule ? el('span', { class: 'hint' }, ` · ${placeOf(schedule)}`) : null,
    el('span', { class: 'hint' }, ` · ${due.orderId ? TEXT.orderMade(due.orderId) : TEXT.notMade}`),
  );
}

async function showSchedules() {
  const [schedules, due] = await Promise.all([api('GET', '/schedules'), api('GET', `/schedules/due?days=${DUE_DAYS}`)]);
  state.schedules = schedules ?? [];
  const today = todayOf(clock.now());
  const list = $('#schedule-list');
  replaceChildren(
    list,
    state.schedules.map((schedule) => scheduleItem(schedule, today)),
  );
  if (!state.schedules.length) list.append(el('li', { class: 'hint' }, TEXT.noSchedules));
  const dueList = $('#due-list');
  replaceChildren(dueList, (due ?? []).map(dueItem));
  if (!dueList.children.length) dueList.append(el('li', { class: 'hint' }, TEXT.nothingDue));
}

async function setPaused(schedule, paused, button) {
  button.disabled = true;
  try {
    await api('PATCH', `/schedules/${schedule.id}/${paused ? 'pause' : 'resume'}`);
    await showSchedules();
    say(message, paused ? TEXT.pausedNow(schedule.title) : TEXT.resumedNow(schedule.title), 'success');
  } catch (error) {
    button.disabled = false;
    showError(error, { change: true });
  }
}

// ---- adding and editing ----

const option = (value, text, selected = false) => el('option', { value, selected }, text);

function fillChoices() {
  replaceChildren(
    $('#schedule-priority'),
    PRIORITIES.map((priority) => option(priority, PRIORITY_LABELS[priority], priority === 'medium')),
  );
  replaceChildren(
    $('#schedule-recurrence'),
    RECURRENCES.map((kind) => option(kind, RECURRENCE_LABELS[kind])),
  );
  replaceChildren(
    $('#schedule-weekday'),
    WEEKDAYS.map((day, index) => option(String(index + 1), day)),
  );
}

function fillMachines(current) {
  const machines = state.machines.map((machine) => option(String(machine.id), `${machine.code}: ${machine.name}`));
  const known = state.machines.some((machine) => machine.id === current);
  replaceChildren(
    $('#schedule-machine'),
    option('', TEXT.noMachine),
    machines,
    current && !known ? option(String(current), TEXT.unknownMachine(current)) : null,
  );
  $('#schedule-machine').value = current ? String(current) : '';
}

function fillTechnicians(chosen) {
  const box = $('#schedule-technicians');
  const members = [...state.members].sort((a, b) => a.name.localeCompare(b.name));
  replaceChildren(
    box,
    members.map((member) =>
      el(
        'div',
        { class: 'choice' },
        el('input', {
          type: 'checkbox',
          id: `technician-${member.id}`,
          value: String(member.id),
          checked: chosen.includes(member.id),
        }),
        el('label', { for: `technician-${member.id}` }, `${member.name} (${label(ROLE_LABELS, member.role)})`),
      ),
    ),
  );
  if (!members.length) box.append(el('p', { class: 'hint' }, TEXT.noTechnicians));
}

function showWeekday() {
  $('#weekday-field').hidden = $('#schedule-recurrence').value !== 'weekday';
}

function openEditor(schedule) {
  state.editing = schedule;
  const s = schedule ?? {
    title: '',
    problem: '',
    priority: 'medium',
    equipmentId: null,
    location: '',
    checklist: [],
    technicians: [],
    recurrence: 'months',
    interval: 1,
    weekday: 1,
    startDate: todayOf(clock.now()),
    daysAhead: 0,
  };
  $('#editor-heading').textContent = schedule ? TEXT.edit(schedule.title) : TEXT.add;
  $('#schedule-title').value = s.title;
  $('#schedule-problem').value = s.problem;
  $('#schedule-priority').value = s.priority;
  fillMachines(s.equipmentId);
  $('#schedule-location').value = s.location ?? '';
  $('#schedule-interval').value = String(s.interval ?? 1);
  $('#schedule-recurrence').value = s.recurrence;
  $('#schedule-weekday').value = String(s.weekday ?? 1);
  $('#schedule-start').value = s.startDate;
  $('#schedule-ahead').value = String(s.daysAhead ?? 0);
  $('#schedule-checklist').value = (s.checklist ?? []).join('\n');
  fillTechnicians(s.technicians ?? []);
  showWeekday();
  say(formMessage, '');
  say(message, '');
  $('#schedules-view').hidden = true;
  $('#schedule-editor').hidden = false;
  $('#schedule-title').focus();
}

function closeEditor() {
  $('#schedule-editor').hidden = true;
  $('#schedules-view').hidden = false;
  state.editing = null;
}

// The form as the API's schedule body; numbers the browser cannot read go
// as they are, so the server's rule names what is wrong.
function formBody() {
  const number = (selector) => {
    const text = $(selector).value.trim();
    return text === '' ? undefined : Number(text);
  };
  const machine = $('#schedule-machine').value;
  const recurrence = $('#schedule-recurrence').value;
  return {
    title: $('#schedule-title').value,
    problem: $('#schedule-problem').value,
    priority: $('#schedule-priority').value,
    equipmentId: machine ? Number(machine) : null,
    location: $('#schedule-location').value,
    checklist: $('#schedule-checklist')
      .value.split('\n')
      .map((line) => line.trim())
      .filter(Boolean),
    technicians: [...document.querySelectorAll('#schedule-technicians input:checked')].map((box) => Number(box.value)),
    recurrence,
    interval: number('#schedule-interval'),
    weekday: recurrence === 'weekday' ? Number($('#schedule-weekday').value) : null,
    startDate: $('#schedule-start').value,
    daysAhead: number('#schedule-ahead'),
  };
}

async function save(event) {
  event.preventDefault();
  const button = $('#save-schedule');
  button.disabled = true;
  try {
    const body = formBody();
    if (state.editing) await api('PUT', `/schedules/${state.editing.id}`, { body });
    else await api('POST', '/schedules', { body });
    closeEditor();
    await showSchedules();
    say(message, TEXT.saved, 'success');
  } catch (error) {
    showError(error, { region: formMessage, change: true });
  } finally {
    button.disabled = false;
  }
}

async function start() {
  try {
    if (!isAdmin()) return showAdminsOnly();
    fillChoices();
    // Without the machine register schedules name places only.
    const [machines, members] = await Promise.all([
      activeMachines().catch((error) => (error.status === NOT_IMPLEMENTED ? [] : Promise.reject(error))),
      listMembers(),
    ]);
    state.machines = machines;
    state.members = members ?? [];
    await showSchedules();
    $('#schedules-view').hidden = false;
  } catch (error) {
    showError(error);
  } finally {
    content.setAttribute('aria-busy', 'false');
  }
}

if (startPage(content, '/schedules')) {
  $('#add-schedule').addEventListener('click', () => openEditor(null));
  $('#cancel-schedule').addEventListener('click', closeEditor);
  $('#schedule-form').addEventListener('submit', save);
  $('#schedule-recurrence').addEventListener('change', showWeekday);
  start();
} else {
  content.setAttribute('aria-busy', 'false');
}
