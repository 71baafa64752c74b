// The main page: sign-in and registration, then the work list for the
// signed-in member's role, with creating, assigning (Admins), taking, the
// safety checklist, completing and (for Admins) deleting, and the list of
// the orders the member recorded.

import { startAlerts } from './alerts.js';
import { api, listMembers, readTagged, send, SIGNED_OUT_EVENT } from './api.js';
import { wireAuthForms } from './auth.js';
import { $, $$, say } from './dom.js';
import { renderMembers, renderOrders } from './board-view.js';
import { wireDialogs } from './board-dialogs.js';
import { noteStreamHeard, onConnectionChange } from './connection.js';
import { showAccount, startFrame } from './frame.js';
import { orderRequest } from './order-requests.js';
import { followEvents } from './live-events.js';
import { HOME, returnAddress } from './pages.js';
import { boardCopy, draft, session } from './storage.js';
import { clock, displayTime } from './time.js';
import { ADMIN_ROLE, STATUS } from './vocab.js';

const TEXT = {
  titles: { admin: 'All work orders', member: 'My work orders' },
  hints: {
    admin: 'Every order on the board, most pressing first, then the oldest.',
    member: 'Orders you are assigned to, most pressing first, then the oldest.',
    recorded: 'Orders you recorded, whoever carries them out.',
  },
  copy: (at) => `Showing the board as last loaded on this device (${at}).`,
  updated: (count) => `The board was updated. ${count}`,
  count: (total) => `${total} work ${total === 1 ? 'order' : 'orders'}.`,
  countShown: (shown, total) => `${shown} of ${total} work orders shown.`,
  countMore: (text) => `${text} Older completed orders are under "Show older".`,
  signInAgain: (message) => `${message}. Please sign in again.`,
  loading: 'Loading…',
};

// How long a new card stays marked as new.
const JUST_ADDED_MS = 8000;

// Another tab or device may change the board: while the server's stream of
// changes is open, each change it tells of is read at once; while it is
// down, the board looks again this often while the page is visible, and
// whenever it becomes visible.
const REFRESH_MS = 30000;
const MIN_REFRESH_GAP_MS = 2000;
// Changes that come together (an assignment, then the take) are read once.
const CHANGE_BATCH_MS = 150;

// The open work is read whole, 200 orders a request; completed orders and
// search results a page at a time, the next page on "Show older".
const OPEN = [STATUS.pending, STATUS.progress];
const OPEN_PAGE = 200;
const HISTORY_PAGE = 50;
// Cards drawn at first, and drawn more each time the end of the list comes
// near the screen.
const CARDS_AT_ONCE = 30;
// Searches of fewer characters look only through the orders on the board.
const SEARCH_MIN_CHARS = 2;
const SEARCH_MAX_BYTES = 200;
const SEARCH_DELAY_MS = 400;

const state = {
  orders: [], // the open orders, then the completed and found ones, each once
  open: [],
  done: [], // completed orders, newest first, as far as "Show older" went
  doneNext: '', // the path of the next page of completed orders, '' at the end
  found: [], // the orders the search found in the whole history
  foundNext: '',
  foundFor: '', // the search text those were found for
  members: [],
  checklists: new Map(), // order id -> number of checklist items (orders without items are absent)
  checklistsKnown: false,
  loadedAt: null,
  signature: '',
  // The orders the member recorded: read when that view is shown; null
  // until then. recordedError: the server's word when it cannot list them.
  recorded: null,
  recordedError: '',
  kept: [], // the kept steps, as the connection banner last read them
  expanded: new Set(), // ids of the cards opened
  justAdded: 0, // the order created last, marked on its card for a while
};

const views = { auth: $('#auth-view'), board: $('#board-view') };
const pageMessage = $('#page-message');
const boardMessage = $('#board-message');
const boardCount = $('#board-count');
const groups = $('#order-groups');
const olderButton = $('#show-older');
let quick = '';
let lastLoad = 0;
let live = false;
let streamDropped = false;
let stopLive = null;
let changeTimer = 0;
let cardLimit = CARDS_AT_ONCE;

