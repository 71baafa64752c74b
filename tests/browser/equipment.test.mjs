// The machines page and the scan path: a label's address opens the new order
// form filled in for the machine, and the order sent from it is linked to
// the machine; one machine's page shows its work orders (open first, older
// ones on "Show older") and its figures. At phone and desktop width, axe
// clean.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertNoSeriousViolations } from './axe.mjs';
import {
  DESKTOP,
  PHONE,
  api,
  fitsWidth,
  registerAdmin,
  screenshot,
  signIn,
  startEnvironment,
  tokenOf,
} from './harness.mjs';

const PASSWORD = 'Machines4Crew';
let env;
let token;
let compressor;
let pump;

async function call(route, method = 'GET', body = undefined) {
  const response = await api(route, { method, token, body });
  const answer = await response.json();
  assert.ok(response.ok, `${method} ${route}: ${response.status} ${JSON.stringify(answer)}`);
  return answer;
}

const addMachine = async (code, name, location) =>
  (await call('/api/equipment', 'POST', { code, name, location })).data;

const reportOn = async (machine, problem) =>
  (
    await call('/api/workorders', 'POST', {
      priority: 'medium',
      requester: 'Ann',
      location: 'Hall 2',
      problem,
      equipmentId: machine.id,
    })
  ).data.id;

before(async () => {
  env = await startEnvironment();
  await registerAdmin(env.db, 'foreman', PASSWORD);
  token = await tokenOf('foreman', PASSWORD);
  compressor = await addMachine('C-2', 'Compressor C-2', 'Hall 2');
  pump = await addMachine('P-7', 'Coolant pump', 'Hall 3');
  // 22 orders on the compressor: the first one completed, 2 hours after it
  // was recorded, with 90 minutes worked; the others open.
  const first = await reportOn(compressor, 'Belt squeals');
  for (let i = 2; i <= 22; i++) await reportOn(compressor, `Leak number ${i}`);
  await env.db.sql(
    `UPDATE orders SET Status = 'completed' WHERE ID = ${first};` +
      `UPDATE order_events SET At = '2027-01-04 08:00:00' WHERE OrderID = ${first} AND Kind = 'create';` +
      `INSERT INTO order_events (OrderID, Kind, MemberID, At, Details) VALUES (${first}, 'complete', 1, '2027-01-04 10:00:00', '{}');` +
      `INSERT INTO order_closeouts (OrderID, ActualMinutes, MemberID, At) VALUES (${first}, 90, 1, '2027-01-04 10:00:00');`,
  );
});
after(() => env?.stop());

