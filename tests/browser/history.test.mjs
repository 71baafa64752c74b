// The board and the figure pages over a long history: 20,000 orders, 100 of
// them open, seeded by the bench's own SQL. What the pages load must follow
// the open work, not the history: no page asks for the whole order list.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { NO_SERVER_LINE, PHONE, ROOT, card, register, signIn, startEnvironment } from './harness.mjs';

const ORDERS = 20000;
const OPEN = ORDERS / 200;
// Open orders are every 200th, all of low priority: the oldest comes first.
const FIRST_OPEN = 200;
const PASSWORD = 'Bench4History';
// Far above a page of 200 orders, far below the 20,000-order list.
const LARGEST_ANSWER = 200 * 1024;

let env;
before(async () => {
  env = await startEnvironment();
  // Every bench member gets this member's password hash.
  await register('history_seed', PASSWORD);
  const [[hash]] = await env.db.sql("SELECT Password FROM members WHERE Name = 'history_seed'");
  const seed = await Promise.all(
    ['seed_members.sql', 'seed_history.sql'].map((file) => readFile(path.join(ROOT, 'bench', file), 'utf8')),
  );
  await env.db.sql(`SET @hash = '${hash}'; SET @orders = ${ORDERS};\n${seed.join('\n')}`);
});
after(() => env?.stop());

// Every API answer the page receives: its path with query, and its size.
function watchApi(page) {
  const answers = [];
  page.on('response', async (response) => {
    const url = new URL(response.url());
    if (!url.pathname.startsWith('/api/')) return;
    const body = response.status() === 304 ? Buffer.alloc(0) : await response.body().catch(() => Buffer.alloc(0));
    answers.push({ path: url.pathname + url.search, status: response.status(), bytes: body.length });
  });
  return answers;
}

const isWholeList = ({ path: target }) =>
  target === '/api/workorders' || target === '/api/workorders/checklists' || target === '/api/workorders/recorded';

function assertNoWholeList(answers) {
  assert.deepEqual(answers.filter(isWholeList), [], 'no whole list is asked for');
  const large = answers.filter((answer) => answer.bytes > LARGEST_ANSWER);
  assert.deepEqual(large, [], 'every answer is a page or a count');
}

// The Admin's board on a phone, its first card shown, with the API answers
// it received.
async function openBoard() {
  const { page, errors } = await env.newPage(PHONE);
  const answers = watchApi(page);
  await signIn(page, 'bench_admin', PASSWORD);
  await card(page, FIRST_OPEN).waitFor();
  return { page, errors, answers };
}

