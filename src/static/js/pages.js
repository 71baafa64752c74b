// The registry of the pages: the header's links, the addresses sign-in may
// return to, the files the service worker keeps for offline use and the
// browser tests all read this list. A new page is one entry here (and its
// HTML file, its script and its server route).

// path: the page's address; label: its link in the header, short enough
// for every link to fit a phone's width; heading: the page's own title (its
// h1); file: its HTML file under src/; aliases: older addresses the server
// answers with it; adminOnly: its link shows to Admins only.
// answers with it; inNav: false for a page reached from others' links only.
export const PAGES = [
  { path: '/', label: 'Board', heading: 'Work orders', file: 'index.html', aliases: ['/index.html'] },
  {
    path: '/techguide',
    label: 'Guide',
    heading: 'Technician guide',
    file: 'techguide.html',
    aliases: ['/techguide.html', '/src/techguide.html'],
  },
  {
    path: '/summary',
    label: 'Summary',
    heading: 'Work order summary',
    file: 'summary.html',
    aliases: ['/summary.html', '/src/summary.html'],
  },
  {
    path: '/kaizen',
    label: 'Improvements',
    heading: 'Improvement summary',
    file: 'kaizen.html',
    aliases: ['/kaizen.html', '/src/kaizen.html'],
  },
  { path: '/equipment', label: 'Machines', heading: 'Machines', file: 'equipment.html', aliases: [] },
  {
    path: '/schedules',
    label: 'Schedules',
    heading: 'Preventive schedules',
    file: 'schedules.html',
    aliases: [],
    adminOnly: true,
  },
  { path: '/reports', label: 'Reports', heading: 'Reports', file: 'reports.html', aliases: [], adminOnly: true },
  // One order (/order?id=7), opened from its card on the board.
  { path: '/order', label: 'Order', heading: 'Work order', file: 'order.html', aliases: [], inNav: false },
];

// The board, where signing in happens.
export const HOME = '/';

// Every script under /static/js; a page that loads one not listed here
// would open broken while the server is away.
export const SCRIPTS = [
  'alerts',
  'api',
  'auth',
  'board-card',
  'board-dialogs',
  'board-view',
  'board',
  'chart',
  'closeout',
  'connection',
  'dialog-kit',
  'dom',
  'equipment',
  'frame',
  'guide',
  'history-dialog',
  'hold-dialog',
  'kaizen',
  'kept-rules',
  'kept-words',
  'labels',
  'live-events',
  'machine-register',
  'order-requests',
  'order-page',
  'orders',
  'outbox-sender',
  'outbox',
  'page',
  'pages',
  'photo-outbox',
  'photo-prep',
  'refusals',
  'reports',
  'schedule-words',
  'schedules',
  'storage',
  'summary',
  'sw-register',
  'take-dialog',
  'time',
  'vocab',
].map((name) => `/static/js/${name}.js`);

// Libraries kept with the pages (see README: vendored libraries).
export const VENDORED = ['/static/vendor/qrcode-generator/qrcode.mjs'];

// The app shell: what the service worker keeps so every page opens offline.
export const SHELL = [
  ...PAGES.map((page) => page.path),
  '/static/css/app.css',
  '/static/img/favicon.svg',
  '/static/img/logo.svg',
  ...SCRIPTS,
  ...VENDORED,
];

// The page an address names (its own path or an alias), or undefined.
export function pageAt(pathname) {
  return PAGES.find((page) => page.path === pathname || page.aliases.includes(pathname));
}

// Where sign-in leads once done: the page named by ?next= when it is one of
// ours other than the board itself, with the query it had (a scanned
// label's machine), else null (stay on the board).
export function returnAddress(next) {
  if (typeof next !== 'string') return null;
  const query = next.indexOf('?');
  const pathname = query < 0 ? next : next.slice(0, query);
  const page = PAGES.find((candidate) => candidate.path === pathname);
  return page && page.path !== HOME ? page.path + (query < 0 ? '' : next.slice(query)) : null;
}
