// When the server or its database is away: the banner says so, orders
// entered meanwhile are kept on the device, and the board sends them by
// itself once the server answers again. Nothing typed is lost.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  NO_SERVER_LINE,
  HTTP_ERROR_LINE,
  PHONE,
  registerAdmin,
  screenshot,
  signIn,
  startEnvironment,
} from './harness.mjs';

let env;
before(async () => {
  env = await startEnvironment();
  await registerAdmin(env.db, 'night-shift', 'Lantern42');
});
after(() => env?.stop());

const kept = (page) => page.evaluate(async () => (await import('/static/js/outbox.js')).outbox.list());
const banner = (page) => page.locator('#connection-banner');

async function fillOrder(dialog, device) {
  await dialog.getByLabel('Priority').selectOption('high');
  await dialog.getByLabel('Requester').fill('Night supervisor');
  await dialog.getByLabel('Location').fill('Boiler house');
  await dialog.getByLabel('Device').fill(device);
  await dialog.getByLabel('Problem').fill('Pressure relief valve weeps');
}

async function sendKept(page, device) {
  // Asking at once is a click away; the banner also keeps asking by itself,
  // which covers a first answer that still fails on a stale connection. Once
  // the server answers, the kept order goes out without another click.
  const again = banner(page).getByRole('button', { name: 'Try again' });
  if (await again.isVisible()) await again.click({ timeout: 2000 }).catch(() => {});
  await banner(page).filter({ hasText: '1 kept work order was sent.' }).waitFor({ timeout: 30000 });
  await page.locator('article.order-card', { hasText: device }).waitFor();
  assert.deepEqual(await kept(page), []);
  assert.deepEqual(await env.db.sql(`SELECT COUNT(*) FROM orders WHERE Device = '${device}'`), [['1']]);
}

test('a half-typed order survives closing the form and reloading the page', async () => {
  const { page, errors } = await env.newPage(PHONE);
  await signIn(page, 'night-shift', 'Lantern42');
  await page.getByRole('button', { name: 'New work order' }).click();
  const dialog = page.locator('#create-dialog');
  await dialog.getByLabel('Device').fill('Boiler feed pump');
  await dialog.getByLabel('Problem').fill('Noisy bearing');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await page.reload();
  await page.getByRole('button', { name: 'New work order' }).click();
  assert.equal(await dialog.getByLabel('Device').inputValue(), 'Boiler feed pump');
  assert.equal(await dialog.getByLabel('Problem').inputValue(), 'Noisy bearing');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  assert.deepEqual(errors.unexpected(), []);
});

test('with the server stopped the order is kept, and sent once it is back', async () => {
  const { page, errors } = await env.newPage(PHONE);
  await signIn(page, 'night-shift', 'Lantern42');
  await env.server.stop();

  await page.getByRole('button', { name: 'New work order' }).click();
  const dialog = page.locator('#create-dialog');
  await fillOrder(dialog, 'Relief valve RV-3');
  await dialog.getByRole('button', { name: 'Create work order' }).click();

  await banner(page).filter({ hasText: 'The server cannot be reached.' }).waitFor();
  await banner(page).filter({ hasText: '1 work order is kept on this device.' }).waitFor();
  await page.locator('#board-message', { hasText: 'The work order is kept on this device' }).waitFor();
  const [item] = await kept(page);
  assert.equal(item.input.device, 'Relief valve RV-3');
  assert.equal(item.input.priority, 'high');
  assert.equal(item.input.problem, 'Pressure relief valve weeps');
  await screenshot(page, 'offline-phone');

  await env.server.start();
  await sendKept(page, 'Relief valve RV-3');
  assert.deepEqual(errors.unexpected([NO_SERVER_LINE]), []);
});

test('with the database stopped the server says so, the order is kept and sent later', async () => {
  const { page, errors } = await env.newPage(PHONE);
  await signIn(page, 'night-shift', 'Lantern42');
  await env.db.stop();
  try {
    await page.getByRole('button', { name: 'New work order' }).click();
    const dialog = page.locator('#create-dialog');
    await fillOrder(dialog, 'Boiler drum gauge');
    await dialog.getByRole('button', { name: 'Create work order' }).click();
    await banner(page).filter({ hasText: 'The server cannot use its database right now.' }).waitFor();
    await page.locator('#board-message', { hasText: 'Failed to save task' }).waitFor();
    assert.equal((await kept(page)).length, 1);
  } finally {
    await env.db.start();
  }
  await sendKept(page, 'Boiler drum gauge');
  assert.deepEqual(errors.unexpected([HTTP_ERROR_LINE]), []);
});