function show(view) {
  views.auth.hidden = view !== 'auth';
  views.board.hidden = view !== 'board';
  showAccount(view === 'board' ? session.member() : null);
}

function showSignIn(message = '') {
  say(pageMessage, message, 'error');
  show('auth');
  boardCopy.clear();
  tagged.clear();
  Object.assign(state, { open: [], done: [], doneNext: '', found: [], foundNext: '', foundFor: '', signature: '' });
  mergeOrders();
  state.recorded = null;
  state.expanded.clear();
}

// The board's message, marked with what it is about: a message about the
// connection (topic 'connection') or a kept step ('kept') goes once the
// banner no longer has reason to say it, so the two never disagree.
function tell(message, kind, topic = '') {
  say(boardMessage, message, kind);
  if (topic) boardMessage.dataset.topic = topic;
  else delete boardMessage.dataset.topic;
}
function forget(topic) {
  if (boardMessage.dataset.topic === topic) tell('', 'info');
}

function isAdmin() {
  return session.member()?.role === ADMIN_ROLE;
}

// Every order the board holds, each once: open orders, then completed and
// found ones.
function mergeOrders() {
  const seen = new Set();
  state.orders = [...state.open, ...state.done, ...state.found].filter(
    (order) => !seen.has(order.id) && seen.add(order.id),
  );
}

// Kept in IndexedDB by storage.js, bounded to the open orders and the
// newest completed ones; a device that cannot keep it goes without.
function saveBoardCopy() {
  boardCopy.save({
    memberId: session.member()?.id,
    at: state.loadedAt,
    orders: [...state.open, ...state.done],
    members: state.members,
    checklists: state.checklistsKnown ? [...state.checklists] : null,
    recorded: state.recorded,
  });
}

// The last board seen on this device, shown while the server is away.
async function loadBoardCopy() {
  const copy = await boardCopy.load();
  if (!copy || copy.memberId !== session.member()?.id) return false;
  const orders = copy.orders || [];
  state.open = orders.filter((order) => OPEN.includes(order.status));
  state.done = orders.filter((order) => !OPEN.includes(order.status));
  state.doneNext = '';
  mergeOrders();
  state.members = copy.members || [];
  state.checklistsKnown = Array.isArray(copy.checklists);
  state.checklists = new Map(copy.checklists || []);
  state.recorded = Array.isArray(copy.recorded) ? copy.recorded : state.recorded;
  state.loadedAt = copy.at;
  return true;
}

// Answers the board reads again and again, by path, with their entity tag:
// a read whose answer has not changed costs only headers (304).
const tagged = new Map();
async function readKept(request) {
  const held = tagged.get(request.path);
  const answer = await readTagged(request, held?.etag);
  if (answer.notModified && held) return { ...held, changed: false };
  const kept = { etag: answer.etag, body: answer.body ?? [], next: answer.next };
  tagged.set(request.path, kept);
  return { ...kept, changed: true };
}

// Every page of a selection, following each answer's Link.
async function readAllPages(first) {
  let request = first;
  const items = [];
  let changed = false;
  while (request) {
    const page = await readKept(request);
    items.push(...page.body);
    changed = changed || page.changed;
    request = page.next ? orderRequest.linked(page.next) : null;
  }
  return { items, changed };
}

// The open orders whole, the newest page of completed orders (older ones
// stay as "Show older" loaded them) and the checklist counts of the open
// orders.
async function readOrders() {
  const [open, done, counts] = await Promise.all([
    readAllPages(orderRequest.page({ status: OPEN, limit: OPEN_PAGE })),
    readKept(orderRequest.page({ status: [STATUS.completed], limit: HISTORY_PAGE })),
    readAllPages(orderRequest.checklistCountsPage({ status: OPEN, limit: OPEN_PAGE })).catch((error) => {
      if (error.status === 401) throw error;
      return undefined; // unknown: Complete stays available and the server decides
    }),
  ]);
  return { open, done, counts };
}

