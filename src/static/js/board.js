// The main page: sign-in and registration, then the board of work orders
// for the signed-in member's role, with creating, taking, the safety
// checklist, completing and (for Admins) deleting.

import { api, listMembers, session, SIGNED_OUT_EVENT } from './api.js';
import { wireAuthForms } from './auth.js';
import { startConnectionBanner } from './connection.js';
import { $, say } from './dom.js';
import { renderMembers, renderOrders } from './board-view.js';
import { wireDialogs } from './board-dialogs.js';

const CACHE_KEY = 'workorder.cache';
const RETURN_PAGES = new Set(['/techguide', '/summary', '/kaizen']);

const state = {
  orders: [],
  members: [],
  checklists: new Map(), // order id -> list of items, or null when it has none
  loadedAt: null,
};

const views = { auth: $('#auth-view'), board: $('#board-view') };
const pageMessage = $('#page-message');
const boardMessage = $('#board-message');
const groups = $('#order-groups');

function show(view) {
  views.auth.hidden = view !== 'auth';
  views.board.hidden = view !== 'board';
  const member = session.member();
  $('#account').hidden = view !== 'board' || !member;
  if (member) {
    $('#account-name').textContent = member.name;
    $('#account-role').textContent = member.role;
  }
}

function showSignIn(message = '') {
  say(pageMessage, message, 'error');
  show('auth');
  localStorage.removeItem(CACHE_KEY);
}

function isAdmin() {
  return session.member()?.role === 'Admin';
}

function saveCache() {
  localStorage.setItem(
    CACHE_KEY,
    JSON.stringify({
      memberId: session.member()?.id,
      at: state.loadedAt,
      orders: state.orders,
      members: state.members,
      checklists: [...state.checklists],
    }),
  );
}

// The last board seen on this device, shown while the server is away.
function loadCache() {
  try {
    const cache = JSON.parse(localStorage.getItem(CACHE_KEY) || 'null');
    if (!cache || cache.memberId !== session.member()?.id) return false;
    state.orders = cache.orders || [];
    state.members = cache.members || [];
    state.checklists = new Map(cache.checklists || []);
    state.loadedAt = cache.at;
    return true;
  } catch {
    return false;
  }
}

async function loadChecklists(orders) {
  const open = orders.filter((order) => order.status !== 'completed');
  const checklists = new Map();
  const queue = [...open];
  async function worker() {
    while (queue.length) {
      const order = queue.shift();
      try {
        const answer = await api('GET', `/workorders/${order.id}/checklist`);
        checklists.set(order.id, answer?.checklist ?? null);
      } catch {
        // Unknown: the Complete button stays available and the server decides.
      }
    }
  }
  await Promise.all(Array.from({ length: Math.min(4, open.length) }, worker));
  return checklists;
}

async function loadBoard() {
  groups.setAttribute('aria-busy', 'true');
  try {
    const [orders, members] = await Promise.all([api('GET', '/workorders'), listMembers()]);
    state.orders = orders ?? [];
    state.members = members ?? [];
    state.checklists = await loadChecklists(state.orders);
    state.loadedAt = new Date().toISOString();
    if (boardMessage.dataset.cache) {
      delete boardMessage.dataset.cache;
      say(boardMessage, '');
    }
    const me = state.members.find((m) => m.id === session.member()?.id);
    if (me) session.saveMember({ ...session.member(), status: me.status });
    saveCache();
  } catch (error) {
    if (error.status === 401) return;
    if (error.unavailable && loadCache()) {
      say(
        boardMessage,
        `Showing the board as last loaded on this device (${new Date(state.loadedAt).toLocaleString()}).`,
        'info',
      );
      boardMessage.dataset.cache = 'shown';
    } else {
      say(boardMessage, error.message, 'error');
    }
  } finally {
    groups.setAttribute('aria-busy', 'false');
  }
  render();
}

function render() {
  const admin = isAdmin();
  $('#board-title').textContent = admin ? 'All work orders' : 'My work orders';
  $('#board-hint').textContent = admin
    ? 'Every order on the board, newest first.'
    : 'Orders you are assigned to as an executor, newest first.';
  renderOrders(groups, state, {
    admin,
    me: session.member(),
    filters: {
      status: $('#filter-status').value,
      priority: $('#filter-priority').value,
      groupBy: $('#group-by').value,
    },
    actions,
  });
  renderMembers($('#member-list'), state.members, session.member());
}

// Called by the dialogs and the order cards; each reports the API's own
// message on the board and reloads it.
const actions = {
  async done(message) {
    delete boardMessage.dataset.cache;
    say(boardMessage, message, 'success');
    await loadBoard();
    keepFocus();
  },
  failed(message, kind = 'error') {
    say(boardMessage, message, kind);
    keepFocus();
  },
};

// Redrawing the board replaces the button that had focus; keyboard users
// continue from the message that tells what happened.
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
  await loadBoard();
}

function afterSignIn(message) {
  const next = new URLSearchParams(location.search).get('next');
  if (next && RETURN_PAGES.has(next)) {
    location.assign(next);
    return;
  }
  say(boardMessage, message, 'success');
  enterBoard();
}

function start() {
  const dialogs = wireDialogs({ state, actions, isAdmin });
  actions.open = dialogs;

  startConnectionBanner($('#connection-banner'), { canSend: true, onSent: () => session.token() && loadBoard() });
  wireAuthForms(afterSignIn);

  window.addEventListener(SIGNED_OUT_EVENT, (event) =>
    showSignIn(`${event.detail.message}. Please sign in again.`),
  );
  $('#sign-out').addEventListener('click', () => {
    session.clear();
    say(boardMessage, '');
    showSignIn();
    $('#login-name').focus();
  });
  $('#filters').addEventListener('change', render);
  $('#filters').addEventListener('submit', (event) => event.preventDefault());
  $('#new-order').addEventListener('click', () => dialogs.create());

  if (session.token()) enterBoard();
  else showSignIn();
}

start();
