// An order's history on a phone: a technician completes an order with a
// close-out, then opens the order's history, sees who did what and when
// with the close-out, and adds a note; axe-core on both dialogs.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertNoSeriousViolations } from './axe.mjs';
import {
  api,
  fitsWidth,
  openCard,
  PHONE,
  register,
  registerAdmin,
  screenshot,
  signIn,
  startEnvironment,
  tokenOf,
} from './harness.mjs';

let env;
before(async () => {
  env = await startEnvironment();
});
after(() => env?.stop());

async function call(method, route, token, body) {
  const response = await api(`/api${route}`, { method, token, body });
  const text = await response.text();
  assert.ok(response.ok, `${method} ${route}: ${response.status} ${text}`);
  return JSON.parse(text);
}

test('a completion with a close-out and a note show in the order history', async () => {
  await registerAdmin(env.db, 'hist-boss', 'Boss4Shift');
  const tech = await register('hist-tech', 'Wrench2024');
  const boss = await tokenOf('hist-boss', 'Boss4Shift');
  const techToken = await tokenOf('hist-tech', 'Wrench2024');
  const created = await call('POST', '/workorders', boss, {
    priority: 'high',
    requester: 'Planner',
    location: 'Hall B',
    device: 'Press 4',
    problem: 'Leaks oil at the main cylinder',
  });
  const id = created.data.id;
  await call('PUT', `/workorders/${id}/executors`, boss, { executors: [tech.id] });
  await call('POST', `/workorders/${id}/take`, techToken, {
    executors: [tech.id],
    safety_checklist_items: ['Lockout/tagout applied and verified'],
    status: 'progress',
  });

  const { page, errors } = await env.newPage(PHONE);
  await signIn(page, 'hist-tech', 'Wrench2024');
  const order = await openCard(page, id);
  await order.getByRole('button', { name: 'Complete' }).click();
  const confirm = page.locator('#confirm-dialog');
  await confirm.getByLabel('Work done').fill('Replaced the cylinder seal');
  await confirm.getByLabel('Cause', { exact: true }).selectOption('wear');
  await confirm.getByLabel('Actual working hours').fill('1.5');
  await confirm.getByLabel('Parts used').fill('2 x Seal kit 40 mm\nHydraulic oil');
  await assertNoSeriousViolations(page, 'completion with its close-out (phone)');
  await screenshot(page, 'closeout-phone');
  await confirm.getByRole('button', { name: 'Complete' }).click();
  await confirm.waitFor({ state: 'hidden' });

  await (await openCard(page, id)).getByRole('button', { name: 'History' }).click();
  const history = page.locator('#history-dialog');
  await history.locator('.event-complete').waitFor();
  const steps = await history.locator('.timeline .event-what').allTextContents();
  assert.deepEqual(steps, [
    'Recorded the order',
    'Assigned hist-tech',
    'Started work with hist-tech, after: Lockout/tagout applied and verified',
    'Completed the job',
  ]);
  const completion = await history.locator('.event-complete').textContent();
  assert.match(completion, /hist-tech · \d{4}-\d\d-\d\d \d\d:\d\d/);
  for (const line of [
    'Work done: Replaced the cylinder seal',
    'Cause: Wear',
    'Actual working hours: 1.5',
    'Parts: 2 × Seal kit 40 mm; 1 × Hydraulic oil',
  ]) {
    assert.ok(completion.includes(line), `${line} in ${completion}`);
  }

  await history.getByLabel('Add a note').fill('Seal kit reordered for the spare shelf');
  await history.getByRole('button', { name: 'Add note' }).click();
  await history.locator('.event-comment').waitFor();
  assert.equal(
    await history.locator('.event-comment .event-note').textContent(),
    'Seal kit reordered for the spare shelf',
  );
  assert.equal(await history.getByLabel('Add a note').inputValue(), '');
  assert.ok(await fitsWidth(page), 'the history fits a phone');
  await assertNoSeriousViolations(page, 'order history with a note (phone)');
  await screenshot(page, 'history-phone');

  const stored = await env.db.sql(`SELECT Cause, ActualMinutes FROM order_closeouts WHERE OrderID = ${Number(id)}`);
  assert.deepEqual(stored, [['wear', '90']]);
  assert.deepEqual(errors.unexpected(), []);
});
