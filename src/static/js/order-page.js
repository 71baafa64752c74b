// One work order on a page of its own (/order?id=7), made for a phone: what
// the order is, everything that happened to it (who, what, when, with the
// close-out, notes and photos) and what a technician adds on the spot: a
// note or a photo. The details are read from the order's history, so the
// page needs one request whatever the size of the board. Take and complete
// stay on the board, where the safety checklist is.

import { fetchImage, listMembers, send } from './api.js';
import { $, el, replaceChildren, say } from './dom.js';
import { eventItem } from './history-dialog.js';
import { orderRequest } from './order-requests.js';
import { startPage } from './page.js';
import { HOME } from './pages.js';
import { preparePhoto } from './photo-prep.js';
import { discardPhoto, keepPhoto, photosKept, PHOTOS_CHANGED_EVENT, sendKeptPhotos } from './photo-outbox.js';
import { displayTime } from './time.js';
import { label, PRIORITY_LABELS, STATUS_LABELS } from './vocab.js';

const TEXT = {
  heading: (id) => `Work order #${id}`,
  noOrder: 'No work order is named in this address.',
  notFound: 'This work order was not found, or it is not one of yours.',
  offline: 'The server cannot be reached. Photos you add are kept on this phone and sent once it answers.',
  deleted: 'Deleted',
  details: {
    requester: 'Requested by',
    place: 'Machine and place',
    recorded: 'Recorded',
    technicians: 'Technicians',
  },
  nobody: 'Nobody yet',
  member: (id) => `member ${id}`,
  photoAlt: (who, at) => `Photo added by ${who} on ${at}`,
  openPhoto: (who) => `Open the photo added by ${who}`,
  kept: 'Waiting to send',
  discard: 'Discard',
  photoAdded: 'Photo added.',
  photoKept: 'No connection: the photo is kept on this phone and sent once the server answers.',
  photoUnreadable: 'This file is not a photo the phone can read.',
  noted: 'Note added.',
  noteMissing: 'Write the note first.',
  tooMany: 'Photos waiting to be sent',
};

const content = $('#order-content');
const message = $('#order-message');
const actionMessage = $('#action-message');
const orderId = Number(new URLSearchParams(location.search).get('id'));
// Object URLs of the images shown, released when the timeline is drawn again.
let shownImages = [];

// The order as its history tells it: the recorded fields, then each change.
export function orderFromHistory(events) {
  const order = { status: '', executors: [], recordedAt: '' };
  for (const event of events) {
    const details = event.details ?? {};
    if (event.kind === 'create') Object.assign(order, details, { recordedAt: event.at });
    if (event.kind === 'assign') order.executors = details.executors ?? [];
    if (event.kind === 'take') {
      order.status = 'progress';
      if (details.executors) order.executors = details.executors;
    }
    if (event.kind === 'complete') order.status = 'completed';
    if (event.kind === 'delete') order.status = 'deleted';
  }
  return order;
}

const timeOf = (iso) => {
  const at = new Date(iso);
  return Number.isNaN(at.getTime()) ? iso : displayTime(at);
};

function showDetails(order, names) {
  const status = order.status === 'deleted' ? TEXT.deleted : label(STATUS_LABELS, order.status);
  replaceChildren(
    $('#order-badges'),
    el('span', { class: `badge priority-${order.priority}` }, label(PRIORITY_LABELS, order.priority)),
    ' ',
    el('span', { class: `badge status-${order.status}` }, status),
  );
  $('#order-problem').textContent = order.problem ?? '';
  const rows = [
    [TEXT.details.requester, order.requester || '—'],
    [TEXT.details.place, [order.device, order.location].filter(Boolean).join(' · ') || '—'],
    [TEXT.details.recorded, order.recordedAt ? timeOf(order.recordedAt) : '—'],
    [TEXT.details.technicians, order.executors.length ? names(order.executors).join(', ') : TEXT.nobody],
  ];
  replaceChildren(
    $('#order-meta'),
    rows.map(([term, value]) => el('div', {}, el('dt', {}, term), el('dd', {}, value))),
  );
  $('#order-details').hidden = false;
}

// An image of the API shown in img once it has arrived.
async function showImage(img, path) {
  try {
    const url = URL.createObjectURL(await fetchImage(path));
    shownImages.push(url);
    img.src = url;
  } catch {
    img.classList.add('missing');
  }
}

function openPhoto(event, alt) {
  const dialog = $('#photo-dialog');
  const full = $('#photo-full');
  full.removeAttribute('src');
  full.alt = alt;
  showImage(full, orderRequest.photoPath(orderId, event.details.photoId));
  dialog.showModal();
}

