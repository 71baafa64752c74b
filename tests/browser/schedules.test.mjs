// The preventive schedules page: an Admin adds a schedule for a machine and
// sees it in the list in words and among what falls due in the next 30
// days, edits it, pauses and resumes it; a change the server does not get
// is said, not lost silently; a technician is told the page is for Admins.
// At phone and desktop width, axe clean.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertNoSeriousViolations } from './axe.mjs';
import {
  DESKTOP,
  NO_SERVER_LINE,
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

const PASSWORD = 'Schedules4Crew';
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
let env;
let adminToken;
let machineId;
let ben;

// A date some days from today (UTC, the schedules' calendar) as the API
// writes it and as the page says it.
function daysFromToday(days) {
  const date = new Date(Date.now() + days * 86400000);
  return {
    iso: date.toISOString().slice(0, 10),
    words: `${date.getUTCDate()} ${MONTHS[date.getUTCMonth()]} ${date.getUTCFullYear()}`,
  };
}

before(async () => {
  env = await startEnvironment();
  await registerAdmin(env.db, 'foreman', PASSWORD);
  ben = await register('ben', PASSWORD);
  adminToken = await tokenOf('foreman', PASSWORD);
  const response = await api('/api/equipment', {
    method: 'POST',
    token: adminToken,
    body: { code: 'C-2', name: 'Compressor C-2', location: 'Hall 2' },
  });
  assert.equal(response.status, 201);
  machineId = (await response.json()).data.id;
});
after(() => env?.stop());

const schedule = (page, title) => page.locator('#schedule-list li.schedule', { hasText: title });
const due = (page, title) => page.locator('#due-list li.due', { hasText: title });

for (const [viewport, width] of [
  [PHONE, 'phone'],
  [DESKTOP, 'desktop'],
]) {
  test(`an Admin adds a schedule, sees it due, edits, pauses and resumes it (${width})`, async () => {
    const title = `Belt check (${width})`;
    const start = daysFromToday(3);
    const { page, errors } = await env.newPage(viewport);
    await signIn(page, 'foreman', PASSWORD);
    await page.getByRole('link', { name: 'Schedules' }).click();
    await page.locator('#schedules-content[aria-busy=false]').waitFor();

    await page.getByRole('button', { name: 'Add a schedule' }).click();
    await page.getByLabel('Title').fill(title);
    await page.getByLabel('What to do').fill('Check the belt tension');
    await page.getByLabel('Priority').selectOption('high');
    await page.getByLabel('Machine').selectOption({ label: 'C-2: Compressor C-2' });
    await page.getByLabel('Every').fill('3');
    await page.getByLabel('Counted in').selectOption('months');
    await page.getByLabel('From').fill(start.iso);
    await page.getByLabel('Days ahead').fill('7');
    await page.getByLabel('Safety checks, one a line').fill('Lock out the drive\n\n  Check the guard  ');
    await page.getByLabel('ben (Technician)').check();
    assert.ok(await fitsWidth(page), `the form fits at ${width} width`);
    await assertNoSeriousViolations(page, `schedule form (${width})`);
    const save = page.getByRole('button', { name: 'Save schedule' });
    assert.ok((await save.boundingBox()).height >= 44, 'a target for gloved hands');
    await save.click();

    const item = schedule(page, title);
    await item.waitFor();
    assert.match(await item.textContent(), new RegExp(`Every 3 months from ${start.words}`));
    assert.match(await item.textContent(), new RegExp(`Next due ${start.words}`));
    assert.match(await item.textContent(), /C-2 Compressor C-2/);
    assert.match(await due(page, title).textContent(), new RegExp(`${start.words} ${title.replace(/[()]/g, '\\$&')}`));
    const stored = (await (await api('/api/schedules', { token: adminToken })).json()).find((s) => s.title === title);
    assert.deepEqual(
      [stored.priority, stored.equipmentId, stored.interval, stored.recurrence, stored.startDate, stored.daysAhead],
      ['high', machineId, 3, 'months', start.iso, 7],
    );
    assert.deepEqual(stored.checklist, ['Lock out the drive', 'Check the guard']);
    assert.deepEqual(stored.technicians, [ben.id]);
    assert.ok(await fitsWidth(page), `the list fits at ${width} width`);
    await assertNoSeriousViolations(page, `schedules (${width})`);
    await screenshot(page, `schedules-${width}`);

    await item.getByRole('button', { name: `Edit ${title}` }).click();
    assert.equal(
      await page.getByLabel('Safety checks, one a line').inputValue(),
      'Lock out the drive\nCheck the guard',
    );
    assert.ok(await page.getByLabel('ben (Technician)').isChecked());
    await page.getByLabel('Counted in').selectOption('weekday');
    await page.getByLabel('On', { exact: true }).selectOption({ label: 'Friday' });
    await page.getByLabel('Every').fill('1');
    await page.getByRole('button', { name: 'Save schedule' }).click();
    await page.locator('#schedules-message', { hasText: 'Schedule saved.' }).waitFor();
    assert.match(await item.textContent(), new RegExp(`Every Friday from ${start.words}`));

    const buttons = item.getByRole('button');
    for (const box of await buttons.evaluateAll((all) => all.map((b) => b.getBoundingClientRect().height)))
      assert.ok(box >= 44, 'the list buttons are targets for gloved hands');
    await item.getByRole('button', { name: `Pause ${title}` }).click();
    await page.locator(`#schedule-list li.schedule[data-paused=true]`, { hasText: title }).waitFor();
    assert.match(await item.textContent(), /Paused/);
    assert.equal(await due(page, title).count(), 0, 'a paused schedule has nothing due');
    await assertNoSeriousViolations(page, `a paused schedule (${width})`);
    await item.getByRole('button', { name: `Resume ${title}` }).click();
    await page.locator(`#schedule-list li.schedule[data-paused=false]`, { hasText: title }).waitFor();
    await due(page, title).first().waitFor();
    assert.deepEqual(errors.unexpected(), []);
  });
}

test('a change the server does not get is said, and the form keeps what was typed', async () => {
  const { page, errors } = await env.newPage(PHONE);
  await signIn(page, 'foreman', PASSWORD);
  await page.goto('/schedules');
  await page.locator('#schedules-content[aria-busy=false]').waitFor();
  await page.getByRole('button', { name: 'Add a schedule' }).click();
  await page.getByLabel('Title').fill('Emergency light test');
  await page.getByLabel('What to do').fill('Press the test button on every light');
  await page.getByLabel('Place').fill('Hall 1');
  await page.route('**/api/schedules', (route) => route.abort('connectionrefused'));
  await page.getByRole('button', { name: 'Save schedule' }).click();
  const said = page.locator('#schedule-form-message');
  await said.waitFor();
  assert.match(await said.textContent(), /The server cannot be reached\. Nothing was saved/);
  assert.equal(await page.getByLabel('Title').inputValue(), 'Emergency light test');
  await page.unroute('**/api/schedules');
  await page.getByRole('button', { name: 'Save schedule' }).click();
  await schedule(page, 'Emergency light test').waitFor();
  assert.match(await schedule(page, 'Emergency light test').textContent(), /Hall 1/);
  assert.deepEqual(errors.unexpected([NO_SERVER_LINE]), []);
});

test('a technician is told the page is for Admins and has no link to it', async () => {
  const { page, errors } = await env.newPage(PHONE);
  await signIn(page, 'ben', PASSWORD);
  assert.equal(await page.getByRole('link', { name: 'Schedules' }).count(), 0);
  await page.goto('/schedules');
  await page.locator('#schedules-content[aria-busy=false]').waitFor();
  assert.match(await page.locator('#schedules-content').textContent(), /Only Admins manage preventive schedules/);
  assert.equal(await page.locator('#schedule-list').count(), 0);
  await assertNoSeriousViolations(page, 'schedules for a technician');
  assert.deepEqual(errors.unexpected(), []);
});
