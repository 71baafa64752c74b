// A board follows the server's stream of changes: an order recorded in
// another tab shows on it within a couple of seconds, and a quiet board
// asks the server nothing more in the meantime (no polling while the
// stream is open, not even the connection banner's probe while the
// stream's heartbeats come).

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { card, DESKTOP, registerAdmin, signIn, startEnvironment, tokenOf } from './harness.mjs';

let env;
before(async () => {
  // A heartbeat a second, so that a test can see them come.
  env = await startEnvironment({ EVENTS_HEARTBEAT: '1000ms' });
});
after(() => env?.stop());

test('an order recorded in another tab shows on an open board at once, without polling', async () => {
  await registerAdmin(env.db, 'live-boss', 'Signal2026');
  const { page, context, errors } = await env.newPage(DESKTOP);
  const requests = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith('/api/')) requests.push(url.pathname);
  });
  // The page's timers run on a clock the test can move on.
  await context.clock.install();
  await signIn(page, 'live-boss', 'Signal2026');
  for (let i = 0; i < 50 && !requests.includes('/api/events'); i++) await page.waitForTimeout(100);
  assert.ok(requests.includes('/api/events'), `the board opened no stream: ${requests}`);
  await page.waitForTimeout(500);
  requests.length = 0;

  // The other tab records an order with the same member's token.
  const other = await context.newPage();
  await other.goto('/static/img/favicon.svg');
  const token = await tokenOf('live-boss', 'Signal2026');
  const id = await other.evaluate(async (bearer) => {
    const response = await fetch('/api/workorders', {
      method: 'POST',
      headers: { Authorization: `Bearer ${bearer}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({
        priority: 'high',
        requester: 'Line lead',
        location: 'Hall C',
        device: 'Live conveyor',
        problem: 'Belt slipping',
      }),
    });
    return (await response.json()).data.id;
  }, token);
  const started = Date.now();
  await card(page, id).waitFor({ timeout: 3000 });
  const took = Date.now() - started;
  assert.ok(took < 3000, `the new order showed after ${took} ms`);
  assert.ok(
    requests.some((path) => path === '/api/workorders'),
    `the board read its orders again on the change: ${requests}`,
  );
  assert.ok(!requests.includes('/api/events'), 'the stream stayed open');

  // Two quiet minutes, several polling periods: the board reads nothing
  // while the stream is open and nothing changes (the connection banner's
  // own probe of the server goes on).
  requests.length = 0;
  await page.clock.runFor(120000);
  await page.waitForTimeout(500);
  assert.deepEqual(
    requests.filter((path) => path !== '/api/members'),
    [],
    'no board request while the stream is open and nothing changes',
  );

  // While the stream's heartbeats come, the banner does not ask the server
  // whether it answers either.
  requests.length = 0;
  for (let i = 0; i < 4; i++) {
    await page.waitForTimeout(2000);
    await page.clock.runFor(15000);
  }
  await page.waitForTimeout(300);
  assert.deepEqual(requests, [], 'no probe while the stream brings heartbeats');
  assert.deepEqual(errors.unexpected(), []);
});
