// Orders on hold and alerts on the board. A technician puts their order in
// progress on hold (what it waits for) and resumes it from its card; the
// card says "On hold: waiting for parts" and the history tells both steps.
// An Admin's open board alerts when someone else holds or resumes an order,
// and a technician's when they are put on an order, neither for the
// member's own steps.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertNoSeriousViolations } from './axe.mjs';
import {
  api,
  card,
  DESKTOP,
  openCard,
  PHONE,
  register,
  registerAdmin,
  signIn,
  startEnvironment,
  tokenOf,
} from './harness.mjs';

let env;
before(async () => {
  env = await startEnvironment();
});
after(() => env?.stop());

const PASSWORD = 'Holdfast2026';

async function call(route, token, method = 'GET', body = undefined) {
  const response = await api(route, { method, token, body });
  const answer = await response.json().catch(() => null);
  assert.ok(response.ok, `${method} ${route}: ${response.status} ${JSON.stringify(answer)}`);
  return answer;
}

async function newOrder(token, priority = 'high') {
  const answer = await call('/api/workorders', token, 'POST', {
    priority,
    requester: 'Line lead',
    location: 'Hall B',
    device: 'Hydraulic press',
    problem: 'Leaks oil at the main seal',
  });
  return answer.data.id;
}

// Counts the page's calls of navigator.vibrate, where headless Chromium has none.
async function countBuzzes(context) {
  await context.addInitScript(() => {
    window.buzzes = 0;
    navigator.vibrate = () => {
      window.buzzes += 1;
      return true;
    };
  });
}

async function waitForStream(page) {
  await page.waitForResponse((response) => new URL(response.url()).pathname === '/api/events');
}

test('a technician holds and resumes their order; the Admin is alerted of both', async () => {
  await registerAdmin(env.db, 'hold-boss', PASSWORD);
  const tech = await register('hold-tech', PASSWORD);
  const bossToken = await tokenOf('hold-boss', PASSWORD);
  const techToken = await tokenOf('hold-tech', PASSWORD);
  const id = await newOrder(bossToken);
  await call(`/api/workorders/${id}/executors`, bossToken, 'PUT', { executors: [tech.id] });
  await call(`/api/workorders/${id}/take`, techToken, 'POST', {
    executors: [tech.id],
    safety_checklist_items: ['Lockout applied'],
    status: 'progress',
  });

  const boss = await env.newPage(DESKTOP);
  await countBuzzes(boss.context);
  const bossStream = waitForStream(boss.page);
  await signIn(boss.page, 'hold-boss', PASSWORD);
  await bossStream;

  const { page, errors } = await env.newPage(PHONE);
  await signIn(page, 'hold-tech', PASSWORD);
  const opened = await openCard(page, id);
  await opened.getByRole('button', { name: `Put on hold work order ${id}` }).click();
  const dialog = page.locator('#hold-dialog');
  await dialog.getByLabel('Parts').check();
  await dialog.getByLabel('What for, in a few words').fill('Seal kit ordered');
  await assertNoSeriousViolations(page, 'the hold dialog');
  await dialog.getByRole('button', { name: 'Put on hold' }).click();

  await card(page, id).getByText('On hold: waiting for parts').waitFor();
  const resume = card(page, id).getByRole('button', { name: `Resume work order ${id}` });
  await resume.waitFor();
  assert.equal(await card(page, id).getAttribute('data-status'), 'progress');
  await assertNoSeriousViolations(page, 'a card on hold');

  // The Admin's board tells, once; the technician's own board does not.
  const heldAlert = boss.page.locator('#alerts .alert-note', {
    hasText: `hold-tech put #${id} on hold, waiting for parts: Seal kit ordered.`,
  });
  await heldAlert.waitFor({ timeout: 5000 });
  await card(boss.page, id).getByText('On hold: waiting for parts').waitFor();
  assert.ok((await boss.page.evaluate(() => window.buzzes)) >= 1, 'the Admin’s device buzzed');
  assert.equal(await page.locator('#alerts .alert-note').count(), 0, 'no alert for one’s own step');
  const box = await heldAlert.getByRole('button').boundingBox();
  assert.ok(box.height >= 44, `the dismiss button is ${box.height} px high`);
  await assertNoSeriousViolations(boss.page, 'the board with an alert');

  await resume.click();
  await card(page, id).getByText('On hold: waiting for parts').waitFor({ state: 'detached' });
  await boss.page
    .locator('#alerts .alert-note', { hasText: `hold-tech resumed work on #${id}.` })
    .waitFor({ timeout: 5000 });
  await heldAlert.getByRole('button', { name: /Dismiss/ }).click();
  await heldAlert.waitFor({ state: 'detached' });
  assert.equal(await boss.page.locator('#alerts .alert-note').count(), 1, 'one alert each, the resume left');

  // Both steps are in the order's history.
  await (await openCard(page, id)).getByRole('button', { name: `History and notes of work order ${id}` }).click();
  const events = page.locator('#history-events');
  await events.getByText('Put on hold, waiting for parts: Seal kit ordered').waitFor();
  await events.getByText('Resumed work').waitFor();
  assert.deepEqual(errors.unexpected(), []);
});

test('a technician’s open board alerts when an Admin puts them on an order', async () => {
  await registerAdmin(env.db, 'alert-boss', PASSWORD);
  const tech = await register('alert-tech', PASSWORD);
  const bossToken = await tokenOf('alert-boss', PASSWORD);

  const { page, context, errors } = await env.newPage(PHONE);
  await countBuzzes(context);
  const stream = waitForStream(page);
  await signIn(page, 'alert-tech', PASSWORD);
  await stream;

  // Another device: the Admin assigns over the API.
  const id = await newOrder(bossToken, 'urgent');
  await call(`/api/workorders/${id}/executors`, bossToken, 'PUT', { executors: [tech.id] });
  const alert = page.locator('#alerts .alert-note', { hasText: `You are on work order #${id}.` });
  await alert.waitFor({ timeout: 5000 });
  await card(page, id).waitFor();
  assert.equal(await page.evaluate(() => window.buzzes), 1);
  assert.equal(await page.locator('#alerts .alert-note').count(), 1, 'one alert for one assignment');
  await alert.getByRole('button', { name: /Dismiss/ }).click();
  await alert.waitFor({ state: 'detached' });
  assert.deepEqual(errors.unexpected(), []);
});
