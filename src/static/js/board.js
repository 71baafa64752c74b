// The main page: sign-in and registration, then the work list for the
// signed-in member's role, with creating, assigning (Admins), taking, the
// safety checklist, completing and (for Admins) deleting, and the list of
// the orders the member recorded.

import { api, listMembers, send, SIGNED_OUT_EVENT } from './api.js';
import { wireAuthForms } from './auth.js';
import { $, $$, say } from './dom.js';
import { renderMembers, renderOrders } from './board-view.js';
import { wireDialogs } from './board-dialogs.js';
import { onConnectionChange } from './connection.js';
import { showAccount, startFrame } from './frame.js';
import { orderRequest } from './order-requests.js';
import { HOME, returnAddress } from './pages.js';
import { boardCopy, draft, session } from './storage.js';
import { clock, displayTime } from './time.js';
import { ADMIN_ROLE } from './vocab.js';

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
  signInAgain: (message) => `${message}. Please sign in again.`,
  loading: 'Loading…',
};

// How long a new card stays marked as new.
const JUST_ADDED_MS = 8000;

// Another tab or device may change the board: look again this often while
// the page is visible, and whenever it becomes visible.
const REFRESH_MS = 30000;
const MIN_REFRESH_GAP_MS = 2000;

const state = {
  orders: [],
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
let quick = '';
let lastLoad = 0;

function show(view) {
  views.auth.hidden = view !== 'auth';
  views.board.hidden = view !== 'board';
  showAccount(view === 'board' ? session.member() : null);
}

function showSignIn(message = '') {
  say(pageMessage, message, 'error');
  show('auth');
  boardCopy.clear();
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

function saveBoardCopy() {
  boardCopy.save({
    memberId: session.member()?.id,
    at: state.loadedAt,
    orders: state.orders,
    members: state.members,
    checklists: state.checklistsKnown ? [...state.checklists] : null,
    recorded: state.recorded,
  });
}

// The last board seen on this device, shown while the server is away.
function loadBoardCopy() {
  const copy = boardCopy.load();
  if (!copy || copy.memberId !== session.member()?.id) return false;
  state.orders = copy.orders || [];
  state.members = copy.members || [];
  state.checklistsKnown = Array.isArray(copy.checklists);
  state.checklists = new Map(copy.checklists || []);
  state.recorded = Array.isArray(copy.recorded) ? copy.recorded : state.recorded;
  state.loadedAt = copy.at;
  return true;
}

// The board costs the same three requests whatever the number of orders:
// the list, the members and the checklist counts of every listed order
// (and the recorded orders while that view is shown).
async function loadBoard({ quiet = false } = {}) {
  lastLoad = clock.now().getTime();
  if (!quiet) groups.setAttribute('aria-busy', 'true');
  let changed = true;
  try {
    const [orders, members, counts, recorded] = await Promise.all([
      send(orderRequest.list()),
      listMembers(),
      send(orderRequest.checklistCounts()).catch((error) => {
        if (error.status === 401) throw error;
        return undefined; // unknown: Complete stays available and the server decides
      }),
      quick === 'recorded' ? readRecorded() : state.recorded,
    ]);
    const signature = JSON.stringify([orders, members, counts, recorded, state.recordedError]);
    changed = signature !== state.signature;
    state.signature = signature;
    state.orders = orders ?? [];
    state.members = members ?? [];
    state.checklistsKnown = counts !== undefined;
    state.checklists = new Map((counts ?? []).map(({ id, items }) => [id, items]));
    state.recorded = recorded;
    state.loadedAt = clock.now().toISOString();
    forget('connection');
    const me = state.members.find((m) => m.id === session.member()?.id);
    if (me) session.saveMember({ ...session.member(), status: me.status });
    saveBoardCopy();
  } catch (error) {
    if (error.status === 401) return;
    if (quiet) return; // the connection banner tells about the server
    if (error.unavailable && loadBoardCopy()) {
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
function countText() {
  return shownCount === listedCount ? TEXT.count(listedCount) : TEXT.countShown(shownCount, listedCount);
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
  const shown = renderOrders(groups, state, view, { admin, me: session.member(), filters: filters(), actions });
  shownCount = shown.length;
  listedCount = view.orders.length;
  if (focusKey) document.querySelector(`[data-focus-key="${CSS.escape(focusKey)}"]`)?.focus();
  renderMembers($('#member-list'), $('#members-count'), state.members, session.member());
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
}

function afterSignIn(message) {
  const next = returnAddress(new URLSearchParams(location.search).get('next'));
  if (next) {
    location.assign(next);
    return;
  }
  tell(message, 'success');
  enterBoard();
}

function refreshIfStale() {
  if (document.visibilityState !== 'visible' || views.board.hidden || !session.token()) return;
  if (document.querySelector('dialog[open]')) return; // never redraw under an open dialog
  if (clock.now().getTime() - lastLoad < MIN_REFRESH_GAP_MS) return;
  loadBoard({ quiet: true });
}

function setQuick(value) {
  const opensRecorded = value === 'recorded' && quick !== 'recorded';
  quick = value;
  for (const chip of $$('#quick-filters [data-quick]')) {
    chip.setAttribute('aria-pressed', String(chip.dataset.quick === value));
  }
  renderAndAnnounce();
  // The recorded orders are read each time their view is opened.
  if (opensRecorded) showRecorded();
}

function start() {
  const dialogs = wireDialogs({ state, actions, isAdmin });
  actions.open = dialogs;

  startFrame(HOME, { canSend: true, onSent: () => session.token() && loadBoard() });
  wireAuthForms(afterSignIn);

  onConnectionChange(followConnection);
  // Side by side with the board on a wide screen, folded away on a phone.
  $('#members-panel').open = window.matchMedia('(min-width: 960px)').matches;

  window.addEventListener(SIGNED_OUT_EVENT, (event) => showSignIn(TEXT.signInAgain(event.detail.message)));
  $('#sign-out').addEventListener('click', () => {
    session.clear();
    // The next member on this device starts with an empty form.
    draft.clear();
    tell('', 'info');
    showSignIn();
    $('#login-name').focus();
  });
  $('#filters').addEventListener('change', renderAndAnnounce);
  $('#search').addEventListener('input', renderAndAnnounce);
  $('#filters').addEventListener('submit', (event) => event.preventDefault());
  for (const chip of $$('#quick-filters [data-quick]')) {
    chip.addEventListener('click', () => setQuick(chip.dataset.quick));
  }
  $('#new-order').addEventListener('click', () => dialogs.create());

  document.addEventListener('visibilitychange', refreshIfStale);
  setInterval(refreshIfStale, REFRESH_MS);

  if (session.token()) enterBoard();
  else showSignIn();
}

start();