// The newest page of completed orders in place of the board's: orders
// older than the page that "Show older" loaded stay below it.
function withNewestDone(page) {
  if (!state.doneNext || !page.body.length) return { done: page.body, next: page.next };
  const lowest = page.body[page.body.length - 1].id;
  return { done: [...page.body, ...state.done.filter((order) => order.id < lowest)], next: state.doneNext };
}

// The board costs a few requests whatever the history behind it: the open
// orders and their checklist counts (200 a request), the newest completed
// orders, the members (and the recorded orders while that view is shown).
// A refresh sends each answer's entity tag back, so an unchanged board
// moves only headers and draws nothing.
async function loadBoard({ quiet = false } = {}) {
  lastLoad = clock.now().getTime();
  if (!quiet) groups.setAttribute('aria-busy', 'true');
  let changed = true;
  let loaded = false;
  try {
    const [{ open, done, counts }, members, recorded] = await Promise.all([
      readOrders(),
      listMembers(),
      quick === 'recorded' ? readRecorded() : state.recorded,
    ]);
    const signature = JSON.stringify([members, recorded, state.recordedError, counts === undefined]);
    changed = signature !== state.signature || open.changed || done.changed || Boolean(counts?.changed);
    state.signature = signature;
    if (changed) {
      state.open = open.items;
      if (done.changed) ({ done: state.done, next: state.doneNext } = withNewestDone(done));
      mergeOrders();
      state.members = members ?? [];
      state.checklistsKnown = counts !== undefined;
      state.checklists = new Map((counts?.items ?? []).map(({ id, items }) => [id, items]));
      state.recorded = recorded;
    }
    state.loadedAt = clock.now().toISOString();
    loaded = true;
    forget('connection');
    const me = state.members.find((m) => m.id === session.member()?.id);
    if (me) session.saveMember({ ...session.member(), status: me.status });
  } catch (error) {
    if (error.status === 401) return;
    if (quiet) return; // the connection banner tells about the server
    if (error.unavailable && (await loadBoardCopy())) {
      tell(TEXT.copy(displayTime(new Date(state.loadedAt))), 'info', 'connection');
    } else {
      tell(error.message, 'error', error.unavailable ? 'connection' : '');
    }
  } finally {
    groups.setAttribute('aria-busy', 'false');
  }
  if (!changed) return;
  render();
  if (quiet) boardCount.textContent = TEXT.updated(countText());
  // Drawn first, kept after: keeping can never keep the board from showing.
  if (loaded) saveBoardCopy();
}

// The next page of completed orders, or of the search's results.
async function showOlder() {
  const searching = state.foundFor !== '';
  const path = searching ? state.foundNext : state.doneNext;
  if (!path) return;
  olderButton.disabled = true;
  try {
    const page = await readTagged(orderRequest.linked(path));
    const answer = page.body ?? [];
    if (searching) {
      state.found = [...state.found, ...answer];
      state.foundNext = page.next;
    } else {
      state.done = [...state.done, ...answer];
      state.doneNext = page.next;
    }
    mergeOrders();
    cardLimit += answer.length;
    renderAndAnnounce();
  } catch (error) {
    if (error.status !== 401) tell(error.message, 'error', error.unavailable ? 'connection' : '');
  } finally {
    olderButton.disabled = false;
  }
}

// The search box's text when it is long enough to search the whole
// history with, else ''.
function searchText() {
  const text = $('#search').value.trim();
  const fits = new TextEncoder().encode(text).length <= SEARCH_MAX_BYTES;
  return text.length >= SEARCH_MIN_CHARS && fits ? text : '';
}

