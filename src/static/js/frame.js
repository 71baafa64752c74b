// The frame every page shares, rendered here once: the skip link, the header
// (brand, page links, account line) and the connection banner. The pages
// carry only their own content.

import { startConnectionBanner } from './connection.js';
import { $, $$, el } from './dom.js';
import { HOME, PAGES } from './pages.js';
import { session } from './storage.js';
import { ADMIN_ROLE, label, ROLE_LABELS } from './vocab.js';

function header(current) {
  return el(
    'header',
    { class: 'app-header' },
    el(
      'a',
      { class: 'brand', href: HOME },
      el('img', { src: '/static/img/logo.svg', alt: '', width: 28, height: 28 }),
      el('span', { class: 'brand-name' }, 'Work order board'),
    ),
    el(
      'nav',
      { 'aria-label': 'Pages' },
      el(
        'ul',
        { class: 'nav-links' },
        PAGES.filter((page) => page.inNav !== false).map(({ path, label, adminOnly }) =>
          el(
            'li',
            { dataset: adminOnly ? { adminOnly: 'true' } : undefined, hidden: adminOnly },
            el('a', { href: path, 'aria-current': path === current ? 'page' : undefined }, label),
          ),
        ),
      ),
    ),
    el(
      'div',
      { class: 'account', id: 'account', hidden: true },
      el('span', { class: 'account-name', id: 'account-name' }),
      el('span', { class: 'tag', id: 'account-role' }),
      el('button', { type: 'button', class: 'button secondary small', id: 'sign-out' }, 'Sign out'),
    ),
  );
}

// Shows the member in the header's account line, or hides the line (null),
// and the links of the pages for Admins to Admins only.
export function showAccount(member) {
  $('#account').hidden = !member;
  for (const item of $$('[data-admin-only]')) item.hidden = member?.role !== ADMIN_ROLE;
  if (member) {
    $('#account-name').textContent = member.name;
    $('#account-role').textContent = label(ROLE_LABELS, member.role);
  }
}

// Renders the frame ahead of the page's content and starts the connection
// banner (options as startConnectionBanner takes them). current is the
// page's path in the page registry (pages.js).
export function startFrame(current, bannerOptions) {
  const banner = el('div', {
    id: 'connection-banner',
    class: 'banner',
    role: 'status',
    'aria-live': 'polite',
    hidden: true,
  });
  document.body.prepend(el('a', { class: 'skip-link', href: '#main' }, 'Skip to content'), header(current), banner);
  startConnectionBanner(banner, bannerOptions);
}

// The frame of a page without a sign-in of its own: the account line shows
// whoever is signed in on this device, and signing out leads to the board.
export function startReadingFrame(current) {
  startFrame(current);
  showAccount(session.token() ? session.member() : null);
  $('#sign-out').addEventListener('click', () => {
    session.clear();
    location.assign(HOME);
  });
}
