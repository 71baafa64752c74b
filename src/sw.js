// The service worker (a module): keeps the app shell (the pages of the page
// registry, the style sheet, the scripts and the icons) so every page opens
// while the server cannot be reached. Shell files are fetched from the
// server first, and the copy kept is replaced with every answer, so a new
// version served is the one shown (a changed sw.js or page registry takes
// over at once). The kept copy is used only when the
// server does not answer. Calls under /api are never answered from here.

import { pageAt, SHELL } from './static/js/pages.js';

const SHELL_CACHE = 'workorder-shell-v1';
// How long a shell request may wait for the server before the kept copy is used.
const NETWORK_WAIT_MS = 4000;

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(SHELL_CACHE)
      .then((cache) => cache.addAll(SHELL.map((url) => new Request(url, { cache: 'no-cache' }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((n) => n !== SHELL_CACHE).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()),
  );
});

// The shell file a request stands for, or '' when it is not one.
function shellPath(request) {
  const url = new URL(request.url);
  if (url.origin !== self.location.origin || request.method !== 'GET') return '';
  if (url.pathname.startsWith('/api/') || url.pathname === '/api') return '';
  // Other names of a page are answered with the same file.
  const path = pageAt(url.pathname)?.path ?? url.pathname;
  if (SHELL.includes(path)) return path;
  // Any other page address gets the main page, as the server answers it.
  if (request.mode === 'navigate') return '/';
  return '';
}

function withDeadline(promise, ms) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no answer in time')), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

async function fromServerThenKept(request, path) {
  const cache = await caches.open(SHELL_CACHE);
  try {
    const response = await withDeadline(fetch(request, { cache: 'no-cache' }), NETWORK_WAIT_MS);
    // Only the file itself is kept, under its own name; a page asked for by
    // another address is kept under its canonical one.
    if (response.ok && new URL(request.url).pathname === path) await cache.put(path, response.clone());
    return response;
  } catch (error) {
    const kept = await cache.match(path);
    if (kept) return kept;
    throw error;
  }
}

// An alert's notification brings the board forward.
self.addEventListener('notificationclick', (event) => {
  event.notification.close();
  event.waitUntil(
    self.clients
      .matchAll({ type: 'window' })
      .then((windows) => (windows[0] ? windows[0].focus() : self.clients.openWindow('/'))),
  );
});

self.addEventListener('fetch', (event) => {
  const path = shellPath(event.request);
  if (!path) return; // the browser fetches it as if there were no worker
  event.respondWith(fromServerThenKept(event.request, path));
});