describe('a board with 20,000 orders behind it', () => {
  test('shows the open orders first, drawing only the first screenfuls of cards', async () => {
    const { page, errors } = await env.newPage(PHONE);
    const answers = watchApi(page);
    await signIn(page, 'bench_admin', PASSWORD);
    // The open orders, most pressing and then oldest first, and the newest completed page.
    await card(page, FIRST_OPEN).waitFor();
    await page.locator('#show-older').waitFor();
    const cards = await page.locator('article.order-card').count();
    assert.ok(cards > 0 && cards <= 60, `${cards} cards drawn`);
    assert.ok((await page.locator('*').count()) < 5000, 'the page stays small');
    // Every card drawn first is open work: open orders come before completed ones.
    const statuses = await page.locator('article.order-card').evaluateAll((all) => all.map((a) => a.dataset.status));
    assert.ok(
      statuses.every((status) => status !== 'completed'),
      JSON.stringify(statuses),
    );
    assertNoWholeList(answers);
    assert.ok(answers.some((answer) => /status=pending%2Cprogress/.test(answer.path)));
    assert.deepEqual(errors.unexpected(), []);
  });

  test('scrolling draws more cards, and "Show older" loads the next page of completed orders', async () => {
    const { page, errors, answers } = await openBoard();
    // 100 open orders and the newest 50 completed ones, drawn as the list
    // is scrolled to its end.
    const loaded = OPEN + 50;
    const cards = page.locator('article.order-card');
    const older = page.getByRole('button', { name: 'Show older' });
    for (let i = 0; i < 30 && (await cards.count()) < loaded; i++) {
      await older.scrollIntoViewIfNeeded();
      await page.waitForTimeout(200);
    }
    assert.equal(await cards.count(), loaded);
    await card(page, ORDERS - 1).waitFor();
    // The newest page of completed orders is #19,999 down to #19,950.
    const oldest = ORDERS - 51;
    assert.equal(await card(page, oldest).count(), 0);
    await older.click();
    await card(page, oldest).waitFor({ state: 'attached' });
    await page.locator('#board-count', { hasText: `${loaded + 50} work orders` }).waitFor({ state: 'attached' });
    const pages = answers.filter((answer) => /before=\d+/.test(answer.path));
    assert.equal(pages.length, 1, JSON.stringify(pages));
    assert.match(pages[0].path, /status=completed/);
    assertNoWholeList(answers);
    assert.deepEqual(errors.unexpected(), []);
  });

  test('a search finds an old completed order in the whole history', async () => {
    const { page, errors, answers } = await openBoard();
    await page.getByLabel('Search').fill('(order 37)');
    await card(page, 37).waitFor();
    assert.equal(await card(page, FIRST_OPEN).count(), 0, 'the search shows only what matches');
    assert.equal(await page.locator('article.order-card').count(), 1);
    assert.ok(answers.some((answer) => answer.path.startsWith('/api/workorders?q=')));
    // Cleared, the board is back.
    await page.getByLabel('Search').fill('');
    await card(page, FIRST_OPEN).waitFor();
    assertNoWholeList(answers);
    assert.deepEqual(errors.unexpected(), []);
  });

  test('a quiet refresh of an unchanged board is answered 304 and redraws nothing', async () => {
    const { page, errors, answers } = await openBoard();
    const first = await card(page, FIRST_OPEN).elementHandle();
    // Loads closer together than two seconds are skipped.
    await page.waitForTimeout(2100);
    const before = answers.length;
    // The tab shown again: the board looks again.
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    const refreshed = (answer) => answer.path.startsWith('/api/workorders');
    for (let i = 0; i < 100 && answers.slice(before).filter(refreshed).length < 3; i++) await page.waitForTimeout(100);
    const again = answers.slice(before).filter(refreshed);
    assert.ok(again.length > 0);
    assert.ok(
      again.every((answer) => answer.status === 304),
      JSON.stringify(again),
    );
    assert.ok(await first.evaluate((node) => node.isConnected), 'the same card is still shown');
    assert.deepEqual(errors.unexpected(), []);
  });

  test('the summary and kaizen pages load counts, not the order list', async () => {
    const { page, errors } = await env.newPage(PHONE);
    await signIn(page, 'bench_admin', PASSWORD);
    const answers = watchApi(page);
    await page.goto('/summary');
    await page.locator('.counts-table').waitFor();
    const total = await page.locator('.counts-table tr[data-status=total] td').last().textContent();
    assert.equal(total, String(ORDERS));
    assert.equal(await page.locator('.orders-table tbody tr').count(), 50, 'the newest page of orders');
    await page.goto('/kaizen');
    await page.locator('[data-stat=total] .value').waitFor();
    assert.ok(answers.some((answer) => answer.path.startsWith('/api/workorders/counts?by=')));
    assertNoWholeList(answers);
    const bytes = answers.reduce((sum, answer) => sum + answer.bytes, 0);
    assert.ok(bytes < 100 * 1024, `${bytes} bytes for both pages`);
    assert.deepEqual(errors.unexpected(), []);
  });

  test('with the server stopped a reload shows the copy kept on the device: the open orders and the newest page', async () => {
    const { page, errors } = await openBoard();
    // The copy is written once the board is drawn.
    await page.waitForTimeout(1000);
    await env.server.stop();
    try {
      await page.reload();
      await page.locator('#board-message', { hasText: 'Showing the board as last loaded on this device' }).waitFor();
      await card(page, FIRST_OPEN).waitFor();
      // Nothing of the board is kept in localStorage, whose quota a long history overran.
      assert.equal(await page.evaluate(() => localStorage.getItem('workorder.cache')), null);
    } finally {
      await env.server.start();
    }
    assert.deepEqual(errors.unexpected([NO_SERVER_LINE]), []);
  });
});