// The board's own orders are searched as the words are typed; a moment
// later the server searches the whole history, and what it finds joins
// them.
let searchTimer = 0;
function searchHistory() {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(async () => {
    const text = searchText();
    if (text === state.foundFor) return;
    state.foundFor = text;
    state.found = [];
    state.foundNext = '';
    if (text) {
      try {
        const found = await readKept(orderRequest.page({ q: text, limit: HISTORY_PAGE }));
        if (state.foundFor !== text) return; // a newer search is under way
        state.found = found.body;
        state.foundNext = found.next;
      } catch (error) {
        if (state.foundFor === text) state.foundFor = '';
        if (error.status !== 401) tell(error.message, 'error', error.unavailable ? 'connection' : '');
      }
    }
    mergeOrders();
    renderAndAnnounce();
  }, SEARCH_DELAY_MS);
}

// The orders the member recorded. A server whose database keeps no
// recorder says so (501), and its word is shown in their place; a server
// away leaves the list as last read.
const NOT_KEPT = 501;
async function readRecorded() {
  try {
    const list = (await send(orderRequest.recorded())) ?? [];
    state.recordedError = '';
    return list;
  } catch (error) {
    if (error.status === 401) throw error;
    const kept = error.status !== NOT_KEPT && state.recorded;
    state.recordedError = kept ? '' : error.message;
    return kept ? state.recorded : [];
  }
}

async function showRecorded() {
  state.recorded = await readRecorded().catch(() => state.recorded);
  saveBoardCopy();
  renderAndAnnounce();
}

function filters() {
  return {
    search: $('#search').value,
    quick,
    priority: $('#filter-priority').value,
    groupBy: $('#group-by').value,
  };
}

let shownCount = 0;
let listedCount = 0;
let drawnCount = 0;
function olderPath() {
  if (quick === 'recorded') return '';
  return state.foundFor ? state.foundNext : state.doneNext;
}
function countText() {
  const text = shownCount === listedCount ? TEXT.count(listedCount) : TEXT.countShown(shownCount, listedCount);
  return olderPath() ? TEXT.countMore(text) : text;
}

// The list the view shows: the board's own, or the orders the member recorded.
function currentView() {
  if (quick !== 'recorded') return { orders: state.orders };
  const notice = state.recorded === null ? TEXT.loading : state.recordedError;
  return { orders: state.recorded ?? [], recorded: true, notice };
}

function render() {
  const admin = isAdmin();
  const recorded = quick === 'recorded';
  $('#board-title').textContent = admin ? TEXT.titles.admin : TEXT.titles.member;
  $('#board-hint').textContent = recorded ? TEXT.hints.recorded : admin ? TEXT.hints.admin : TEXT.hints.member;
  for (const chip of $$('[data-admin-only]')) chip.hidden = !admin;

  // A redraw replaces the buttons: give focus back to the same one.
  const focusKey = document.activeElement?.dataset?.focusKey;
  const view = currentView();
  const { shown, drawn } = renderOrders(groups, state, view, {
    admin,
    me: session.member(),
    filters: filters(),
    actions,
    limit: cardLimit,
  });
  shownCount = shown.length;
  listedCount = view.orders.length;
  drawnCount = drawn;
  olderButton.hidden = !olderPath();
  if (focusKey && document.activeElement?.dataset?.focusKey !== focusKey)
    document.querySelector(`[data-focus-key="${CSS.escape(focusKey)}"]`)?.focus();
  renderMembers($('#member-list'), $('#members-count'), state.members, session.member());
}

// Cards are drawn a screenful at a time: more once the end of those drawn
// comes near the screen.
const NEAR_PX = 800;
const cardsEnd = $('#cards-end');
function drawMoreIfNear() {
  if (drawnCount >= shownCount || views.board.hidden) return;
  if (cardsEnd.getBoundingClientRect().top > window.innerHeight + NEAR_PX) return;
  cardLimit = drawnCount + CARDS_AT_ONCE;
  render();
  requestAnimationFrame(drawMoreIfNear);
}

// A new search or filter starts again from the first screenful.
function filtersChanged() {
  cardLimit = CARDS_AT_ONCE;
  renderAndAnnounce();
}

// Brings the new order's card into sight, marked, with focus on it; an
// order the view does not show is named in the board's message instead.
function showNewCard(id) {
  const toggle = document.querySelector(`[data-focus-key="${id}:toggle"]`);
  if (!toggle) return;
  toggle.closest('article').scrollIntoView({ block: 'center' });
  toggle.focus();
}

