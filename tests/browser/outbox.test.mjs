// Kept work is sent exactly once: tabs sending at once, a slow link, an
// answer lost after the server wrote the order, tabs saving in the same
// milliseconds, a reload with the server stopped, and a server that comes
// back. After each, the database holds every kept order exactly once.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { NO_SERVER_LINE, HTTP_ERROR_LINE, registerAdmin, signIn, startEnvironment } from './harness.mjs';

let env;
before(async () => {
  env = await startEnvironment();
  await registerAdmin(env.db, 'outbox-admin', 'Lantern42');
});
after(() => env?.stop());

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const banner = (page) => page.locator('#connection-banner');
// Lines the browser logs for calls that fail on purpose here.
const EXPECTED = [NO_SERVER_LINE, HTTP_ERROR_LINE, /^Failed to load resource: net::ERR_(FAILED|ABORTED)/];

// A new order as the API takes it, and as the create dialog keeps it.
const body = (device) => ({
  priority: 'medium',
  requester: 'Outbox test',
  location: 'Bay 7',
  device,
  problem: 'Kept while away',
  time_display: '2026-01-01 08:00',
  time_sort: '2026-01-01T08:00:00.000Z',
});
const fields = (device) => ({
  priority: 'medium',
  requester: 'Outbox test',
  location: 'Bay 7',
  device,
  problem: 'Kept while away',
  reportedAt: '2026-01-01T08:00:00.000Z',
  workingHours: '',
});

// Keeps orders in the page's outbox, as the create dialog does when the
// server cannot be reached.
const keep = (page, devices) =>
  page.evaluate(async (orders) => {
    const { outbox } = await import('/static/js/outbox.js');
    await Promise.all(orders.map((order) => outbox.add('create', order)));
  }, devices.map(fields));
