// Every file a page loads is kept by the service worker, so the page opens
// complete with the server down: a script added to a page but not to the
// worker's list would leave that page broken offline.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { PAGES } from '../../src/static/js/pages.js';
import { registerAdmin, signIn, startEnvironment } from './harness.mjs';

let env;
before(async () => {
  env = await startEnvironment();
  await registerAdmin(env.db, 'shell-admin', 'Lantern42');
});
after(() => env?.stop());

test('every file the pages load is in the offline copy', async () => {
  const { page, errors } = await env.newPage();
  const loaded = new Set();
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.origin === 'http://127.0.0.1:8080' && !url.pathname.startsWith('/api') && url.pathname !== '/sw.js')
      loaded.add(url.pathname);
  });
  await signIn(page, 'shell-admin', 'Lantern42');
  await page.evaluate(() => navigator.serviceWorker.ready);
  for (const { path } of PAGES) {
    // Module scripts and their imports run before the load event; the
    // board's stream of changes never lets the network go idle.
    await page.goto(`http://127.0.0.1:8080${path}`, { waitUntil: 'load' });
  }
  assert.ok(loaded.size > 4, `only ${[...loaded].join(', ')} seen`);
  const missing = await page.evaluate(
    async (paths) => {
      const out = [];
      for (const p of paths) if (!(await caches.match(p))) out.push(p);
      return out;
    },
    [...loaded],
  );
  assert.deepEqual(missing, [], 'loaded by a page but not kept for offline use');
  assert.deepEqual(errors.unexpected(), []);
});
