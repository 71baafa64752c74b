// Registration, sign-in and the token's life in the browser.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { assertNoSeriousViolations } from './axe.mjs';
import { HTTP_ERROR_LINE, PHONE, register, screenshot, startEnvironment } from './harness.mjs';

let env;
before(async () => {
  env = await startEnvironment();
});
after(() => env?.stop());

describe('registration', () => {
  test('shows the rules before submitting and ticks them off while typing', async () => {
    const { page, errors } = await env.newPage(PHONE);
    await page.goto('/');
    const rules = page.locator('#register-rules li');
    assert.equal(await rules.count(), 5);
    assert.deepEqual(await rules.evaluateAll((items) => items.map((i) => i.dataset.met)), Array(5).fill('false'));

    await page.locator('#register-name').fill('  ab  ');
    await page.locator('#register-password').fill('abcdefgh');
    const met = () =>
      rules.evaluateAll((items) => Object.fromEntries(items.map((i) => [i.dataset.rule, i.dataset.met])));
    assert.deepEqual(await met(), {
      'name-length': 'false',
      'password-length': 'true',
      'password-upper': 'false',
      'password-lower': 'true',
      'password-digit': 'false',
    });
    await page.locator('#register-name').fill('abc');
    await page.locator('#register-password').fill('Abcdefg1');
    assert.ok(Object.values(await met()).every((value) => value === 'true'));
    await screenshot(page, 'signin-phone');
    assert.deepEqual(errors.unexpected(), []);
  });

  test("shows the API's refusals word for word", async () => {
    await register('taken-name', 'Secret123');
    const { page, errors } = await env.newPage();
    await page.goto('/');
    const message = page.locator('#register-message');
    const cases = [
      ['ab', 'Secret123', 'Username must be between 3 and 50 characters'],
      ['new-member', 'alllowercase1', 'Password must be at least 8 characters with uppercase, lowercase, and digits'],
      ['taken-name', 'Secret123', 'Username already exists'],
    ];
    for (const [name, password, expected] of cases) {
      await page.locator('#register-name').fill(name);
      await page.locator('#register-password').fill(password);
      await page.getByRole('button', { name: 'Register' }).click();
      await assertText(message, expected);
    }
    assert.equal(await page.locator('#board-view').isHidden(), true);
    assert.deepEqual(errors.unexpected([HTTP_ERROR_LINE]), []);
  });

  test('a new member lands on an empty board as an available technician', async () => {
    const { page, errors } = await env.newPage();
    await page.goto('/');
    await page.locator('#register-name').fill('  Dana Field  ');
    await page.locator('#register-password').fill('Torque2024');
    await page.getByRole('button', { name: 'Register' }).click();
    await page.locator('#board-view').waitFor();
    await assertText(page.locator('#account-name'), 'Dana Field');
    await assertText(page.locator('#account-role'), 'Technician');
    await assertText(page.locator('#board-title'), 'My work orders');
    await assertText(page.locator('#order-groups'), 'No work orders are assigned to you yet');
    const me = page.locator('#member-list li', { hasText: 'Dana Field' });
    await assertText(me, 'Available');
    // The token is kept, but never shown.
    const token = await page.evaluate(() => localStorage.getItem('workorder.token'));
    assert.match(token, /^[\w-]+\.[\w-]+\.[\w-]+$/);
    assert.equal((await page.content()).includes(token), false);
    assert.deepEqual(errors.unexpected(), []);
  });
});