function timelineItem(event, names) {
  const item = eventItem(event, names);
  if (event.kind === 'photo' && event.details?.photoId) {
    const who = event.memberName ?? TEXT.member(event.memberId);
    const alt = TEXT.photoAlt(who, timeOf(event.at));
    const img = el('img', { alt, width: 160, height: 120, loading: 'lazy' });
    showImage(img, orderRequest.thumbnailPath(orderId, event.details.photoId));
    item.append(
      el(
        'button',
        {
          type: 'button',
          class: 'photo-thumb',
          'aria-label': TEXT.openPhoto(who),
          onclick: () => openPhoto(event, alt),
        },
        img,
      ),
    );
  }
  return item;
}

async function showKeptPhotos() {
  const list = $('#kept-photos');
  for (const img of list.querySelectorAll('img')) URL.revokeObjectURL(img.src);
  let kept = [];
  try {
    kept = await photosKept(orderId);
  } catch {
    kept = [];
  }
  replaceChildren(
    list,
    kept.map((entry) =>
      el(
        'li',
        { class: 'kept-photo', dataset: { key: entry.key } },
        el('img', { src: URL.createObjectURL(entry.thumbnail), alt: '', width: 80, height: 60 }),
        el('span', {}, entry.lastError ? entry.lastError : TEXT.kept),
        entry.lastError
          ? el(
              'button',
              { type: 'button', class: 'button secondary small', onclick: () => discardPhoto(entry.key) },
              TEXT.discard,
            )
          : null,
      ),
    ),
  );
}

async function load() {
  try {
    const [answer, members] = await Promise.all([send(orderRequest.history(orderId)), listMembers().catch(() => [])]);
    const events = answer?.data ?? [];
    const names = (ids) => ids.map((id) => members?.find((m) => m.id === id)?.name ?? TEXT.member(id));
    showDetails(orderFromHistory(events), names);
    for (const url of shownImages) URL.revokeObjectURL(url);
    shownImages = [];
    replaceChildren(
      $('#order-events'),
      events.map((event) => timelineItem(event, names)),
    );
    $('#order-timeline').hidden = false;
    say(message, '');
  } catch (error) {
    if (error.status === 401) return;
    if (error.status === 404) {
      say(message, TEXT.notFound, 'error');
      $('#order-actions').hidden = true;
    } else say(message, error.unavailable ? TEXT.offline : error.message, 'error');
  } finally {
    content.setAttribute('aria-busy', 'false');
  }
}

async function addPhoto(file) {
  let prepared;
  try {
    prepared = await preparePhoto(file);
  } catch {
    say(actionMessage, TEXT.photoUnreadable, 'error');
    return;
  }
  await keepPhoto(orderId, prepared);
  await showKeptPhotos();
  const outcome = await sendKeptPhotos();
  const stillKept = (await photosKept(orderId)).length > 0;
  if (outcome?.sent && !stillKept) say(actionMessage, TEXT.photoAdded, 'success');
  else if (!outcome?.refused) say(actionMessage, TEXT.photoKept, 'info');
  else say(actionMessage, '');
}

async function addNote(event) {
  event.preventDefault();
  const text = $('#note-text');
  const note = text.value.trim();
  if (!note) {
    say(actionMessage, TEXT.noteMissing, 'error');
    text.focus();
    return;
  }
  const submit = event.target.querySelector('[type=submit]');
  submit.disabled = true;
  try {
    await send(orderRequest.comment(orderId, note));
    text.value = '';
    say(actionMessage, TEXT.noted, 'success');
    await load();
  } catch (error) {
    if (error.status !== 401) say(actionMessage, error.message, 'error');
  } finally {
    submit.disabled = false;
  }
}

function start() {
  if (!startPage(content, '/order')) return;
  if (!Number.isInteger(orderId) || orderId <= 0) {
    say(message, TEXT.noOrder, 'error');
    content.setAttribute('aria-busy', 'false');
    return;
  }
  document.title = `${TEXT.heading(orderId)} · Work order board`;
  $('#order-heading').textContent = TEXT.heading(orderId);
  $('#board-step').href = `${HOME}`;
  $('#order-actions').hidden = false;
  $('#photo-input').addEventListener('change', (event) => {
    const [file] = event.target.files;
    event.target.value = '';
    if (file) addPhoto(file);
  });
  $('#note-form').addEventListener('submit', addNote);
  $('#photo-close').addEventListener('click', () => $('#photo-dialog').close());
  // Kept photos sent (from here or by the connection banner) join the timeline.
  window.addEventListener(PHOTOS_CHANGED_EVENT, () => {
    showKeptPhotos();
    load();
  });
  showKeptPhotos();
  load();
}

start();
