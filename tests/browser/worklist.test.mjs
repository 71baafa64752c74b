// The whole life cycle in the browser, at phone and desktop width: an Admin
// creates and assigns, an Operator takes and completes; the work list's
// order, search and quick filters; a board's fixed request count; other
// tabs and other members on the same browser; axe-core on every state.
// Each test makes its own members' orders.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { assertNoSeriousViolations } from './axe.mjs';
import {
  card,
  DESKTOP,
  fitsWidth,
  HTTP_ERROR_LINE,
  openCard,
  PHONE,
  register,
  registerAdmin,
  screenshot,
  signIn,
  startEnvironment,
} from './harness.mjs';

const API = 'http://127.0.0.1:8080/api';

let env;
let boss;
before(async () => {
  env = await startEnvironment();
  boss = await registerAdmin(env.db, 'shift-boss', 'Boss4Shift');
});
after(() => env?.stop());

async function call(method, path, token, body) {
  const response = await fetch(`${API}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

async function tokenOf(name, password) {
  const response = await fetch(`${API}/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name, password }),
  });
  return (await response.json()).data.token;
}

let bossToken;
async function orderViaApi(fields) {
  bossToken ??= await tokenOf('shift-boss', 'Boss4Shift');
  const r = await call('POST', '/workorders', bossToken, {
    priority: 'medium',
    requester: 'Planner',
    location: 'Hall C',
    device: 'Conveyor',
    problem: 'Belt slips',
    ...fields,
  });
  assert.equal(r.status, 201, JSON.stringify(r.body));
  return r.body.data.id;
}

const shownIds = (page) =>
  page.locator('article.order-card').evaluateAll((cards) => cards.map((c) => Number(c.dataset.id)));

