// What the reading pages (summary, kaizen) share: the header's account
// line, the connection banner, and the return to sign-in when the token is
// missing or no longer accepted.

import { session, SIGNED_OUT_EVENT } from './api.js';
import { startConnectionBanner } from './connection.js';
import { $, el, replaceChildren } from './dom.js';

export function signInAddress() {
  return `/?next=${encodeURIComponent(location.pathname)}`;
}

// Shows, in place of the page's content, why it cannot be shown and the
// way back to sign-in.
export function showSignInNeeded(content, message) {
  replaceChildren(
    content,
    el(
      'div',
      { class: 'card' },
      el('p', {}, message),
      el('a', { class: 'button', href: signInAddress() }, 'Sign in'),
    ),
  );
}

export function startPage(content) {
  startConnectionBanner($('#connection-banner'));
  const member = session.member();
  if (member && session.token()) {
    $('#account-name').textContent = member.name;
    $('#account-role').textContent = member.role;
    $('#account').hidden = false;
  }
  $('#sign-out')?.addEventListener('click', () => {
    session.clear();
    location.assign('/');
  });
  window.addEventListener(SIGNED_OUT_EVENT, (event) => {
    $('#account').hidden = true;
    showSignInNeeded(content, `${event.detail.message}. Please sign in again.`);
  });
  if (!session.token()) {
    showSignInNeeded(content, 'Sign in to see this page.');
    return false;
  }
  return true;
}
