// One order's page on a phone and a desktop: its details and timeline, a
// note and a photo added there (shown as a thumbnail that opens the whole
// photo), and a photo taken without a connection, kept on the phone and
// sent exactly once when the connection is back. axe-core on each state.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertNoSeriousViolations } from './axe.mjs';
import {
  api,
  DESKTOP,
  fitsWidth,
  NO_SERVER_LINE,
  openCard,
  PHONE,
  register,
  registerAdmin,
  screenshot,
  screenshotOf,
  signIn,
  startEnvironment,
  tokenOf,
} from './harness.mjs';

let env;
let orderId;
before(async () => {
  env = await startEnvironment();
  await registerAdmin(env.db, 'page-boss', 'Boss4Shift');
  const tech = await register('page-tech', 'Wrench2024');
  const boss = await tokenOf('page-boss', 'Boss4Shift');
  const created = await call('POST', '/workorders', boss, {
    priority: 'urgent',
    requester: 'Line 2 lead',
    location: 'Hall B',
    device: 'Press 4',
    problem: 'Hydraulic hose leaks at the ram coupling',
  });
  orderId = created.data.id;
  await call('PUT', `/workorders/${orderId}/executors`, boss, { executors: [tech.id] });
});
after(() => env?.stop());

async function call(method, route, token, body) {
  const response = await api(`/api${route}`, { method, token, body });
  const text = await response.text();
  assert.ok(response.ok, `${method} ${route}: ${response.status} ${text}`);
  return JSON.parse(text);
}

// A photo as a phone's camera would give it: a PNG drawn in the page.
async function cameraPhoto(page, colour) {
  const data = await page.evaluate((fill) => {
    const canvas = document.createElement('canvas');
    canvas.width = 2400;
    canvas.height = 1800;
    const g = canvas.getContext('2d');
    g.fillStyle = fill;
    g.fillRect(0, 0, 2400, 1800);
    g.fillStyle = '#222';
    g.fillRect(600, 700, 1200, 400);
    return canvas.toDataURL('image/png').split(',')[1];
  }, colour);
  return { name: 'leak.png', mimeType: 'image/png', buffer: Buffer.from(data, 'base64') };
}

// The photo requests that reached the server.
function countPhotoPosts(page) {
  const posts = [];
  page.on('response', (response) => {
    const request = response.request();
    if (request.method() === 'POST' && /\/api\/workorders\/\d+\/photos$/.test(new URL(response.url()).pathname))
      posts.push(response.status());
  });
  return posts;
}

test('the order page shows the order, takes a note and a photo, and opens the photo', async () => {
  const { page, errors } = await env.newPage(PHONE);
  await signIn(page, 'page-tech', 'Wrench2024');
  const order = await openCard(page, orderId);
  await order.getByRole('link', { name: `Photos and notes of work order ${orderId}, with its history` }).click();
  await page.waitForURL(`**/order?id=${orderId}`);
  await page.locator('#order-content[aria-busy=false]').waitFor();
  assert.equal(await page.locator('h1').textContent(), `Work order #${orderId}`);
  assert.equal(await page.locator('#order-problem').textContent(), 'Hydraulic hose leaks at the ram coupling');
  assert.match(await page.locator('#order-meta').textContent(), /Press 4 · Hall B.*page-tech/);

  await page.getByLabel('Add a note').fill('Hose ordered, fitting on Thursday');
  await page.getByRole('button', { name: 'Add note' }).click();
  await page.locator('.event-comment', { hasText: 'Hose ordered, fitting on Thursday' }).waitFor();

  const posts = countPhotoPosts(page);
  await page.locator('#photo-input').setInputFiles(await cameraPhoto(page, '#3a7bd5'));
  await page.locator('#action-message', { hasText: 'Photo added.' }).waitFor();
  const thumb = page.locator('.event-photo .photo-thumb img');
  await thumb.waitFor();
  await page.waitForFunction(() => document.querySelector('.event-photo .photo-thumb img')?.complete);
  assert.deepEqual(posts, [201]);

  // Scaled to 1600 px and encoded again as a JPEG; the thumbnail 320 px.
  const [[type, size, width]] = await env.db.sql(
    `SELECT ContentType, Size, ThumbnailType FROM order_photos WHERE OrderID = ${orderId}`,
  );
  assert.equal(type, 'image/jpeg');
  assert.equal(width, 'image/jpeg');
  assert.ok(Number(size) < 2 * 1024 * 1024, `${size} bytes`);
  const natural = await page.evaluate(async () => {
    const img = document.querySelector('.event-photo .photo-thumb img');
    return [img.naturalWidth, img.naturalHeight];
  });
  assert.deepEqual(natural, [320, 240]);

  assert.deepEqual(await page.locator('.timeline .event-what').allTextContents(), [
    'Recorded the order',
    'Assigned page-tech',
    'Note',
    'Added a photo',
  ]);
  assert.ok(await fitsWidth(page), 'the order page fits a phone');
  await assertNoSeriousViolations(page, 'the order page (phone)');
  await screenshot(page, 'order-phone');

  await thumb.click();
  const dialog = page.locator('#photo-dialog');
  await dialog.waitFor();
  await page.waitForFunction(() => document.querySelector('#photo-full')?.naturalWidth > 0);
  assert.equal(await page.locator('#photo-full').evaluate((img) => img.naturalWidth), 1600);
  await assertNoSeriousViolations(page, 'a photo opened (phone)');
  await dialog.getByRole('button', { name: 'Close' }).click();
  assert.deepEqual(errors.unexpected(), []);
});

