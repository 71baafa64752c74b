// What the reading pages (summary, kaizen) share: the frame, and the return
// to sign-in when the token is missing or no longer accepted.

import { SIGNED_OUT_EVENT } from './api.js';
import { el, replaceChildren } from './dom.js';
import { showAccount, startReadingFrame } from './frame.js';
import { HOME } from './pages.js';
import { session } from './storage.js';

// The board's sign-in, which returns to this page afterwards.
export function signInAddress() {
  return `${HOME}?next=${encodeURIComponent(location.pathname + location.search)}`;
}

// Shows, in place of the page's content, why it cannot be shown and the
// way back to sign-in.
export function showSignInNeeded(content, message) {
  replaceChildren(
    content,
    el('div', { class: 'card' }, el('p', {}, message), el('a', { class: 'button', href: signInAddress() }, 'Sign in')),
  );
}

// current: the page's path in the page registry (pages.js).
export function startPage(content, current) {
  startReadingFrame(current);
  window.addEventListener(SIGNED_OUT_EVENT, (event) => {
    showAccount(null);
    showSignInNeeded(content, `${event.detail.message}. Please sign in again.`);
  });
  if (!session.token()) {
    showSignInNeeded(content, 'Sign in to see this page.');
    return false;
  }
  return true;
}