// The contrast ratio of two CSS rgb() colours.
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, b2] = css
      .match(/\d+/g)
      .slice(0, 3)
      .map((v) => {
        const c = Number(v) / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The part of a box below the window's bottom edge, in pixels.
async function belowFold(locator) {
  const box = await locator.boundingBox();
  const height = await locator.page().evaluate(() => window.innerHeight);
  return Math.max(0, box.y + box.height - height);
}

for (const [viewport, width] of [
  [PHONE, 'phone'],
  [DESKTOP, 'desktop'],
]) {
  describe(`life cycle at ${width} width`, () => {
    const suffix = width === 'phone' ? 'p' : 'd';
    let anna;
    let bert;
    before(async () => {
      anna = await register(`anna-${suffix}`, 'Wrench2024');
      bert = await register(`bert-${suffix}`, 'Valve7Seal');
    });

    test('an Admin creates and assigns, an Operator takes and completes, kaizen counts it', async () => {
      const kaizenBefore = (await call('GET', '/kaizen', await tokenOf('shift-boss', 'Boss4Shift'))).body;
      const admin = await env.newPage(viewport);
      const { page } = admin;
      await signIn(page, 'shift-boss', 'Boss4Shift');
      await assertNoSeriousViolations(page, `board (Admin, ${width})`);
      if (width === 'phone') {
        const header = await page.locator('.app-header').boundingBox();
        assert.ok(header.height <= 100, `header is ${header.height} px high`);
      }

      await page.getByRole('button', { name: 'New work order' }).click();
      const create = page.locator('#create-dialog');
      await create.getByLabel('Priority').selectOption('high');
      await create.getByLabel('Requester').fill('Line 3 lead');
      await create.getByLabel('Location').fill('Hall D');
      await create.getByLabel('Device').fill(`Mixer M-${suffix}`);
      await create.getByLabel('Problem').fill('Gearbox runs hot');
      // One format for times, typed as text: the field is one keyboard stop.
      assert.match(await create.getByLabel('Reported at').inputValue(), /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
      const submit = create.getByRole('button', { name: 'Create work order' });
      assert.equal(await belowFold(submit), 0, 'the main button of the form is in sight');
      await assertNoSeriousViolations(page, `create dialog (${width})`);
      await submit.click();
      const message = page.locator('#board-message');
      await message.filter({ hasText: 'Work order created successfully' }).waitFor();
      const id = Number(/#(\d+)/.exec(await message.textContent())[1]);
      // Nobody is assigned yet: the order is in the Unassigned view.
      await page.getByRole('button', { name: 'Unassigned', exact: true }).click();
      assert.ok((await shownIds(page)).includes(id));

      await card(page, id).getByRole('button', { name: 'Assign' }).click();
      const assign = page.locator('#assign-dialog');
      await assign.getByLabel(new RegExp(`^anna-${suffix}`)).check();
      await assign.getByLabel(new RegExp(`^bert-${suffix}`)).check();
      assert.equal(await belowFold(assign.getByRole('button', { name: 'Save technicians' })), 0);
      await assertNoSeriousViolations(page, `assign dialog (${width})`);
      await screenshot(page, `assign-dialog-${width}`);
      await assign.getByRole('button', { name: 'Save technicians' }).click();
      await message.filter({ hasText: 'Executors assigned successfully' }).waitFor();
      await card(page, id).waitFor({ state: 'detached' }); // no longer unassigned
      await page.getByRole('button', { name: 'All', exact: true }).click();
      assert.match(await card(page, id).textContent(), new RegExp(`anna-${suffix}, bert-${suffix}`));
      assert.deepEqual(await env.db.sql(`SELECT Status FROM members WHERE ID IN (${anna.id}, ${bert.id})`), [
        ['standby'],
        ['standby'],
      ]);
      assert.deepEqual(admin.errors.unexpected(), []);

      // Anna sees the order and takes it with a checklist.
      const op = await env.newPage(viewport);
      await signIn(op.page, `anna-${suffix}`, 'Wrench2024');
      const mine = card(op.page, id);
      await mine.getByRole('button', { name: 'Take' }).click();
      const take = op.page.locator('#take-dialog');
      await take.getByLabel(new RegExp(`^bert-${suffix}`)).check();
      await take.getByLabel('Lockout/tagout applied and verified').check();
      await take.getByLabel('Your own checks, one per line').fill('Let gearbox cool');
      const takeButton = take.getByRole('button', { name: 'Take and start work' });
      assert.equal(await belowFold(takeButton), 0, 'the main button of the take dialog is in sight');
      await assertNoSeriousViolations(op.page, `take dialog (${width})`);
      await takeButton.click();
      await op.page.locator('#board-message', { hasText: 'Order taken successfully' }).waitFor();
      await openCard(op.page, id);
      await mine.locator('.checklist-state', { hasText: 'Safety checklist: 2 items' }).waitFor();

      // Completing asks first, and is done with the keyboard alone.
      await mine.getByRole('button', { name: 'Complete' }).focus();
      await op.page.keyboard.press('Enter');
      const confirm = op.page.locator('#confirm-dialog');
      await confirm.getByRole('heading', { name: `Complete work order #${id}?` }).waitFor();
      await assertNoSeriousViolations(op.page, `complete confirmation (${width})`);
      if (width === 'phone') await screenshot(op.page, 'complete-confirm-phone');
      await op.page.keyboard.press('Enter'); // focus starts on "Not yet"
      await confirm.waitFor({ state: 'hidden' });
      assert.equal(await mine.locator('.badge', { hasText: 'In progress' }).count(), 1, 'not completed');
      await mine.getByRole('button', { name: 'Complete' }).focus();
      await op.page.keyboard.press('Enter');
      await op.page.keyboard.press('Tab');
      await op.page.keyboard.press('Enter');
      await op.page.locator('#board-message', { hasText: 'Order completed successfully' }).waitFor();
      await mine.locator('.badge', { hasText: 'Completed' }).waitFor();
      assert.match(await mine.getAttribute('class'), /priority-edge-done/);
      assert.deepEqual(await env.db.sql(`SELECT Status FROM members WHERE ID IN (${anna.id}, ${bert.id})`), [
        ['standby'],
        ['standby'],
      ]);
      await assertNoSeriousViolations(op.page, `board (Operator, ${width})`);

      await op.page.goto('/kaizen');
      await op.page.locator('[data-stat=total]').waitFor();
      const value = async (key) => Number(await op.page.locator(`[data-stat=${key}] .value`).textContent());
      assert.equal(await value('implemented'), kaizenBefore.implementedKaizens + 1);
      assert.equal(await value('pending'), kaizenBefore.pendingKaizens);
      // The chart's labels keep a readable size at every width.
      const labelHeight = await op.page
        .locator('svg[role=img] g[data-bar] text')
        .first()
        .evaluate((t) => t.getBoundingClientRect().height);
      assert.ok(labelHeight >= 14, `chart label is ${labelHeight} px high`);
      await assertNoSeriousViolations(op.page, `kaizen (${width})`);
      assert.deepEqual(op.errors.unexpected(), []);
    });

    test('assigning a member who is on a job is refused with the server’s message', async () => {
      const first = await orderViaApi({ device: `Hoist ${suffix}` });
      const second = await orderViaApi({ device: `Crane ${suffix}` });
      const { page, errors } = await env.newPage(viewport);
      await signIn(page, 'shift-boss', 'Boss4Shift');
      await card(page, second).getByRole('button', { name: 'Assign' }).click();
      const dialog = page.locator('#assign-dialog');
      await dialog.getByLabel(new RegExp(`^bert-${suffix}`)).check();

      // Meanwhile Bert goes on another job.
      const bertToken = await tokenOf(`bert-${suffix}`, 'Valve7Seal');
      assert.equal(
        (
          await call('PUT', `/workorders/${first}/executors`, await tokenOf('shift-boss', 'Boss4Shift'), {
            executors: [bert.id],
          })
        ).status,
        200,
      );
      assert.equal(
        (
          await call('POST', `/workorders/${first}/take`, bertToken, {
            executors: [bert.id],
            safety_checklist_items: ['x'],
            status: 'progress',
          })
        ).status,
        200,
      );

      await dialog.getByRole('button', { name: 'Save technicians' }).click();
      await dialog.locator('#assign-message', { hasText: `bert-${suffix} is already on another job` }).waitFor();
      assert.deepEqual(await env.db.sql(`SELECT COUNT(*) FROM executors WHERE ID = ${second}`), [['0']]);
      await assertNoSeriousViolations(page, `assign refusal (${width})`);
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      // Reopened, the busy member cannot be chosen.
      await card(page, second).getByRole('button', { name: 'Assign' }).click();
      await dialog.locator(`input[value="${bert.id}"][disabled]`).waitFor();
      assert.deepEqual(errors.unexpected([HTTP_ERROR_LINE]), []);
    });
  });
}

describe('the work list', () => {
  test('is sorted by priority then age, searched, and narrowed by each quick filter', async () => {
    const cleo = await register('cleo-list', 'Gearbox88');
    const cleoToken = await tokenOf('cleo-list', 'Gearbox88');
    const token = await tokenOf('shift-boss', 'Boss4Shift');
    const ids = {
      lowOld: await orderViaApi({
        priority: 'low',
        time_display: '2024-03-01 08:00',
        device: 'Fan F-1',
        requester: 'Qwerty stores',
      }),
      urgentNew: await orderViaApi({ priority: 'urgent', time_display: '2024-03-05 08:00', device: 'Boiler B-1' }),
      urgentOld: await orderViaApi({ priority: 'urgent', time_display: '2024-03-02 08:00', location: 'Qwerty yard' }),
      highDone: await orderViaApi({
        priority: 'high',
        time_display: '2024-03-03 08:00',
        problem: 'Qwerty sensor broken',
      }),
      mediumWork: await orderViaApi({ priority: 'medium', time_display: '2024-03-04 08:00' }),
    };
    // The Admin is an executor of one order; another is taken, one completed.
    assert.equal(
      (await call('PUT', `/workorders/${ids.urgentOld}/executors`, token, { executors: [boss.id] })).status,
      200,
    );
    for (const id of [ids.mediumWork, ids.highDone]) {
      assert.equal((await call('PUT', `/workorders/${id}/executors`, token, { executors: [cleo.id] })).status, 200);
    }
    await call('POST', `/workorders/${ids.highDone}/take`, cleoToken, {
      executors: [cleo.id],
      safety_checklist_items: ['ok'],
      status: 'progress',
    });
    await call('PATCH', `/workorders/${ids.highDone}/complete`, cleoToken, {
      status: 'completed',
      completed_at_display: '2024-03-06 09:00',
    });
    await call('POST', `/workorders/${ids.mediumWork}/take`, cleoToken, {
      executors: [cleo.id],
      safety_checklist_items: ['ok'],
      status: 'progress',
    });

    const { page, errors } = await env.newPage(PHONE);
    await signIn(page, 'shift-boss', 'Boss4Shift');
    const all = Object.values(ids);
    const visible = async () => (await shownIds(page)).filter((id) => all.includes(id));
    await card(page, ids.lowOld).waitFor();
    assert.deepEqual(await visible(), [ids.urgentOld, ids.urgentNew, ids.mediumWork, ids.lowOld, ids.highDone]);

    const quick = [
      ['Mine', [ids.urgentOld]],
      ['Unassigned', [ids.urgentNew, ids.lowOld]],
      ['Pending', [ids.urgentOld, ids.urgentNew, ids.lowOld]],
      ['In progress', [ids.mediumWork]],
      ['Completed', [ids.highDone]],
      ['All', [ids.urgentOld, ids.urgentNew, ids.mediumWork, ids.lowOld, ids.highDone]],
    ];
    for (const [name, expected] of quick) {
      await page.getByRole('button', { name, exact: true }).click();
      assert.equal(await page.getByRole('button', { name, exact: true }).getAttribute('aria-pressed'), 'true');
      assert.deepEqual(await visible(), expected, name);
    }

    // The search looks at requester, location, device and problem, and
    // combines with a quick filter.
    await page.getByLabel('Search').fill('qwerty');
    assert.deepEqual(await visible(), [ids.urgentOld, ids.lowOld, ids.highDone]);
    await page.locator('#board-count', { hasText: 'work orders shown' }).waitFor();
    await page.getByRole('button', { name: 'Pending', exact: true }).click();
    assert.deepEqual(await visible(), [ids.urgentOld, ids.lowOld]);
    await page.getByLabel('Search').fill('boiler');
    assert.deepEqual(await visible(), [ids.urgentNew]);
    await page.getByLabel('Search').fill('');
    await page.getByRole('button', { name: 'All', exact: true }).click();

    // Cards show the one date format with the order's age.
    assert.match(await card(page, ids.lowOld).textContent(), /Reported2024-03-01 08:00 \(\d+ days ago\)/);
    // The board is no longer one live region; only the count is announced.
    assert.equal(await page.locator('#order-groups[aria-live]').count(), 0);
    assert.ok(await fitsWidth(page));
    const firstCard = await page.locator('article.order-card').first().boundingBox();
    // The filters wrap to rows of 44 px targets; the first card is still whole on the first screen.
    assert.ok(
      firstCard.y + firstCard.height <= PHONE.height,
      `the first card ends at ${firstCard.y + firstCard.height} px`,
    );
    await screenshot(page, 'worklist-phone');
    await assertNoSeriousViolations(page, 'work list (phone)');
    assert.deepEqual(errors.unexpected(), []);
  });

  // Open orders come 200 a request with their checklist counts: a board's
  // requests follow the open work by the page, never by the order, and
  // cards are drawn a screenful at a time.
  test('loading the board costs a request per 200 open orders, never one per order', async () => {
    const dora = await register('dora-count', 'Counter99');
    const ids = [];
    for (let i = 0; i < 3; i++) ids.push(await orderViaApi({ device: `Counted ${i}` }));
    await env.db.sql(
      `INSERT INTO executors (ID, Executors) VALUES ${ids.map((id) => `(${id}, ${dora.id})`).join(', ')}`,
    );
    await env.db.sql(`INSERT INTO safetychecklist (ID, SafetyChecklist) VALUES (${ids[0]}, 'gloves')`);

    const { page, errors } = await env.newPage(DESKTOP);
    await signIn(page, 'dora-count', 'Counter99');
    // Count only once the board of the sign-in has settled.
    // The stream of changes stays open while the board is, so the network
    // never goes idle: the board's load is over once its cards are drawn.
    await page.locator('article.order-card').nth(2).waitFor();
    await page.waitForLoadState('load');
    const requests = [];
    page.on('request', (request) => {
      const { pathname } = new URL(request.url());
      if (pathname.startsWith('/api/') && pathname !== '/api/events') requests.push(pathname);
    });
    // The requests of a reload, once its first `cards` cards are drawn.
    async function loadBoard(cards) {
      requests.length = 0;
      await page.reload({ waitUntil: 'load' });
      await page
        .locator('article.order-card')
        .nth(cards - 1)
        .waitFor();
      return [...requests].sort();
    }
    const few = await loadBoard(3);
    assert.equal(await page.locator('article.order-card').count(), 3);
    const pathsOf = (list) => [...new Set(list)];

    // Three hundred more orders for Dora, most of them with a checklist.
    await env.db.sql(
      'INSERT INTO orders (Priority, TimeDisplay, TimeSort, Requester, Location, Device, Problem, WorkingHours, Status) ' +
        "SELECT 'low', '2024-01-01 08:00', '', 'Bulk', 'Yard', CONCAT('Bulk ', seq), 'Check', '1', 'pending' FROM seq_1_to_300",
    );
    await env.db.sql(
      `INSERT INTO executors (ID, Executors) SELECT ID, ${dora.id} FROM orders WHERE Requester = 'Bulk'`,
    );
    await env.db.sql(
      "INSERT INTO safetychecklist (ID, SafetyChecklist) SELECT ID, 'gloves' FROM orders WHERE Requester = 'Bulk' AND MOD(ID, 3) <> 0",
    );
    // The first screenfuls of the 303 open orders are drawn.
    const many = await loadBoard(30);
    const drawn = await page.locator('article.order-card').count();
    assert.ok(drawn < 150, `${drawn} of 303 cards drawn`);
    assert.deepEqual(pathsOf(many), pathsOf(few), 'the same routes');
    assert.equal(many.length, few.length + 2, `the second page of open orders and of their counts: ${many}`);
    assert.ok(few.length <= 5, `a board load costs ${few.length} requests: ${few}`);
    assert.ok(!few.some((path) => /\/workorders\/\d+\/checklist$/.test(path)), 'no request per order');
    await (await openCard(page, ids[0])).locator('.checklist-state', { hasText: '1 item' }).waitFor();
    assert.deepEqual(errors.unexpected(), []);
  });
});

describe('shared browsers and other tabs', () => {
  test('a draft stays with the member who typed it', async () => {
    const eve = await register('eve-draft', 'Drafts123');
    await register('finn-draft', 'Drafts456');
    const { page, errors } = await env.newPage(PHONE);
    await signIn(page, 'eve-draft', 'Drafts123');
    await page.getByRole('button', { name: 'New work order' }).click();
    const dialog = page.locator('#create-dialog');
    await dialog.getByLabel('Problem').fill('Private note of Eve');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Sign out' }).click();

    await signIn(page, 'finn-draft', 'Drafts456');
    await page.getByRole('button', { name: 'New work order' }).click();
    assert.equal(await dialog.getByLabel('Problem').inputValue(), '');
    assert.ok(eve.id);
    assert.deepEqual(errors.unexpected(), []);
  });

  test('another tab shows new orders when it becomes visible again', async () => {
    const { page, context, errors } = await env.newPage(DESKTOP);
    await signIn(page, 'shift-boss', 'Boss4Shift');
    const other = await context.newPage();
    await other.goto('/');
    await other.locator('#board-view').waitFor();
    await other.locator('article.order-card').first().waitFor();

    const id = await orderViaApi({ device: 'Made elsewhere' });
    await other.waitForTimeout(2100); // the tab looks again at most every 2 s
    await other.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await card(other, id).waitFor();
    await other.locator('#board-count', { hasText: 'The board was updated.' }).waitFor();
    assert.deepEqual(errors.unexpected(), []);
  });
});

describe('every page passes axe-core', () => {
  for (const [viewport, width] of [
    [PHONE, 'phone'],
    [DESKTOP, 'desktop'],
  ]) {
    test(`at ${width} width`, async () => {
      const { page, errors } = await env.newPage(viewport);
      await page.goto('/');
      await page.locator('#auth-view').waitFor();
      await assertNoSeriousViolations(page, `sign-in (${width})`);
      await signIn(page, 'shift-boss', 'Boss4Shift');
      for (const [path, ready] of [
        ['/techguide', 'h1'],
        ['/summary', '.counts-table'],
        ['/kaizen', '[data-stat=total]'],
      ]) {
        await page.goto(path);
        await page.locator(ready).first().waitFor();
        await assertNoSeriousViolations(page, `${path} (${width})`);
        assert.ok(await fitsWidth(page), `${path} fits at ${width} width`);
      }
      // The focus ring stands out from the page and from the cards (3:1).
      await page.goto('/');
      await page.locator('#search').focus();
      await page.keyboard.press('Tab');
      const ring = await page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return { color: style.outlineColor, width: parseFloat(style.outlineWidth), style: style.outlineStyle };
      });
      assert.equal(ring.style, 'solid');
      assert.ok(ring.width >= 2);
      for (const background of ['rgb(244, 246, 248)', 'rgb(255, 255, 255)']) {
        assert.ok(contrast(ring.color, background) >= 3, `focus ring ${ring.color} on ${background}`);
      }
      // The summary's scroll boxes are reachable with the keyboard.
      await page.goto('/summary');
      await page.locator('.orders-table').waitFor();
      assert.equal(await page.locator('.table-wrap[tabindex="0"]').count(), 2);
      assert.deepEqual(errors.unexpected(), []);
    });
  }
});
