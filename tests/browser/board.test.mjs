// The work order life cycle on the board: create, take with a checklist,
// complete, delete; role-scoped lists; the summary and kaizen pages.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  DESKTOP,
  PHONE,
  api,
  card,
  openCard,
  openMembers,
  register,
  registerAdmin,
  screenshot,
  signIn,
  startEnvironment,
} from './harness.mjs';

let env;
let olga;
let piet;
let rita;
before(async () => {
  env = await startEnvironment();
  await registerAdmin(env.db, 'supervisor', 'Boss4Shift');
  olga = await register('olga-ops', 'Wrench2024');
  piet = await register('piet-pumps', 'Valve7Seal');
  rita = await register('rita-rails', 'Gearbox88');
});
after(() => env?.stop());

// Only members named as executors may take or complete an order, and no
// API call names them: the assignment is written into the database.
async function assign(orderId, ...members) {
  for (const member of members) {
    await env.db.sql(`INSERT INTO executors (ID, Executors) VALUES (${Number(orderId)}, ${Number(member.id)})`);
  }
}

async function createOrder(page, fields) {
  await page.getByRole('button', { name: 'New work order' }).click();
  const dialog = page.locator('#create-dialog');
  await dialog.getByLabel('Priority').selectOption(fields.priority);
  await dialog.getByLabel('Requester').fill(fields.requester);
  await dialog.getByLabel('Location').fill(fields.location);
  await dialog.getByLabel('Device').fill(fields.device);
  await dialog.getByLabel('Problem').fill(fields.problem);
  if (fields.hours) await dialog.getByLabel('Working hours').fill(fields.hours);
  const message = page.locator('#board-message');
  // The message of the order before may still be shown: wait for a new one.
  const before = await message.textContent();
  await dialog.getByRole('button', { name: 'Create work order' }).click();
  await message
    .filter({ hasText: 'Work order created successfully' })
    .filter({ hasNotText: before || '\u0000' })
    .waitFor();
  return Number(/#(\d+)/.exec(await message.textContent())[1]);
}

// Every test makes the orders it works on (through the API, unless making
// them is its subject), so one failing test leaves the others their own.
async function apiOrder(token, fields) {
  const response = await api('/api/workorders', {
    method: 'POST',
    token,
    body: {
      priority: 'medium',
      requester: 'Planner',
      location: 'Hall C',
      device: 'Compressor C-1',
      problem: 'Runs noisy',
      ...fields,
    },
  });
  assert.equal(response.status, 201);
  return (await response.json()).data.id;
}

async function memberRow(page, member) {
  return (await openMembers(page)).locator(`li[data-member-id="${member.id}"]`);
}

describe('work order life cycle', () => {
  test('an Admin creates orders and sees them listed, most pressing first, with their details', async () => {
    const { page, errors } = await env.newPage(DESKTOP);
    await signIn(page, 'supervisor', 'Boss4Shift');
    await page.locator('#board-title', { hasText: 'All work orders' }).waitFor();
    const ids = {};
    ids.pump = await createOrder(page, {
      priority: 'urgent',
      requester: 'Line 2 lead',
      location: 'Hall B',
      device: 'Coolant pump P-12',
      problem: 'Pump cavitates <loud> & leaks at the seal',
      hours: '3',
    });
    ids.door = await createOrder(page, {
      priority: 'low',
      requester: 'Stores',
      location: 'Gate 4',
      device: 'Roller door',
      problem: 'Door stops half way',
    });
    ids.press = await createOrder(page, {
      priority: 'high',
      requester: 'Press shop',
      location: 'Hall A',
      device: 'Press 7',
      problem: 'Guard interlock trips',
    });

    const pump = card(page, ids.pump);
    await pump.waitFor();
    const text = await pump.textContent();
    for (const expected of ['Coolant pump P-12', 'Urgent', 'Pending', 'Line 2 lead', 'Hall B', '3']) {
      assert.ok(text.includes(expected), `card shows ${expected}`);
    }
    // API text is shown as text, never interpreted as markup.
    assert.equal(await pump.locator('.problem').textContent(), 'Pump cavitates <loud> & leaks at the seal');

    // The work list puts the most pressing first, also within a group.
    await page.locator('#group-by').selectOption('status');
    const order = await page
      .locator('#group-status-pending ~ .order-list article')
      .evaluateAll((cards) => cards.map((c) => Number(c.dataset.id)));
    // The file's first test: the board holds these three orders only.
    assert.deepEqual(order, [ids.pump, ids.press, ids.door]);

    // Filters narrow the board; grouping by priority puts urgent first.
    await page.locator('#filter-priority').selectOption('urgent');
    assert.deepEqual(await page.locator('article.order-card').evaluateAll((c) => c.map((x) => Number(x.dataset.id))), [
      ids.pump,
    ]);
    await page.locator('#filter-priority').selectOption('');
    await page.locator('#group-by').selectOption('priority');
    assert.deepEqual(await page.locator('.order-group h2').evaluateAll((h) => h.map((x) => x.firstChild.textContent)), [
      'Urgent',
      'High',
      'Low',
    ]);
    await screenshot(page, 'board-desktop');
    assert.deepEqual(errors.unexpected(), []);
  });

  test('an Operator sees only the orders assigned to them', async () => {
    const token = await signInApi('supervisor', 'Boss4Shift');
    const mine = [await apiOrder(token, { device: 'Fan F-1' }), await apiOrder(token, { device: 'Fan F-2' })];
    const other = await apiOrder(token, { device: 'Fan F-3' });
    for (const id of mine) await assign(id, olga);
    await assign(other, piet);
    const { page, errors } = await env.newPage(PHONE);
    await signIn(page, 'olga-ops', 'Wrench2024');
    await card(page, mine[1]).waitFor();
    const shown = await page.locator('article.order-card').evaluateAll((c) => c.map((x) => Number(x.dataset.id)));
    const assigned = (await env.db.sql(`SELECT DISTINCT ID FROM executors WHERE Executors = ${Number(olga.id)}`)).map(
      ([id]) => Number(id),
    );
    assert.deepEqual([...shown].sort(), [...assigned].sort());
    for (const id of mine) assert.ok(shown.includes(id));
    assert.ok(!shown.includes(other));
    assert.equal(await page.getByRole('button', { name: /^Delete/ }).count(), 0);
    assert.deepEqual(errors.unexpected(), []);
  });

  test('taking an order names its technicians and checklist and puts them on the job', async () => {
    const token = await signInApi('supervisor', 'Boss4Shift');
    const ids = {
      pump: await apiOrder(token, { priority: 'urgent', device: 'Coolant pump P-14', problem: 'Seal leaks' }),
      press: await apiOrder(token, { priority: 'high', device: 'Press 9', problem: 'Guard interlock trips' }),
    };
    await assign(ids.pump, olga);
    await assign(ids.press, olga);
    const { page, errors } = await env.newPage(PHONE);
    await signIn(page, 'olga-ops', 'Wrench2024');
    await card(page, ids.pump).getByRole('button', { name: 'Take' }).click();
    const dialog = page.locator('#take-dialog');
    await dialog.waitFor();
    // The caller is proposed; others are chosen from the member list.
    assert.equal(await dialog.getByLabel(/olga-ops/).isChecked(), true);
    await dialog.getByLabel(/piet-pumps/).check();
    await dialog.getByLabel('Lockout/tagout applied and verified').check();
    await dialog.getByLabel('Personal protective equipment worn').check();
    await dialog.getByLabel('Your own checks, one per line').fill('Drain coolant loop\n\n  Ventilate pit  ');
    await screenshot(page, 'take-dialog-phone');
    await dialog.getByRole('button', { name: 'Take and start work' }).click();
    await page.locator('#board-message', { hasText: 'Order taken successfully' }).waitFor();

    const pump = card(page, ids.pump);
    await pump.locator('.badge', { hasText: 'In progress' }).waitFor();
    await openCard(page, ids.pump);
    assert.ok((await pump.textContent()).includes('olga-ops, piet-pumps'));
    await pump.locator('.checklist-state', { hasText: 'Safety checklist: 4 items' }).waitFor();
    assert.deepEqual(
      await env.db.sql(`SELECT SafetyChecklist FROM safetychecklist WHERE ID = ${ids.pump} ORDER BY Seq`),
      [
        ['Lockout/tagout applied and verified'],
        ['Personal protective equipment worn'],
        ['Drain coolant loop'],
        ['Ventilate pit'],
      ],
    );
    for (const member of [olga, piet])
      await (await memberRow(page, member)).locator('.badge', { hasText: 'On a job' }).waitFor();

    // On a job, Olga is offered no other take, and the board says why.
    assert.equal(await card(page, ids.press).getByRole('button', { name: 'Take' }).count(), 0);
    await page.locator('#busy-note', { hasText: `You are on a job (#${ids.pump})` }).waitFor();
    assert.deepEqual(errors.unexpected(), []);
  });

  test('completing is blocked, with the reason, until the order has a checklist', async () => {
    // An order taken without checklist items (through the API, as another
    // client could) cannot be completed from the board.
    const ids = { door: await apiOrder(await signInApi('supervisor', 'Boss4Shift'), { device: 'Roller door' }) };
    await assign(ids.door, rita);
    const token = await signInApi('rita-rails', 'Gearbox88');
    const taken = await api(`/api/workorders/${ids.door}/take`, {
      method: 'POST',
      token,
      body: { executors: [rita.id], safety_checklist_items: [], status: 'progress' },
    });
    assert.equal(taken.status, 200);

    const { page, errors } = await env.newPage(PHONE);
    await signIn(page, 'rita-rails', 'Gearbox88');
    const door = card(page, ids.door);
    const complete = door.getByRole('button', { name: 'Complete' });
    await complete.waitFor();
    assert.equal(await complete.isDisabled(), true);
    const reasonId = await complete.getAttribute('aria-describedby');
    assert.match(await page.locator(`#${reasonId}`).textContent(), /needs one before it can be completed/);

    await openCard(page, ids.door);
    await door.getByRole('button', { name: 'Checklist' }).click();
    const dialog = page.locator('#checklist-dialog');
    await dialog.getByLabel('Add an item').fill('Door locked open with prop');
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await dialog.getByLabel('Add an item').fill('Area barricaded');
    await dialog.getByLabel('Add an item').press('Enter');
    await dialog.getByRole('button', { name: 'Remove item: Area barricaded' }).click();
    await dialog.getByRole('button', { name: 'Save checklist' }).click();
    await page.locator('#board-message', { hasText: 'Safety checklist updated successfully' }).waitFor();
    await door.locator('.checklist-state', { hasText: 'Safety checklist: 1 item' }).waitFor();

    await door.getByRole('button', { name: 'Complete' }).click();
    await page.locator('#confirm-dialog').getByRole('button', { name: 'Complete' }).click();
    await page.locator('#board-message', { hasText: 'Order completed successfully' }).waitFor();
    await door.locator('.badge', { hasText: 'Completed' }).waitFor();
    assert.match(await door.textContent(), /Completed\d{4}-\d\d-\d\d \d\d:\d\d/);
    await (await memberRow(page, rita)).locator('.badge', { hasText: 'Available' }).waitFor();
    assert.deepEqual(errors.unexpected(), []);
  });

  test('items typed while the saved checklist loads are kept, and saving waits for it', async () => {
    const token = await signInApi('supervisor', 'Boss4Shift');
    const id = await apiOrder(token, { device: 'Hoist H-2' });
    const put = await api(`/api/workorders/${id}/checklist`, {
      method: 'PUT',
      token,
      body: { checklist_items: ['Power isolated'] },
    });
    assert.equal(put.status, 200);
    await assign(id, rita);

    const { page, errors } = await env.newPage(DESKTOP);
    await signIn(page, 'rita-rails', 'Gearbox88');
    // The saved items arrive only when the test lets them (a slow link).
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route(`**/api/workorders/${id}/checklist`, async (route) => {
      if (route.request().method() === 'GET') await held;
      await route.continue();
    });

    await (await openCard(page, id)).getByRole('button', { name: 'Checklist' }).click();
    const dialog = page.locator('#checklist-dialog');
    const save = dialog.getByRole('button', { name: 'Save checklist' });
    await dialog.getByLabel('Add an item').fill('Area barricaded');
    await dialog.getByLabel('Add an item').press('Enter');
    assert.equal(await save.isDisabled(), true);

    release();
    await dialog.getByRole('button', { name: 'Remove item: Power isolated' }).waitFor();
    const items = await dialog.getByLabel('Checklist item').evaluateAll((inputs) => inputs.map((i) => i.value));
    assert.deepEqual(items, ['Power isolated', 'Area barricaded']);
    await save.click();
    await page.locator('#board-message', { hasText: 'Safety checklist updated successfully' }).waitFor();
    const stored = await (await api(`/api/workorders/${id}/checklist`, { token })).json();
    assert.deepEqual(stored.checklist, ['Area barricaded', 'Power isolated']);
    assert.deepEqual(errors.unexpected(), []);
  });

  test('an Admin deletes an order from behind More, only after confirming', async () => {
    const ids = { press: await apiOrder(await signInApi('supervisor', 'Boss4Shift'), { device: 'Press 7' }) };
    const { page, errors } = await env.newPage(DESKTOP);
    await signIn(page, 'supervisor', 'Boss4Shift');
    const press = card(page, ids.press);
    await press.waitFor();
    // Nothing on the closed card deletes it, nor on the opened one until More.
    assert.equal(await press.getByRole('button', { name: /Delete/ }).count(), 0);
    await openCard(page, ids.press);
    assert.equal(await press.getByRole('button', { name: /Delete/ }).count(), 0);
    await press.getByText('More').click();
    await press.getByRole('button', { name: 'Delete' }).click();
    const dialog = page.locator('#confirm-dialog');
    assert.match(await dialog.textContent(), new RegExp(`Delete work order #${ids.press}\\?.*Press 7`, 's'));
    await dialog.getByRole('button', { name: 'Keep it' }).click();
    assert.equal(await press.count(), 1);

    await press.getByRole('button', { name: 'Delete' }).click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await page.locator('#board-message', { hasText: 'Order deleted successfully' }).waitFor();
    await press.waitFor({ state: 'detached' });
    assert.deepEqual(await env.db.sql(`SELECT COUNT(*) FROM orders WHERE ID = ${ids.press}`), [['0']]);
    assert.deepEqual(errors.unexpected(), []);
  });
});

describe('figures', () => {
  // A board of its own: one order in progress (urgent), one completed (low)
  // and one pending (medium), whatever the tests before left.
  before(async () => {
    await env.db.sql('DELETE FROM orders; DELETE FROM executors; DELETE FROM safetychecklist');
    await env.db.sql("UPDATE members SET Status = 'standby'");
    const token = await signInApi('supervisor', 'Boss4Shift');
    const progress = await apiOrder(token, { priority: 'urgent', device: 'Coolant pump P-12', problem: 'Cavitates' });
    const completed = await apiOrder(token, { priority: 'low', device: 'Roller door', problem: 'Stops half way' });
    await apiOrder(token, {
      requester: 'Quality',
      location: 'Lab',
      device: 'Scale S-2',
      problem: 'Drifts',
      workingHours: '1',
    });
    await env.db.sql(`UPDATE orders SET Status = 'progress' WHERE ID = ${Number(progress)}`);
    await env.db.sql(
      `UPDATE orders SET Status = 'completed', CompletedAt = '2026-01-05 14:30' WHERE ID = ${Number(completed)}`,
    );
  });

  test('the kaizen page shows the counts as numbers and as a chart', async () => {
    for (const [viewport, name] of [
      [PHONE, 'kaizen-phone'],
      [DESKTOP, 'kaizen-desktop'],
    ]) {
      const { page, errors } = await env.newPage(viewport);
      await signIn(page, 'olga-ops', 'Wrench2024');
      await page.goto('/kaizen');
      const value = (key) => page.locator(`[data-stat=${key}] .value`).textContent();
      await page.locator('[data-stat=total]').waitFor();
      assert.deepEqual([await value('total'), await value('implemented'), await value('pending')], ['2', '1', '1']);
      assert.equal(await value('rate'), '50%');
      assert.equal(await page.locator('svg[role=img] g[data-bar]').count(), 3);
      // It says what it counts, and why the summary can differ.
      await page.locator('main', { hasText: 'Orders in progress are counted once they are completed.' }).waitFor();
      await page.locator('main', { hasText: 'counts only the orders listed for you' }).waitFor();
      await screenshot(page, name);
      assert.deepEqual(errors.unexpected(), []);
    }
  });

  test('the summary counts orders by status and priority and lists them in a table', async () => {
    for (const [viewport, name] of [
      [PHONE, 'summary-phone'],
      [DESKTOP, 'summary-desktop'],
    ]) {
      const { page, errors } = await env.newPage(viewport);
      await signIn(page, 'supervisor', 'Boss4Shift');
      await page.goto('/summary');
      const row = async (status) =>
        page
          .locator(`.counts-table tr[data-status=${status}] td`)
          .evaluateAll((cells) => cells.map((c) => c.textContent));
      await page.locator('.counts-table').waitFor();
      // Columns: urgent, high, medium, low, total.
      assert.deepEqual(await row('pending'), ['0', '0', '1', '0', '1']);
      assert.deepEqual(await row('progress'), ['1', '0', '0', '0', '1']);
      assert.deepEqual(await row('completed'), ['0', '0', '0', '1', '1']);
      assert.deepEqual(await row('total'), ['1', '0', '1', '1', '3']);
      assert.equal(await page.locator('.orders-table tbody tr').count(), 3);
      // Every column in sight: no table is cut or scrolls sideways.
      const cut = await page
        .locator('.table-wrap')
        .evaluateAll((wraps) => wraps.filter((w) => w.scrollWidth > w.clientWidth).map((w) => w.ariaLabel));
      assert.deepEqual(cut, []);
      for (const column of ['Assigned technicians', 'Estimated hours', 'Completed']) {
        assert.equal(await page.locator('.orders-table thead th', { hasText: column }).count(), 1, column);
      }
      await page.locator('#summary-scope', { hasText: 'the improvement summary leaves them out' }).waitFor();
      await screenshot(page, name);
      assert.deepEqual(errors.unexpected(), []);
    }
  });
});

async function signInApi(name, password) {
  const response = await api('/api/login', { method: 'POST', body: { name, password } });
  assert.equal(response.status, 200);
  return (await response.json()).data.token;
}
