// A technician's day on the board, at phone and desktop width: a shift's
// board that fits a phone, targets for gloved hands, safety checks before
// a take, a busy co-assignee named before they are taken off, refusals
// that stop (shown once, never sent again), kept steps that ask before
// they go out late, an order deleted meanwhile, the orders a member
// recorded, and messages that agree. axe-core on every state. The
// screenshots of the README's walkthrough come from here.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { assertNoSeriousViolations } from './axe.mjs';
import {
  api,
  card,
  DESKTOP,
  fitsWidth,
  HTTP_ERROR_LINE,
  NO_SERVER_LINE,
  openCard,
  openMembers,
  PHONE,
  register,
  registerAdmin,
  screenshot,
  signIn,
  startEnvironment,
} from './harness.mjs';

const PASSWORD = 'Shift2Work';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Lines the browser logs for calls that fail on purpose here.
const EXPECTED = [HTTP_ERROR_LINE, NO_SERVER_LINE, /^Failed to load resource: net::ERR_(FAILED|ABORTED)/];

let env;
before(async () => {
  env = await startEnvironment();
  await registerAdmin(env.db, 'foreman', PASSWORD);
});
after(() => env?.stop());

const tokens = new Map();
async function tokenOf(name) {
  if (!tokens.has(name)) {
    const response = await api('/api/login', { method: 'POST', body: { name, password: PASSWORD } });
    assert.equal(response.status, 200);
    tokens.set(name, (await response.json()).data.token);
  }
  return tokens.get(name);
}