// Writes outbox entries straight into IndexedDB as the pages did before
// entries carried a version (the API's request body in each), oldest first.
const keepUnversioned = (page, entries) =>
  page.evaluate(async (list) => {
    const db = await new Promise((resolve, reject) => {
      const req = indexedDB.open('workorder', 1);
      req.onupgradeneeded = () => req.result.createObjectStore('outbox', { keyPath: 'key' });
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    const tx = db.transaction('outbox', 'readwrite');
    const at = performance.timeOrigin + performance.now();
    list.forEach((entry, index) => tx.objectStore('outbox').put({ at: at + index, lastError: '', ...entry }));
    await new Promise((resolve, reject) => {
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  }, entries);
const kept = (page) => page.evaluate(async () => (await import('/static/js/outbox.js')).outbox.list());
async function keptCount(page, count) {
  for (let i = 0; i < 300 && (await kept(page)).length !== count; i++) await sleep(100);
  const left = await kept(page);
  assert.equal(left.length, count, JSON.stringify(left));
}

// Rows per device among the given devices: each must be exactly 1.
async function counts(devices) {
  const rows = await env.db.sql(
    `SELECT Device, COUNT(*) FROM orders WHERE Device IN (${devices.map((d) => `'${d}'`).join(',')}) GROUP BY Device`,
  );
  return Object.fromEntries(rows.map(([device, n]) => [device, Number(n)]));
}
const once = (devices) => Object.fromEntries(devices.map((d) => [d, 1]));

async function waitUntilSent(pages, devices) {
  for (let i = 0; i < 300; i++) {
    const lists = await Promise.all(pages.map(kept));
    const stored = await counts(devices);
    if (lists.every((l) => l.length === 0) && Object.keys(stored).length === devices.length) return;
    await sleep(100);
  }
  throw new Error(`kept orders not sent: ${JSON.stringify(await kept(pages[0]))}`);
}

// Two tabs of one browser, signed in; the server stopped while the orders
// are kept, then started again.
async function twoTabs() {
  const first = await env.newPage();
  await signIn(first.page, 'outbox-admin', 'Lantern42');
  const second = await first.context.newPage();
  await second.goto('/');
  await second.locator('#board-view').waitFor();
  return { context: first.context, pages: [first.page, second], errors: first.errors };
}

test('two tabs sending at once store each kept order once', async () => {
  const { context, pages, errors } = await twoTabs();
  const devices = ['Tabs pump 1', 'Tabs pump 2', 'Tabs pump 3'];
  await env.server.stop();
  await keep(pages[0], devices);
  await env.server.start();
  // Both tabs ask at once; one sends, the other sees the outbox empty.
  await Promise.all(pages.map((p) => p.evaluate(() => window.dispatchEvent(new Event('online')))));
  await waitUntilSent(pages, devices);
  assert.deepEqual(await counts(devices), once(devices));
  await context.close();
  assert.deepEqual(errors.unexpected(EXPECTED), []);
});

test('with a slow link the second tab sending later stores nothing twice', async () => {
  const { context, pages } = await twoTabs();
  const devices = ['Slow link 1', 'Slow link 2', 'Slow link 3'];
  await context.route('**/api/workorders', async (route) => {
    if (route.request().method() === 'POST') await sleep(1200);
    await route.continue();
  });
  await env.server.stop();
  await keep(pages[0], devices);
  await env.server.start();
  await pages[0].evaluate(() => window.dispatchEvent(new Event('online')));
  await sleep(1000);
  await pages[1].evaluate(() => window.dispatchEvent(new Event('online')));
  await waitUntilSent(pages, devices);
  assert.deepEqual(await counts(devices), once(devices));
  await context.close();
});

test('an order whose answer was lost is not created a second time', async () => {
  const { page, context, errors } = await env.newPage();
  await signIn(page, 'outbox-admin', 'Lantern42');
  const device = 'Lost answer valve';
  // The request reaches the server and is answered; the page sees the
  // connection reset instead.
  let cut = true;
  await context.route('**/api/workorders', async (route) => {
    if (route.request().method() !== 'POST' || !cut) return route.continue();
    const response = await route.fetch();
    assert.equal(response.status(), 201);
    await route.abort('connectionreset');
  });
  await page.getByRole('button', { name: 'New work order' }).click();
  const dialog = page.locator('#create-dialog');
  await dialog.getByLabel('Priority').selectOption('high');
  await dialog.getByLabel('Requester').fill('Night supervisor');
  await dialog.getByLabel('Location').fill('Boiler house');
  await dialog.getByLabel('Device').fill(device);
  await dialog.getByLabel('Problem').fill('Weeps');
  await dialog.getByRole('button', { name: 'Create work order' }).click();
  await page.locator('#board-message', { hasText: 'The work order is kept on this device' }).waitFor();
  assert.deepEqual(await counts([device]), once([device]));

  cut = false;
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await waitUntilSent([page], [device]);
  assert.deepEqual(await counts([device]), once([device]), 'the kept copy repeated the first create');
  await context.close();
  assert.deepEqual(errors.unexpected(EXPECTED), []);
});

test('two tabs saving within the same milliseconds lose no kept order', async () => {
  const { context, pages } = await twoTabs();
  const devices = Array.from({ length: 16 }, (_, i) => `Burst ${i}`);
  await env.server.stop();
  await Promise.all([keep(pages[0], devices.slice(0, 8)), keep(pages[1], devices.slice(8))]);
  assert.equal((await kept(pages[0])).length, 16);
  await env.server.start();
  await pages[1].evaluate(() => window.dispatchEvent(new Event('online')));
  await waitUntilSent(pages, devices);
  assert.deepEqual(await counts(devices), once(devices));
  await context.close();
});

test('with the server stopped a reload opens the board, and kept orders arrive once it is back', async () => {
  const { page, context, errors } = await env.newPage();
  await signIn(page, 'outbox-admin', 'Lantern42');
  await page.evaluate(() => navigator.serviceWorker.ready);
  // The worker controls the page after one load.
  await page.reload();
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await env.server.stop();

  for (const path of ['/summary', '/kaizen', '/techguide']) {
    await page.goto(path);
    await page.locator('main').first().waitFor();
  }
  await page.goto('/');
  await page.locator('#board-view').waitFor();
  await banner(page).filter({ hasText: 'The server cannot be reached.' }).waitFor();

  // Kept in the old localStorage outbox by an earlier version: moved, sent.
  const legacy = 'Legacy kept pump';
  await page.evaluate(
    (b) =>
      localStorage.setItem(
        'workorder.outbox',
        JSON.stringify([{ key: 'legacy-1', savedAt: new Date().toISOString(), body: b, lastError: '' }]),
      ),
    body(legacy),
  );
  await page.reload();
  await page.locator('#board-view').waitFor();
  // Kept in IndexedDB before entries had a version: read as they are.
  const unversioned = 'Unversioned kept pump';
  await keepUnversioned(page, [
    { key: 'unversioned-1', kind: 'create', body: body(unversioned), orderId: 0, title: '' },
  ]);
  const devices = ['Restart pump 1', 'Restart pump 2', legacy, unversioned];
  await keep(page, devices.slice(0, 2));
  assert.equal((await kept(page)).length, 4);

  await env.server.start();
  // Nobody clicks: the banner's own probe finds the server and sends.
  await banner(page).filter({ hasText: '4 kept work orders were sent.' }).waitFor({ timeout: 30000 });
  assert.equal(await banner(page).filter({ hasText: 'cannot be reached' }).count(), 0);
  assert.deepEqual(await counts(devices), once(devices));
  await context.close();
  assert.deepEqual(errors.unexpected(EXPECTED), []);
});

test('a kept take is sent once; one the server refuses shows its message and can be discarded', async () => {
  const { page, context } = await env.newPage();
  await signIn(page, 'outbox-admin', 'Lantern42');
  const token = await page.evaluate(() => localStorage.getItem('workorder.token'));
  const me = await page.evaluate(async () => (await import('/static/js/storage.js')).session.member().id);
  const make = async (device) => {
    const r = await page.request.post('/api/workorders', {
      data: body(device),
      headers: { Authorization: `Bearer ${token}` },
    });
    const id = (await r.json()).data.id;
    await env.db.sql(`INSERT INTO executors (ID, Executors) VALUES (${id}, ${me})`);
    return id;
  };
  const taken = await make('Kept take press');
  const gone = await make('Deleted meanwhile press');
  await env.server.stop();
  // The same take kept twice (entered again after a lost answer): sent once.
  // The first was kept before entries had a version, with the API's body.
  await keepUnversioned(page, [
    {
      key: 'unversioned-take',
      kind: 'take',
      orderId: taken,
      title: '',
      body: { executors: [me], safety_checklist_items: ['Lockout applied'], status: 'progress' },
    },
  ]);
  const take = { executors: [me], checklist: ['Lockout applied', 'Guard removed'] };
  await page.evaluate(
    async ({ taken, gone, take }) => {
      const { outbox } = await import('/static/js/outbox.js');
      await outbox.add('take', take, { orderId: gone, title: 'the deleted one' });
      await outbox.add('take', take, { orderId: taken });
    },
    { taken, gone, take },
  );
  await env.db.sql(`DELETE FROM orders WHERE ID = ${gone}`);
  await env.db.sql(`DELETE FROM executors WHERE ID = ${gone}`);
  await env.server.start();
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  // The order was deleted meanwhile, and the banner says so.
  await banner(page).filter({ hasText: 'This work order was deleted.' }).waitFor({ timeout: 30000 });
  await keptCount(page, 1);
  assert.deepEqual(await env.db.sql(`SELECT Status FROM orders WHERE ID = ${taken}`), [['progress']]);
  assert.deepEqual(await env.db.sql(`SELECT SafetyChecklist FROM safetychecklist WHERE ID = ${taken}`), [
    ['Lockout applied'],
  ]);
  const left = await kept(page);
  assert.equal(left.length, 1);
  assert.equal(left[0].orderId, gone);
  await banner(page).getByRole('button', { name: 'Discard' }).click();
  await keptCount(page, 0);
  await context.close();
});
