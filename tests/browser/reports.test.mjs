// The reports page: the period's figures as tables and bars, the CSV
// download with the chosen filters (fetched with the token in its header,
// never in the address), an Operator told the page is for Admins, and the
// server out of reach. At phone and desktop width, axe clean.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, test } from 'node:test';
import { assertNoSeriousViolations } from './axe.mjs';
import {
  DESKTOP,
  HTTP_ERROR_LINE,
  PHONE,
  api,
  fitsWidth,
  register,
  registerAdmin,
  screenshot,
  signIn,
  startEnvironment,
  tokenOf,
} from './harness.mjs';

const PASSWORD = 'Reports4Crew';
let env;
let token;

async function call(route, method = 'GET', body = undefined) {
  const response = await api(route, { method, token, body });
  const answer = await response.json();
  assert.ok(response.ok, `${method} ${route}: ${response.status} ${JSON.stringify(answer)}`);
  return answer;
}

const record = async (fields) =>
  (
    await call('/api/workorders', 'POST', {
      priority: 'high',
      requester: 'Ann',
      location: 'Hall 2',
      device: 'Press 4',
      problem: 'Leaks oil',
      ...fields,
    })
  ).data.id;

before(async () => {
  env = await startEnvironment();
  await registerAdmin(env.db, 'foreman', PASSWORD);
  await register('welder', PASSWORD);
  token = await tokenOf('foreman', PASSWORD);
  const compressor = (await call('/api/equipment', 'POST', { code: 'C-2', name: 'Compressor C-2', location: 'Hall 2' }))
    .data;
  const fixed = await record({ equipmentId: compressor.id, problem: '=SUM(A1) belt squeals' });
  await record({ equipmentId: compressor.id, priority: 'urgent' });
  await record({ location: 'Yard', priority: 'low', problem: 'Gate, bent' });
  // The first order was fixed in 2 hours with 90 minutes worked.
  await env.db.sql(
    `UPDATE orders SET Status = 'completed' WHERE ID = ${fixed};` +
      `UPDATE order_events SET At = UTC_TIMESTAMP() - INTERVAL 2 DAY WHERE OrderID = ${fixed} AND Kind = 'create';` +
      `INSERT INTO order_events (OrderID, Kind, MemberID, At, Details) VALUES (${fixed}, 'complete', 1, UTC_TIMESTAMP() - INTERVAL 2 DAY + INTERVAL 2 HOUR, '{}');` +
      `INSERT INTO order_closeouts (OrderID, ActualMinutes, MemberID, At) VALUES (${fixed}, 90, 1, UTC_TIMESTAMP());`,
  );
});
after(() => env?.stop());

for (const [viewport, width] of [
  [PHONE, 'phone'],
  [DESKTOP, 'desktop'],
]) {
  test(`the figures show as tables and the download sends the filters with the token (${width})`, async () => {
    const { page, errors } = await env.newPage(viewport);
    await signIn(page, 'foreman', PASSWORD);
    await page.goto('/reports');
    await page.locator('#reports-content[aria-busy=false]').waitFor();
    await page.locator('#report-kinds svg').waitFor();
    assert.equal(await page.locator('[data-stat=orders] .value').textContent(), '3');
    assert.equal(await page.locator('[data-stat=corrective] .value').textContent(), '3');
    const machines = page.getByRole('region', { name: 'By machine' });
    const row = machines.locator('tbody tr').first();
    assert.deepEqual(await row.locator('th, td').allTextContents(), ['C-2', 'Compressor C-2', '2', '1', '1.5', '2 h']);
    const backlog = page.getByRole('region', { name: 'Open work by age' });
    assert.deepEqual(await backlog.locator('thead th').allTextContents(), ['Priority', 'Under a day']);
    assert.deepEqual(await backlog.locator('tbody th').allTextContents(), ['Urgent', 'Low']);
    assert.ok(await fitsWidth(page), `fits at ${width} width`);
    for (const button of ['Show figures', 'Download CSV']) {
      const box = await page.getByRole('button', { name: button }).boundingBox();
      assert.ok(box.height >= 44, `${button}: a target for gloved hands`);
    }
    await assertNoSeriousViolations(page, `reports (${width})`);
    await screenshot(page, `reports-${width}`);

    await page.locator('#report-priority').selectOption('urgent');
    const asked = page.waitForRequest((request) => request.url().includes('/api/reports/orders.csv'));
    const saved = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Download CSV' }).click();
    const request = await asked;
    const url = new URL(request.url());
    assert.equal(url.searchParams.get('priority'), 'urgent');
    assert.ok(url.searchParams.get('from'), 'the period goes with it');
    assert.match(request.headers().authorization ?? '', /^Bearer /);
    assert.ok(!url.search.includes('token') && !url.search.includes('ey'), 'no token in the address');
    const file = await saved;
    assert.match(file.suggestedFilename(), /^orders-\d{4}-\d\d-\d\d-to-\d{4}-\d\d-\d\d\.csv$/);
    const text = await readFile(await file.path(), 'utf8');
    assert.ok(text.startsWith('\uFEFFOrder,Recorded (UTC)'), 'a byte order mark, then the header');
    const lines = text.trimEnd().split('\r\n');
    assert.equal(lines.length, 2, 'the urgent order only');
    assert.match(lines[1], /,urgent,Press 4,C-2,Compressor C-2,Hall 2,/);
    await page.locator('#report-message', { hasText: 'Downloaded orders-' }).waitFor();
    assert.deepEqual(errors.unexpected(), []);
  });
}

test('an Operator is told the reports are for Admins', async () => {
  const { page, errors } = await env.newPage(PHONE);
  await signIn(page, 'welder', PASSWORD);
  await page.goto('/reports');
  await page.locator('#report-message', { hasText: 'Reports are for Admins' }).waitFor();
  await assertNoSeriousViolations(page, 'reports refused');
  assert.deepEqual(errors.unexpected([HTTP_ERROR_LINE]), []);
});

test('with the server out of reach the page says so', async () => {
  const { page, errors } = await env.newPage(PHONE);
  await signIn(page, 'foreman', PASSWORD);
  await page.goto('/reports');
  await page.locator('#reports-content[aria-busy=false]').waitFor();
  await page.route('**/api/**', (route) => route.abort('internetdisconnected'));
  await page.getByRole('button', { name: 'Download CSV' }).click();
  await page.locator('#report-message', { hasText: 'The server cannot be reached.' }).waitFor();
  await page.getByRole('button', { name: 'Show figures' }).click();
  await page.locator('#report-message', { hasText: 'The server cannot be reached.' }).waitFor();
  await assertNoSeriousViolations(page, 'reports offline');
  await screenshot(page, 'reports-offline-phone');
  assert.deepEqual(errors.unexpected([/ERR_INTERNET_DISCONNECTED/]), []);
});