async function call(name, method, route, body) {
  const response = await api(`/api${route}`, { method, token: await tokenOf(name), body });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

// An order recorded by `by`, assigned to the given members.
async function order(fields = {}, { by = 'foreman', assign = [] } = {}) {
  const created = await call(by, 'POST', '/workorders', {
    priority: 'medium',
    requester: 'Line lead',
    location: 'Hall C',
    device: 'Conveyor C-2',
    problem: 'Belt slips under load',
    ...fields,
  });
  assert.equal(created.status, 201, JSON.stringify(created.body));
  const id = created.body.data.id;
  if (assign.length) {
    const assigned = await call('foreman', 'PUT', `/workorders/${id}/executors`, {
      executors: assign.map((m) => m.id),
    });
    assert.equal(assigned.status, 200, JSON.stringify(assigned.body));
  }
  return id;
}

async function takeViaApi(member, id, checks = ['Lockout applied']) {
  const taken = await call(member.name, 'POST', `/workorders/${id}/take`, {
    executors: [member.id],
    safety_checklist_items: checks,
    status: 'progress',
  });
  assert.equal(taken.status, 200, JSON.stringify(taken.body));
}

// Every request a page (and its reloads) sends to a path matching `pattern`.
function countRequests(context, method, pattern) {
  const seen = [];
  context.on('request', (request) => {
    if (request.method() === method && pattern.test(new URL(request.url()).pathname)) seen.push(request.url());
  });
  return seen;
}

// Visible controls lower than 44 px: a checkbox counts by its label, which
// is the target; links inside running text are left out.
function smallTargets(page) {
  return page.evaluate(() => {
    const selector = 'a[href], button, input, select, textarea, summary, [tabindex]:not([tabindex="-1"])';
    const visible = (node) => {
      const box = node.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(node).visibility !== 'hidden';
    };
    return [...document.querySelectorAll(selector)]
      .filter((node) => visible(node) && !node.closest('.sr-only, p, li.prose-item'))
      .map((node) => {
        const target = node.type === 'checkbox' && node.labels?.[0] ? node.labels[0] : node;
        return {
          name: `${node.tagName} ${node.id || node.textContent.trim().slice(0, 30)}`,
          height: target.getBoundingClientRect().height,
        };
      })
      .filter(({ height }) => height < 43.5)
      .map(({ name, height }) => `${name}: ${Math.round(height)} px`);
  });
}

const cardIds = (page) =>
  page.locator('article.order-card').evaluateAll((cards) => cards.map((c) => Number(c.dataset.id)));

describe('a shift on the board', () => {
  let ana;
  const shift = [];
  before(async () => {
    ana = await register('tek-ana', PASSWORD);
    const problems = [
      'Coolant pump cavitates and leaks at the shaft seal, worse at full speed',
      'Roller door stops half way',
      'Guard interlock trips at random',
      'Compressor runs hot after an hour',
      'Hoist brake slips with a full load',
    ];
    const priorities = ['urgent', 'high', 'medium', 'low', 'medium'];
    for (let i = 0; i < 15; i++) {
      shift.push(
        await order(
          {
            priority: priorities[i % 5],
            problem: `${problems[i % 5]}\nSeen by the night shift, line ${i + 1}.`,
            device: `Machine M-${i + 1}`,
            location: `Hall ${'ABCD'[i % 4]}`,
          },
          { assign: [ana] },
        ),
      );
    }
    await takeViaApi(ana, shift[0]);
  });

  for (const [viewport, width] of [
    [PHONE, 'phone'],
    [DESKTOP, 'desktop'],
  ]) {
    test(`fifteen orders fit four phone screens; every target is 44 px high (${width})`, async () => {
      const { page, errors } = await env.newPage(viewport);
      await signIn(page, 'tek-ana', PASSWORD);
      await card(page, shift[14]).waitFor();
      assert.deepEqual((await cardIds(page)).sort(), [...shift].sort());
      const height = await page.evaluate(() => document.documentElement.scrollHeight);
      if (width === 'phone') assert.ok(height <= 4 * PHONE.height, `the board is ${height} px high`);
      assert.ok(await fitsWidth(page));
      // A pending order without a checklist is normal: nothing warns of it.
      assert.equal(await page.locator('.checklist-state.missing, .order-note.warn').count(), 0);
      assert.deepEqual(await smallTargets(page), [], 'the board');
      await assertNoSeriousViolations(page, `board of a shift (${width})`);
      await screenshot(page, `shift-${width}`);

      // Opened: the whole order, its steps; the member list opened too.
      await openCard(page, shift[1]);
      await openMembers(page);
      assert.deepEqual(await smallTargets(page), [], 'an opened card and the member list');
      await assertNoSeriousViolations(page, `opened card (${width})`);
      if (width === 'phone') await screenshot(page, 'card-open-phone');
      assert.deepEqual(errors.unexpected(), []);
    });
  }

  test('an Admin’s card keeps Delete behind More, and the targets stay large (phone)', async () => {
    const { page, errors } = await env.newPage(PHONE);
    await signIn(page, 'foreman', PASSWORD);
    const opened = await openCard(page, shift[2]);
    await opened.getByText('More').click();
    assert.deepEqual(await smallTargets(page), []);
    await assertNoSeriousViolations(page, 'Admin card with More opened (phone)');
    assert.deepEqual(errors.unexpected(), []);
  });

  test('on a job, Take is offered on no other order, and the board says why', async () => {
    const { page, errors } = await env.newPage(PHONE);
    await signIn(page, 'tek-ana', PASSWORD);
    await card(page, shift[3]).waitFor();
    assert.equal(await page.getByRole('button', { name: /^Take/ }).count(), 0);
    assert.equal(await card(page, shift[3]).locator('.order-busy').textContent(), `On job #${shift[0]}`);
    const note = page.locator('#busy-note');
    assert.equal(
      await note.textContent(),
      `You are on a job (#${shift[0]}): complete it before you take another order.`,
    );
    assert.ok(await note.isVisible());
    assert.deepEqual(errors.unexpected(), []);
  });

  test('a new order’s card is brought into sight and marked', async () => {
    const { page, errors } = await env.newPage(PHONE);
    await signIn(page, 'foreman', PASSWORD);
    await card(page, shift[14]).waitFor();
    await page.getByRole('button', { name: 'New work order' }).click();
    const dialog = page.locator('#create-dialog');
    await dialog.getByLabel('Priority').selectOption('low');
    await dialog.getByLabel('Requester').fill('Stores');
    await dialog.getByLabel('Location').fill('Gate 4');
    await dialog.getByLabel('Device').fill('Dock leveller');
    await dialog.getByLabel('Problem').fill('Lip does not fold back');
    await dialog.getByRole('button', { name: 'Create work order' }).click();
    const message = page.locator('#board-message', { hasText: 'Work order created successfully' });
    await message.waitFor();
    const id = Number(/#(\d+)/.exec(await message.textContent())[1]);
    const added = card(page, id);
    await added.and(page.locator('.just-added')).waitFor();
    const box = await added.boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= PHONE.height, `the new card is at ${box.y} px`);
    assert.equal(await page.evaluate(() => document.activeElement.closest('article')?.dataset.id), String(id));
    await assertNoSeriousViolations(page, 'new card marked (phone)');
    assert.deepEqual(errors.unexpected(), []);
  });
});

describe('taking an order', () => {
  // One technician a test, so each starts available.
  let budi;
  let citra;
  let eko;
  before(async () => {
    budi = await register('tek-budi', PASSWORD);
    citra = await register('tek-citra', PASSWORD);
    eko = await register('tek-eko', PASSWORD);
  });

  test('shows the problem and the safety checks first; Take stays off until one is ticked', async () => {
    const id = await order({ problem: 'Hydraulic hose weeps at the press ram' }, { assign: [citra] });
    const { page, errors } = await env.newPage(PHONE);
    await signIn(page, 'tek-citra', PASSWORD);
    await card(page, id).getByRole('button', { name: 'Take' }).click();
    const dialog = page.locator('#take-dialog');
    assert.equal(await dialog.locator('#take-problem').textContent(), 'Hydraulic hose weeps at the press ram');
    // The checks come before the choice of technicians.
    const legends = await dialog.locator('legend').allTextContents();
    assert.deepEqual(legends, ['Safety checks before you start', 'Assigned technicians']);
    const takeButton = dialog.getByRole('button', { name: 'Take and start work' });
    assert.equal(await takeButton.isDisabled(), true);
    const reason = dialog.locator('#take-needs-check');
    assert.ok(await reason.isVisible());
    assert.equal(await takeButton.getAttribute('aria-describedby'), 'take-needs-check');
    await assertNoSeriousViolations(page, 'take dialog with nothing ticked (phone)');

    // A check of the technician's own counts as well as a ticked one.
    await dialog.getByLabel('Your own checks, one per line').fill('Pressure released');
    assert.equal(await takeButton.isDisabled(), false);
    await dialog.getByLabel('Your own checks, one per line').fill('');
    assert.equal(await takeButton.isDisabled(), true);
    await dialog.getByLabel('Lockout/tagout applied and verified').check();
    assert.equal(await takeButton.isDisabled(), false);
    assert.ok(!(await reason.isVisible()));
    await takeButton.click();
    await page.locator('#board-message', { hasText: 'Order taken successfully' }).waitFor();
    assert.deepEqual(await env.db.sql(`SELECT SafetyChecklist FROM safetychecklist WHERE ID = ${id}`), [
      ['Lockout/tagout applied and verified'],
    ]);
    assert.deepEqual(errors.unexpected(), []);
  });

  test('names a busy co-assignee who would be taken off, and asks first', async () => {
    const elsewhere = await order({ device: 'Busy elsewhere' }, { assign: [budi] });
    const id = await order({ device: 'Shared lathe' }, { assign: [eko, budi] });
    // Budi goes on another job once he is named on this one.
    await takeViaApi(budi, elsewhere);

    const { page, context, errors } = await env.newPage(PHONE);
    const takes = countRequests(context, 'POST', /\/take$/);
    await signIn(page, 'tek-eko', PASSWORD);
    await card(page, id).getByRole('button', { name: 'Take' }).click();
    const dialog = page.locator('#take-dialog');
    const notice = dialog.locator('#take-removed');
    await notice.filter({ hasText: 'tek-budi is on another job and will be taken off this order' }).waitFor();
    assert.equal(await dialog.getByLabel(/tek-budi/).isDisabled(), true);
    await dialog.getByLabel('Personal protective equipment worn').check();
    await dialog.getByRole('button', { name: 'Take and start work' }).click();

    const confirm = page.locator('#confirm-dialog');
    await confirm.getByRole('heading', { name: 'Take it without tek-budi?' }).waitFor();
    await assertNoSeriousViolations(page, 'busy co-assignee prompt (phone)');
    await screenshot(page, 'take-busy-phone');
    await confirm.getByRole('button', { name: 'Go back' }).click();
    assert.equal(takes.length, 0, 'going back sends nothing');
    assert.ok(await dialog.isVisible());

    await dialog.getByRole('button', { name: 'Take and start work' }).click();
    await confirm.getByRole('button', { name: 'Take without tek-budi' }).click();
    await page.locator('#board-message', { hasText: 'Order taken successfully' }).waitFor();
    assert.equal(takes.length, 1);
    assert.deepEqual(await env.db.sql(`SELECT Executors FROM executors WHERE ID = ${id}`), [[String(eko.id)]]);
    assert.deepEqual(errors.unexpected(), []);
  });

  test('a dialog error stays in sight above the buttons with the keyboard up (360×400)', async () => {
    const dewi = await register('tek-dewi', PASSWORD);
    const id = await order({ device: 'Keyboard press' }, { assign: [dewi] });
    const { page, errors } = await env.newPage({ width: 360, height: 400 });
    await signIn(page, 'tek-dewi', PASSWORD);
    await card(page, id).getByRole('button', { name: 'Take' }).click();
    const dialog = page.locator('#take-dialog');
    await dialog.getByLabel('Work area barricaded and signed').check();
    // Nobody to carry it out.
    for (const box of await dialog.locator('input[name=executor]:checked').all()) await box.uncheck();
    await dialog.getByLabel('Your own checks, one per line').focus();
    await dialog.getByRole('button', { name: 'Take and start work' }).click();
    const message = dialog.locator('#take-message');
    await message.filter({ hasText: 'Choose at least one technician.' }).waitFor();
    assert.equal(await message.getAttribute('role'), 'alert');
    const shown = await message.boundingBox();
    const bar = await dialog.locator('.dialog-actions').boundingBox();
    assert.ok(shown.y >= 0, `the message starts at ${shown.y} px`);
    assert.ok(
      shown.y + shown.height <= bar.y + 1,
      `the message ends at ${shown.y + shown.height} px, the bar starts at ${bar.y} px`,
    );
    assert.ok(bar.height <= 100, `the button bar is ${bar.height} px high`);
    await assertNoSeriousViolations(page, 'take dialog error with the keyboard up');
    assert.deepEqual(errors.unexpected(), []);
  });
});

// A take kept on this device `agoMs` ago, on the order as it is now (pending,
// with `me` its technician), and the page told to send what it keeps.
async function keepTake(page, { key, id, me, title, agoMs }) {
  await page.evaluate(
    async ({ key, id, me, title, agoMs }) => {
      const { keptSteps } = await import('/static/js/storage.js');
      const { OUTBOX_CHANGED_EVENT } = await import('/static/js/outbox.js');
      await keptSteps.add({
        key,
        kind: 'take',
        orderId: id,
        title,
        input: { executors: [me], checklist: ['Lockout applied'] },
        at: Date.now() - agoMs,
        lastError: '',
        attempts: 1,
        nextAttemptAt: 0,
        seen: { status: 'pending', executors: [me] },
        held: '',
        confirmed: false,
      });
      window.dispatchEvent(new Event(OUTBOX_CHANGED_EVENT));
      window.dispatchEvent(new Event('online'));
    },
    { key, id, me, title, agoMs },
  );
}

describe('steps kept on this device', () => {
  const banner = (page) => page.locator('#connection-banner');

  test('a kept take older than 10 minutes is sent only once the technician confirms it', async () => {
    const fajar = await register('tek-fajar', PASSWORD);
    const id = await order({ device: 'Late take pump' }, { assign: [fajar] });
    const { page, context, errors } = await env.newPage(PHONE);
    const takes = countRequests(context, 'POST', /\/take$/);
    await signIn(page, 'tek-fajar', PASSWORD);
    await card(page, id).waitFor();
    // Kept while the server was away, 11 minutes ago, on the order as it is now.
    await keepTake(page, {
      key: 'late-take',
      id,
      me: fajar.id,
      title: `#${id} · Late take pump @ Hall C`,
      agoMs: 11 * 60000,
    });
    const item = banner(page).locator('li[data-key="late-take"]');
    await item.filter({ hasText: 'Kept 11 min ago: send it still?' }).waitFor();
    await card(page, id).locator('.order-note', { hasText: 'confirm it in the banner above' }).waitFor();
    await sleep(3000);
    assert.equal(takes.length, 0, 'nothing was sent without the technician');
    await assertNoSeriousViolations(page, 'kept take waiting for a confirmation (phone)');
    await screenshot(page, 'kept-confirm-phone');

    await item.getByRole('button', { name: /^Send/ }).click();
    await banner(page).filter({ hasText: '1 kept take was sent.' }).waitFor();
    assert.equal(takes.length, 1);
    assert.deepEqual(await env.db.sql(`SELECT Status FROM orders WHERE ID = ${id}`), [['progress']]);
    assert.deepEqual(errors.unexpected(EXPECTED), []);
  });

  test('a kept take the server refuses (409) is shown once with its reason and Discard, and never sent again', async () => {
    const hana = await register('tek-hana', PASSWORD);
    const onJob = await order({ device: 'First job' }, { assign: [hana] });
    const id = await order({ device: 'Refused take' }, { assign: [hana] });
    await takeViaApi(hana, onJob);
    const { page, context, errors } = await env.newPage(PHONE);
    const takes = countRequests(context, 'POST', new RegExp(`/workorders/${id}/take$`));
    await signIn(page, 'tek-hana', PASSWORD);
    await card(page, id).waitFor();
    // Kept a moment ago on another device's stale board, on the order as it is now.
    await keepTake(page, {
      key: 'refused-take',
      id,
      me: hana.id,
      title: `#${id} · Refused take @ Hall C`,
      agoMs: 60000,
    });
    const item = banner(page).locator('li[data-key="refused-take"]');
    await item.filter({ hasText: 'tek-hana is already on another job' }).waitFor();
    assert.ok(await item.getByRole('button', { name: /^Discard/ }).isVisible());
    await assertNoSeriousViolations(page, 'kept take refused with 409 (phone)');
    await screenshot(page, 'kept-refused-phone');

    // Neither waiting, nor a reload, nor coming back online sends it again.
    await sleep(3000);
    await page.reload();
    await item.filter({ hasText: 'tek-hana is already on another job' }).waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await sleep(3000);
    assert.equal(takes.length, 1, 'sent once');
    assert.equal(await item.count(), 1, 'listed once');

    await item.getByRole('button', { name: /^Discard/ }).click();
    await item.waitFor({ state: 'detached' });
    assert.equal(takes.length, 1);
    assert.deepEqual(await env.db.sql(`SELECT Status FROM orders WHERE ID = ${id}`), [['pending']]);
    assert.deepEqual(errors.unexpected(EXPECTED), []);
  });

  test('a completion kept offline is named alike on its card, in the banner and the message, until it is sent', async () => {
    const gita = await register('tek-gita', PASSWORD);
    const id = await order({ device: 'Offline valve' }, { assign: [gita] });
    await takeViaApi(gita, id);
    const { page, errors } = await env.newPage(PHONE);
    await signIn(page, 'tek-gita', PASSWORD);
    await card(page, id).getByRole('button', { name: 'Complete' }).click();
    await env.server.stop();
    await page.locator('#confirm-dialog').getByRole('button', { name: 'Complete' }).click();

    const message = page.locator('#board-message');
    await message.filter({ hasText: 'The completion is kept on this device' }).waitFor();
    await banner(page).filter({ hasText: '1 completion is kept on this device.' }).waitFor();
    await card(page, id).locator('.order-note', { hasText: 'Completed on this device, waiting to send' }).waitFor();
    assert.equal(await card(page, id).getByRole('button', { name: 'Complete' }).count(), 0, 'not offered twice');
    await assertNoSeriousViolations(page, 'completion kept offline (phone)');
    await screenshot(page, 'kept-completion-phone');

    await env.server.start();
    await banner(page)
      .getByRole('button', { name: 'Try again' })
      .click({ timeout: 2000 })
      .catch(() => {});
    await banner(page).filter({ hasText: '1 kept completion was sent.' }).waitFor({ timeout: 30000 });
    await card(page, id).locator('.badge', { hasText: 'Completed' }).waitFor();
    // Nothing on the board still says the server is away or the step waits.
    await message.filter({ hasText: /kept on this device|cannot be reached/ }).waitFor({ state: 'hidden' });
    assert.equal(await card(page, id).locator('.order-note').count(), 0);
    assert.deepEqual(await env.db.sql(`SELECT Status FROM orders WHERE ID = ${id}`), [['completed']]);
    assert.deepEqual(errors.unexpected(EXPECTED), []);
  });
});

describe('orders that moved on, and orders one recorded', () => {
  test('completing an order deleted meanwhile says it was deleted', async () => {
    const kim = await register('tek-kim', PASSWORD);
    const id = await order({ device: 'Gone pump' }, { assign: [kim] });
    await takeViaApi(kim, id);
    const { page, errors } = await env.newPage(PHONE);
    await signIn(page, 'tek-kim', PASSWORD);
    await card(page, id).getByRole('button', { name: 'Complete' }).click();
    assert.equal((await call('foreman', 'DELETE', `/workorders/${id}`)).status, 200);
    await page.locator('#confirm-dialog').getByRole('button', { name: 'Complete' }).click();
    const message = page.locator('#confirm-message');
    await message.filter({ hasText: 'This work order was deleted.' }).waitFor();
    assert.ok(await message.isVisible());
    await assertNoSeriousViolations(page, 'completion of a deleted order (phone)');
    assert.deepEqual(errors.unexpected(EXPECTED), []);
  });

  for (const [viewport, width] of [
    [PHONE, 'phone'],
    [DESKTOP, 'desktop'],
  ]) {
    test(`"Recorded by me" lists the orders a technician recorded (${width})`, async () => {
      const name = `tek-lia-${width}`;
      await register(name, PASSWORD);
      const mine = await order({ device: `Recorded ${width}`, problem: 'Drip tray overflows' }, { by: name });
      const { page, errors } = await env.newPage(viewport);
      await signIn(page, name, PASSWORD);
      // Nobody assigned it to them: not on their board.
      await page.getByText('No work orders are assigned to you yet.', { exact: false }).waitFor();
      assert.equal(await card(page, mine).count(), 0);
      await page.getByRole('button', { name: 'Recorded by me' }).click();
      await card(page, mine).waitFor();
      assert.deepEqual(await cardIds(page), [mine]);
      assert.equal(await page.getByRole('button', { name: 'Recorded by me' }).getAttribute('aria-pressed'), 'true');
      assert.equal(await page.locator('#board-hint').textContent(), 'Orders you recorded, whoever carries them out.');
      assert.deepEqual(await smallTargets(page), []);
      await assertNoSeriousViolations(page, `recorded by me (${width})`);
      await screenshot(page, `recorded-${width}`);
      assert.deepEqual(errors.unexpected(EXPECTED), []);
    });
  }
});
