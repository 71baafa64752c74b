// The main page: sign-in and registration, then the work list for the
// signed-in member's role, with creating, assigning (Admins), taking, the
// safety checklist, completing and (for Admins) deleting.

import { api, listMembers, send, SIGNED_OUT_EVENT } from './api.js';
import { wireAuthForms } from './auth.js';
import { $, $$, say } from './dom.js';
import { renderMembers, renderOrders } from './board-view.js';
import { wireDialogs } from './board-dialogs.js';
import { showAccount, startFrame } from './frame.js';
import { orderRequest } from './order-requests.js';
import { HOME, returnAddress } from './pages.js';
import { boardCopy, draft, session } from './storage.js';
import { clock, displayTime } from './time.js';
import { ADMIN_ROLE } from './vocab.js';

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
  state.loadedAt = copy.at;
  return true;
}

// The board costs the same three requests whatever the number of orders:
// the list, the members and the checklist counts of every listed order.
async function loadBoard({ quiet = false } = {}) {
  lastLoad = clock.now().getTime();
  if (!quiet) groups.setAttribute('aria-busy', 'true');
  let changed = true;
  try {
    const [orders, members, counts] = await Promise.all([
      send(orderRequest.list()),
      listMembers(),
      send(orderRequest.checklistCounts()).catch((error) => {
        if (error.status === 401) throw error;
        return undefined; // unknown: Complete stays available and the server decides
      }),
    ]);
    const signature = JSON.stringify([orders, members, counts]);
    changed = signature !== state.signature;
    state.signature = signature;
    state.orders = orders ?? [];
    state.members = members ?? [];
    state.checklistsKnown = counts !== undefined;
    state.checklists = new Map((counts ?? []).map(({ id, items }) => [id, items]));
    state.loadedAt = clock.now().toISOString();
    if (boardMessage.dataset.copy) {
      delete boardMessage.dataset.copy;
      say(boardMessage, '');
    }
    const me = state.members.find((m) => m.id === session.member()?.id);
    if (me) session.saveMember({ ...session.member(), status: me.status });
    saveBoardCopy();
  } catch (error) {
    if (error.status === 401) return;
    if (quiet) return; // the connection banner tells about the server
    if (error.unavailable && loadBoardCopy()) {
      say(
        boardMessage,
        `Showing the board as last loaded on this device (${displayTime(new Date(state.loadedAt))}).`,
        'info',
      );
      boardMessage.dataset.copy = 'shown';
    } else {
      say(boardMessage, error.message, 'error');
    }
  } finally {
    groups.setAttribute('aria-busy', 'false');
  }
  if (!changed) return;
  render();
  if (quiet) boardCount.textContent = `The board was updated. ${countText()}`;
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
function countText() {
  const total = state.orders.length;
  return shownCount === total
    ? `${total} work ${total === 1 ? 'order' : 'orders'}.`
    : `${shownCount} of ${total} work orders shown.`;
}

function render() {
  const admin = isAdmin();
  $('#board-title').textContent = admin ? 'All work orders' : 'My work orders';
  $('#board-hint').textContent = admin
    ? 'Every order on the board, most pressing first, then the oldest.'
    : 'Orders you are assigned to, most pressing first, then the oldest.';
  for (const chip of $$('[data-admin-only]')) chip.hidden = !admin;

  // A redraw replaces the buttons: give focus back to the same one.
  const focusKey = document.activeElement?.dataset?.focusKey;
  const shown = renderOrders(groups, state, { admin, me: session.member(), filters: filters(), actions });
  shownCount = shown.length;
  if (focusKey) document.querySelector(`[data-focus-key="${CSS.escape(focusKey)}"]`)?.focus();
  renderMembers($('#member-list'), state.members, session.member());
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
  async done(message) {
    delete boardMessage.dataset.copy;
    say(boardMessage, message, 'success');
    state.signature = '';
    await loadBoard();
    keepFocus();
  },
  failed(message, kind = 'error') {
    say(boardMessage, message, kind);
    keepFocus();
  },
};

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
  say(boardMessage, message, 'success');
  enterBoard();
}

function refreshIfStale() {
  if (document.visibilityState !== 'visible' || views.board.hidden || !session.token()) return;
  if (document.querySelector('dialog[open]')) return; // never redraw under an open dialog
  if (clock.now().getTime() - lastLoad < MIN_REFRESH_GAP_MS) return;
  loadBoard({ quiet: true });
}

function setQuick(value) {
  quick = value;
  for (const chip of $$('#quick-filters [data-quick]')) {
    chip.setAttribute('aria-pressed', String(chip.dataset.quick === value));
  }
  renderAndAnnounce();
}

function start() {
  const dialogs = wireDialogs({ state, actions, isAdmin });
  actions.open = dialogs;

  startFrame(HOME, { canSend: true, onSent: () => session.token() && loadBoard() });
  wireAuthForms(afterSignIn);

  window.addEventListener(SIGNED_OUT_EVENT, (event) => showSignIn(`${event.detail.message}. Please sign in again.`));
  $('#sign-out').addEventListener('click', () => {
    session.clear();
    // The next member on this device starts with an empty form.
    draft.clear();
    say(boardMessage, '');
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