// Only the count is announced when the search or a filter changes, never
// the whole list.
let announceTimer = 0;
function renderAndAnnounce() {
  render();
  clearTimeout(announceTimer);
  announceTimer = setTimeout(() => {
    boardCount.textContent = countText();
  }, 400);
}

// Called by the dialogs and the order cards; each reports the API's own
// message on the board and reloads it.
const actions = {
  // created: the id of an order just made, whose card is shown and marked.
  async done(message, { created = 0 } = {}) {
    tell(message, 'success');
    state.signature = '';
    if (created) markJustAdded(created);
    await loadBoard();
    if (created) showNewCard(created);
    keepFocus();
  },
  // A step kept on this device: the message goes once it is sent or refused.
  kept(message) {
    tell(message, 'info', 'kept');
    keepFocus();
  },
  failed(message, kind = 'error') {
    tell(message, kind);
    keepFocus();
  },
  // A refusal may come from a board out of date: read it again, quietly.
  stale() {
    loadBoard({ quiet: true });
  },
  expanded(id, open) {
    if (open) state.expanded.add(id);
    else state.expanded.delete(id);
  },
};

let justAddedTimer = 0;
function markJustAdded(id) {
  state.justAdded = id;
  clearTimeout(justAddedTimer);
  justAddedTimer = setTimeout(() => {
    state.justAdded = 0;
    document.querySelector(`article.order-card[data-id="${id}"]`)?.classList.remove('just-added');
    document.querySelector(`article.order-card[data-id="${id}"] .just-added-badge`)?.remove();
  }, JUST_ADDED_MS);
}

// The banner's state is the board's too: cards show the steps kept for
// them, and a message about the connection or a kept step goes once its
// cause does (the server answers again; nothing waits to be sent).
function followConnection(snapshot) {
  const waiting = snapshot.kept.filter((entry) => !entry.lastError && !entry.held).length;
  if (lastSnapshot.waiting && !waiting) forget('kept');
  if (lastSnapshot.state !== 'up' && snapshot.state === 'up') forget('connection');
  lastSnapshot = { state: snapshot.state, waiting };
  const signature = JSON.stringify(snapshot.kept.map(({ key, lastError, held }) => [key, lastError, held]));
  if (signature === keptSignature) return;
  keptSignature = signature;
  state.kept = snapshot.kept;
  if (!views.board.hidden) render();
}
let lastSnapshot = { state: 'up', waiting: 0 };
let keptSignature = '';

// When the button that had focus is gone, keyboard users continue from the
// message that tells what happened.
function keepFocus() {
  if (!document.activeElement || document.activeElement === document.body) boardMessage.focus();
}

async function enterBoard() {
  say(pageMessage, '');
  show('board');
  try {
    const profile = await api('GET', '/profile');
    session.saveMember(profile);
    show('board');
  } catch (error) {
    if (error.status === 401) return;
    // Offline or without a database: work from what this device remembers.
  }
  state.signature = '';
  await loadBoard();
  if (session.token()) followChanges();
}

// The machine a scanned label or the equipment page sent the crew here to
// report a problem on (/?report=<id>&code=…&name=…&location=…), or null.
function reportedMachine(params) {
  const id = Number(params.get('report'));
  if (!Number.isInteger(id) || id <= 0) return null;
  return { id, code: params.get('code') ?? '', name: params.get('name') ?? '', location: params.get('location') ?? '' };
}
let pendingReport = reportedMachine(new URLSearchParams(location.search));

// Opens the new order form for the machine, once, and leaves the plain
// board's address behind so a reload does not open it again.
function openPendingReport() {
  if (!pendingReport) return;
  actions.open.create(pendingReport);
  pendingReport = null;
  history.replaceState(null, '', HOME);
}

function afterSignIn(message) {
  const next = returnAddress(new URLSearchParams(location.search).get('next'));
  if (next) {
    location.assign(next);
    return;
  }
  tell(message, 'success');
  enterBoard();
  openPendingReport();
}