test('the order page at desktop width, and its timeline', async () => {
  const { page, errors } = await env.newPage(DESKTOP);
  await signIn(page, 'page-boss', 'Boss4Shift');
  await page.goto(`/order?id=${orderId}`);
  await page.locator('.event-photo .photo-thumb img').waitFor();
  await page.waitForFunction(() => document.querySelector('.event-photo .photo-thumb img')?.complete);
  assert.ok(await fitsWidth(page));
  await assertNoSeriousViolations(page, 'the order page (desktop)');
  await screenshot(page, 'order-desktop');
  await screenshotOf(page.locator('#order-timeline'), 'order-timeline-desktop');
  assert.deepEqual(errors.unexpected(), []);
});

test('a photo taken without a connection waits on the phone and is sent once when it is back', async () => {
  const { page, context, errors } = await env.newPage(PHONE);
  await signIn(page, 'page-tech', 'Wrench2024');
  await page.goto(`/order?id=${orderId}`);
  await page.locator('#order-content[aria-busy=false]').waitFor();
  const before = Number((await env.db.sql('SELECT COUNT(*) FROM order_photos'))[0][0]);
  const posts = countPhotoPosts(page);

  await context.setOffline(true);
  await page.locator('#photo-input').setInputFiles(await cameraPhoto(page, '#d54a3a'));
  await page.locator('#action-message', { hasText: 'the photo is kept on this phone' }).waitFor();
  await page.locator('.kept-photo', { hasText: 'Waiting to send' }).waitFor();
  await assertNoSeriousViolations(page, 'a photo kept offline (phone)');
  await screenshot(page, 'order-kept-photo-phone');
  assert.deepEqual(posts, []);

  await context.setOffline(false);
  await page.locator('.kept-photo').waitFor({ state: 'detached', timeout: 30000 });
  await page.locator('.event-photo').nth(1).waitFor();
  // Later answers of the server send nothing again.
  await page.reload();
  await page.locator('.event-photo').nth(1).waitFor();
  assert.deepEqual(posts, [201], 'one request sent the kept photo');
  assert.deepEqual(await env.db.sql('SELECT COUNT(*) FROM order_photos'), [[String(before + 1)]]);
  assert.deepEqual(
    await env.db.sql(`SELECT COUNT(*) FROM order_events WHERE Kind = 'photo' AND OrderID = ${orderId}`),
    [[String(before + 1)]],
  );
  assert.deepEqual(errors.unexpected([NO_SERVER_LINE, /ERR_INTERNET_DISCONNECTED/]), []);
});