describe('sign-in', () => {
  test('a wrong password is refused with the API message; the right one opens the board', async () => {
    await register('sam-sparks', 'Volts4Days');
    const { page, errors } = await env.newPage();
    await page.goto('/');
    await page.locator('#login-name').fill('sam-sparks');
    await page.locator('#login-password').fill('Volts4Night');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await assertText(page.locator('#login-message'), 'Invalid username or password');

    await page.locator('#login-password').fill('Volts4Days');
    await page.getByRole('button', { name: 'Sign in' }).click();
    await page.locator('#board-view').waitFor();
    await assertText(page.locator('#account-name'), 'sam-sparks');

    // Signed in across a reload, until signing out.
    await page.reload();
    await page.locator('#board-view').waitFor();
    await page.getByRole('button', { name: 'Sign out' }).click();
    await page.locator('#auth-view').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('workorder.token')), null);
    assert.deepEqual(errors.unexpected([HTTP_ERROR_LINE]), []);
  });

  test('works with the keyboard alone', async () => {
    await register('kim-keys', 'Keyboard99');
    const { page, errors } = await env.newPage();
    await page.goto('/');
    await page.keyboard.press('Tab'); // skip link
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Work order board');
    await page.locator('#login-name').focus();
    await page.keyboard.type('kim-keys');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Keyboard99');
    await page.keyboard.press('Enter');
    await page.locator('#board-view').waitFor();
    assert.deepEqual(errors.unexpected(), []);
  });

  test('a token the server refuses is dropped and sign-in comes back', async () => {
    const { page, context, errors } = await env.newPage();
    await context.addInitScript(() => {
      if (!sessionStorage.getItem('seeded')) {
        sessionStorage.setItem('seeded', '1');
        localStorage.setItem('workorder.token', 'not.a.token');
        localStorage.setItem('workorder.member', JSON.stringify({ id: 1, name: 'ghost', role: 'Operator' }));
      }
    });
    await page.goto('/');
    await page.locator('#auth-view').waitFor();
    await assertText(page.locator('#page-message'), 'Invalid or expired token. Please sign in again.');
    assert.equal(await page.evaluate(() => localStorage.getItem('workorder.token')), null);

    // The reading pages send the person back to sign-in, and return afterwards.
    await page.evaluate(() => localStorage.setItem('workorder.token', 'not.a.token'));
    await page.goto('/kaizen');
    const link = page.getByRole('link', { name: 'Sign in' });
    await link.waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('workorder.token')), null);
    await register('back-again', 'Return2Me');
    await link.click();
    await signInHere(page, 'back-again', 'Return2Me');
    await page.waitForURL('**/kaizen');
    await page.locator('[data-stat=total]').waitFor();
    assert.deepEqual(errors.unexpected([HTTP_ERROR_LINE]), []);
  });
});

// The server's hashing threads turn logins and registrations away with 503
// and Retry-After when their queue is full (busy.test.mjs floods the real
// server into it). Answering the first attempts here with the server's own
// refusal covers registration, a longer wait and a second refusal exactly;
// every later attempt reaches the server.
describe('a busy server', () => {
  const BUSY = { code: 503, message: 'Server is busy, please try again shortly' };
  const cases = [
    { form: 'login', name: 'busy-login', button: 'Sign in', refusals: 1, wait: 2 },
    { form: 'register', name: 'busy-register', button: 'Register', refusals: 1, wait: 1 },
    { form: 'login', name: 'busy-twice', button: 'Sign in', refusals: 2, wait: 1 },
  ];
  for (const { form, name, button, refusals, wait } of cases) {
    test(`${form} turned away ${refusals} time(s) with Retry-After: ${wait}`, async () => {
      if (form === 'login' || refusals > 1) await register(name, 'Patience42');
      const { page, context, errors } = await env.newPage(PHONE);
      const attempts = [];
      await context.route(`**/api/${form}`, (route) => {
        attempts.push(Date.now());
        if (attempts.length > refusals) return route.continue();
        return route.fulfill({
          status: 503,
          headers: { 'Retry-After': String(wait) },
          contentType: 'application/json',
          body: JSON.stringify(BUSY),
        });
      });
      await page.goto('/');
      await page.locator(`#${form}-name`).fill(name);
      await page.locator(`#${form}-password`).fill('Patience42');
      await page.getByRole('button', { name: button, exact: true }).click();
      const message = page.locator(`#${form}-message`);
      await assertText(message, `Server busy, trying again in ${wait} s…`);
      if (wait > 1) await assertNoSeriousViolations(page, `${form} while waiting to try again`);

      if (refusals === 1) {
        await page.locator('#board-view').waitFor();
        await assertText(page.locator('#account-name'), name);
        assert.equal(await message.isHidden(), true, 'the busy note is gone once signed in');
      } else {
        await assertText(message, BUSY.message);
        assert.equal(await page.locator('#auth-view').isVisible(), true);
        assert.equal(await page.getByRole('button', { name: button, exact: true }).isEnabled(), true);
      }
      assert.equal(attempts.length, 2, 'tried once more, and only once');
      assert.ok(attempts[1] - attempts[0] >= wait * 1000 - 100, `the second attempt waited ${wait} s`);
      assert.deepEqual(errors.unexpected([HTTP_ERROR_LINE]), []);
      await context.close();
    });
  }
});

async function signInHere(page, name, password) {
  await page.locator('#login-name').fill(name);
  await page.locator('#login-password').fill(password);
  await page.getByRole('button', { name: 'Sign in' }).click();
}

async function assertText(locator, expected) {
  await locator.filter({ hasText: expected }).first().waitFor();
  assert.ok((await locator.first().textContent()).includes(expected));
}