for (const [viewport, width] of [
  [PHONE, 'phone'],
  [DESKTOP, 'desktop'],
]) {
  test(`a scanned label opens the form filled in for the machine, and the order is linked (${width})`, async () => {
    const { page, errors } = await env.newPage(viewport);
    await signIn(page, 'foreman', PASSWORD);
    await page.goto('/equipment?code=c-2&report=1');
    const form = page.locator('#create-dialog');
    await form.waitFor();
    assert.equal(await page.locator('#create-device').inputValue(), 'Compressor C-2');
    assert.equal(await page.locator('#create-location').inputValue(), 'Hall 2');
    assert.match(await page.locator('#create-equipment').textContent(), /C-2: Compressor C-2/);
    assert.equal(new URL(page.url()).search, '', 'a reload does not open the form again');
    await assertNoSeriousViolations(page, `report form (${width})`);
    if (width === 'phone') await screenshot(page, 'report-problem-phone');

    await page.locator('#create-priority').selectOption('high');
    await page.locator('#create-requester').fill('Ben');
    await page.locator('#create-problem').fill(`Oil on the floor (${width})`);
    await page.getByRole('button', { name: 'Create work order' }).click();
    await form.waitFor({ state: 'hidden' });
    const [[linked]] = await env.db.sql(
      `SELECT l.EquipmentID FROM orders o JOIN order_equipment l ON l.OrderID = o.ID WHERE o.Problem = 'Oil on the floor (${width})'`,
    );
    assert.equal(Number(linked), compressor.id);
    assert.deepEqual(errors.unexpected(), []);
  });

  test(`a machine's page shows its work orders and figures (${width})`, async () => {
    const { page, errors } = await env.newPage(viewport);
    await signIn(page, 'foreman', PASSWORD);
    await page.goto(`/equipment?id=${compressor.id}`);
    await page.locator('#equipment-content[aria-busy=false]').waitFor();
    assert.equal(await page.locator('#machine-heading').textContent(), 'Compressor C-2');
    assert.equal(await page.locator('[data-stat=hours] .value').textContent(), '1 h 30 min');
    assert.equal(await page.locator('[data-stat=repair] .value').textContent(), '2 h');
    assert.equal(await page.locator('[data-stat=downtime] .value').textContent(), 'Not recorded');
    const orders = page.locator('#machine-orders li');
    assert.equal(await orders.count(), 20);
    assert.equal(await orders.first().getAttribute('data-status'), 'pending', 'open orders come first');
    await page.getByRole('button', { name: 'Show older' }).click();
    await page.locator('#machine-orders li[data-status=completed]').waitFor();
    assert.match(await orders.last().textContent(), /Belt squeals/);
    const wide = await page.evaluate(() =>
      [...document.querySelectorAll('main *')]
        .filter((node) => node.getBoundingClientRect().right > window.innerWidth)
        .map((node) => `${node.tagName}#${node.id}.${node.className}`),
    );
    assert.ok(await fitsWidth(page), `fits at ${width} width: ${wide.join(', ')}`);
    await assertNoSeriousViolations(page, `machine page (${width})`);
    await screenshot(page, `machine-${width}`);

    const report = page.getByRole('link', { name: 'Report a problem' });
    assert.match(await report.getAttribute('href'), /report=\d+/);
    const box = await report.boundingBox();
    assert.ok(box.height >= 44, 'a target for gloved hands');
    assert.deepEqual(errors.unexpected(), []);
  });
}

test('the register is searched by code, name or place', async () => {
  const { page, errors } = await env.newPage(PHONE);
  await signIn(page, 'foreman', PASSWORD);
  await page.goto('/equipment');
  await page.locator('#machines a').first().waitFor();
  assert.equal(await page.locator('#machines a').count(), 2);
  await page.getByLabel('Code, name or place').fill('hall 3');
  await page.locator('#machines a', { hasText: 'Coolant pump' }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('#machines a').length === 1);
  await page.locator('#machines a').click();
  await page.locator('#machine-heading', { hasText: 'Coolant pump' }).waitFor();
  assert.equal(await page.locator('#machine-orders li').textContent(), 'No work orders for this machine yet.');
  assert.ok(pump.id > 0);
  await assertNoSeriousViolations(page, 'register list');
  assert.deepEqual(errors.unexpected(), []);
});

for (const [viewport, width] of [
  [PHONE, 'phone'],
  [DESKTOP, 'desktop'],
]) {
  test(`the label sheet has a QR code per machine that opens its report form (${width})`, async () => {
    const { page, errors } = await env.newPage(viewport);
    await signIn(page, 'foreman', PASSWORD);
    await page.goto('/equipment?labels=all');
    await page.locator('#equipment-content[aria-busy=false]').waitFor();
    const labels = page.locator('#label-sheet .label');
    assert.deepEqual(await labels.evaluateAll((items) => items.map((item) => item.dataset.code)), ['C-2', 'P-7']);
    const images = await page.locator('#label-sheet img').evaluateAll((items) =>
      items.map((img) => ({
        drawn: img.complete && img.naturalWidth > 0,
        gif: img.src.startsWith('data:image/gif'),
      })),
    );
    assert.deepEqual(images, [
      { drawn: true, gif: true },
      { drawn: true, gif: true },
    ]);
    const address = await page.evaluate(async () =>
      (await import('/static/js/labels.js')).labelAddress({ code: 'C-2' }),
    );
    assert.equal(address, 'http://127.0.0.1:8080/equipment?code=C-2&report=1');
    assert.ok(await fitsWidth(page), `fits at ${width} width`);
    await assertNoSeriousViolations(page, `label sheet (${width})`);
    await screenshot(page, `labels-${width}`);

    await page.goto(`/equipment?labels=${pump.id}`);
    await page.locator('#label-sheet.single .label[data-code="P-7"] img').waitFor();
    assert.equal(await labels.count(), 1);
    assert.deepEqual(errors.unexpected(), []);
  });
}