function canRedraw() {
  if (views.board.hidden || !session.token()) return false;
  return !document.querySelector('dialog[open]'); // never redraw under an open dialog
}

function refreshIfStale() {
  if (document.visibilityState !== 'visible' || !canRedraw()) return;
  if (clock.now().getTime() - lastLoad < MIN_REFRESH_GAP_MS) return;
  loadBoard({ quiet: true });
}

// While the stream is up it carries the changes, so the timer stays quiet.
function pollIfStreamDown() {
  if (!live) refreshIfStale();
}

// A change reached this board: its lists are read again with their entity
// tags, so only what changed moves. Under an open dialog the change waits
// for the dialog to close.
function changeArrived() {
  clearTimeout(changeTimer);
  changeTimer = setTimeout(() => {
    if (canRedraw()) loadBoard({ quiet: true });
    else changeTimer = setTimeout(changeArrived, CHANGE_BATCH_MS);
  }, CHANGE_BATCH_MS);
}

function streamChanged(open) {
  // What changed while a stream that had been open was down is read once
  // it is back (the first one opens right after the board was loaded).
  if (open && streamDropped) changeArrived();
  if (live && !open) streamDropped = true;
  live = open;
}

let alertOf = () => {};
function eventArrived(event) {
  alertOf(event);
  changeArrived();
}

function followChanges() {
  stopFollowing();
  stopLive = followEvents({ onEvent: eventArrived, onState: streamChanged, onHeard: noteStreamHeard });
}

function stopFollowing() {
  if (stopLive) stopLive();
  stopLive = null;
  live = false;
  streamDropped = false;
}

function setQuick(value) {
  const opensRecorded = value === 'recorded' && quick !== 'recorded';
  quick = value;
  for (const chip of $$('#quick-filters [data-quick]')) {
    chip.setAttribute('aria-pressed', String(chip.dataset.quick === value));
  }
  filtersChanged();
  // The recorded orders are read each time their view is opened.
  if (opensRecorded) showRecorded();
}

function start() {
  const dialogs = wireDialogs({ state, actions, isAdmin });
  actions.open = dialogs;
  alertOf = startAlerts({ member: () => session.member(), isAdmin });

  startFrame(HOME, { canSend: true, onSent: () => session.token() && loadBoard() });
  wireAuthForms(afterSignIn);

  onConnectionChange(followConnection);
  // Side by side with the board on a wide screen, folded away on a phone.
  $('#members-panel').open = window.matchMedia('(min-width: 960px)').matches;

  window.addEventListener(SIGNED_OUT_EVENT, (event) => {
    stopFollowing();
    showSignIn(TEXT.signInAgain(event.detail.message));
  });
  $('#sign-out').addEventListener('click', () => {
    stopFollowing();
    session.clear();
    // The next member on this device starts with an empty form.
    draft.clear();
    tell('', 'info');
    showSignIn();
    $('#login-name').focus();
  });
  $('#filters').addEventListener('change', filtersChanged);
  $('#search').addEventListener('input', () => {
    filtersChanged();
    searchHistory();
  });
  olderButton.addEventListener('click', showOlder);
  new IntersectionObserver(drawMoreIfNear, { rootMargin: `${NEAR_PX}px` }).observe(cardsEnd);
  $('#filters').addEventListener('submit', (event) => event.preventDefault());
  for (const chip of $$('#quick-filters [data-quick]')) {
    chip.addEventListener('click', () => setQuick(chip.dataset.quick));
  }
  $('#new-order').addEventListener('click', () => dialogs.create());

  // A tab shown again looks once, stream or not: with entity tags an
  // unchanged board costs a few 304s, and it also catches what the stream
  // does not carry to this member (an order they were taken off).
  document.addEventListener('visibilitychange', refreshIfStale);
  setInterval(pollIfStreamDown, REFRESH_MS);

  if (session.token()) {
    enterBoard();
    openPendingReport();
  } else {
    showSignIn();
  }
}

start();
