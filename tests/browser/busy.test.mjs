// A server whose password hashing is flooded turns sign-ins away with 503
// and Retry-After; the sign-in form says so, tries once more after that
// wait, and gets through once the flood is over.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { api, HTTP_ERROR_LINE, PHONE, register, startEnvironment } from './harness.mjs';

let env;
before(async () => {
  // One hashing thread with one waiting place, and no throttle that would
  // answer the flood's wrong passwords with 429 instead of hashing them.
  env = await startEnvironment({
    HASH_THREADS: '1',
    HASH_QUEUE: '1',
    LOGIN_THROTTLE_PER_ADDRESS: '0',
    LOGIN_THROTTLE_PER_NAME: '0',
  });
  await register('crew-lead', 'Shift0600');
});
after(() => env?.stop());

// Wrong-password logins, many at once, until stop() is called; stop()
// answers once the last of them is answered.
function flood(connections) {
  let flooding = true;
  const login = () =>
    api('/api/login', { method: 'POST', body: { name: 'crew-lead', password: 'Wrong-pass1' } })
      .then((response) => response.arrayBuffer())
      .catch(() => {});
  const loops = Array.from({ length: connections }, async () => {
    while (flooding) await login();
  });
  return () => {
    flooding = false;
    return Promise.all(loops);
  };
}

test('a sign-in turned away by a flooded server is tried again after Retry-After and gets through', async () => {
  const { page, context, errors } = await env.newPage(PHONE);
  const stop = flood(48);
  let drained = null;
  // The server's answers to the page's sign-ins, passed on as they are. The
  // flood ends as soon as one is turned away, before the page waits.
  const answers = [];
  let retryAfter = null;
  await context.route('**/api/login', async (route) => {
    const response = await route.fetch();
    answers.push(response.status());
    if (response.status() === 503) {
      retryAfter ??= response.headers()['retry-after'];
      drained ??= stop();
    }
    await route.fulfill({ response });
  });
  await page.goto('/');
  await page.evaluate(() => {
    const message = document.querySelector('#login-message');
    window.loginMessages = [];
    new MutationObserver(() => window.loginMessages.push(message.textContent)).observe(message, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
  try {
    // A sign-in may still slip into a free place now and then: sign out and
    // try again until one is turned away.
    for (let attempt = 0; attempt < 10 && !drained; attempt++) {
      answers.length = 0;
      await page.locator('#login-name').fill('crew-lead');
      await page.locator('#login-password').fill('Shift0600');
      await page.getByRole('button', { name: 'Sign in', exact: true }).click();
      await page.waitForFunction(
        () =>
          !document.querySelector('#board-view').hidden ||
          document.querySelector('#login-message').dataset.kind === 'error',
      );
      if (!drained) {
        await page.getByRole('button', { name: 'Sign out' }).click();
        await page.locator('#auth-view').waitFor();
      }
    }
    assert.ok(drained, 'no sign-in was turned away by the flooded server');
    assert.deepEqual(answers, [503, 200]);
    await page.locator('#board-view').waitFor();
    const shown = await page.evaluate(() => window.loginMessages);
    // The wait the page tells is the server's own: the hashing admission
    // gives the time its threads need, which grows on a loaded machine.
    assert.match(retryAfter ?? '', /^[1-9][0-9]*$/);
    assert.ok(shown.includes(`Server busy, trying again in ${retryAfter} s…`), JSON.stringify(shown));
    assert.equal(await page.locator('#login-message').isHidden(), true);
  } finally {
    await (drained ?? stop());
  }
  assert.deepEqual(errors.unexpected([HTTP_ERROR_LINE]), []);
});
