// Every page at phone and desktop width: it loads without errors, nothing
// sticks out sideways, and a screenshot is kept for the README.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { HOME, PAGES } from '../../src/static/js/pages.js';
import { DESKTOP, fitsWidth, PHONE, registerAdmin, screenshot, signIn, startEnvironment } from './harness.mjs';

let env;
before(async () => {
  env = await startEnvironment();
  // An Admin, who may open every page (the reports are for Admins only).
  await registerAdmin(env.db, 'wide-narrow', 'Screens2Go');
});
after(() => env?.stop());

// What shows that each page of the registry has loaded its content.
const READY = {
  '/techguide': 'h1',
  '/summary': '.counts-table',
  '/kaizen': '[data-stat=total]',
  '/equipment': '#equipment-content[aria-busy=false]',
  '/schedules': '#schedules-content[aria-busy=false]',
  '/reports': '#reports-content[aria-busy=false]',
  '/order': '#order-message:not([hidden])',
  '/': '#board-view',
};

test('every page of the registry is checked here', () => {
  assert.deepEqual(PAGES.map((page) => page.path).sort(), Object.keys(READY).sort());
});

for (const [viewport, width] of [
  [PHONE, 'phone'],
  [DESKTOP, 'desktop'],
]) {
  test(`pages at ${width} width load cleanly and fit the screen`, async () => {
    const { page, errors } = await env.newPage(viewport);
    await page.goto('/');
    await page.locator('#auth-view').waitFor();
    assert.ok(await fitsWidth(page), 'sign-in fits');
    if (width === 'desktop') await screenshot(page, 'signin-desktop');
    await signIn(page, 'wide-narrow', 'Screens2Go');

    for (const { path } of PAGES) {
      await page.goto(path);
      await page.locator(READY[path]).first().waitFor();
      assert.ok(await fitsWidth(page), `${path} fits at ${width} width`);
      // Every control carries a name a screen reader can announce.
      const unnamed = await page.evaluate(() =>
        [...document.querySelectorAll('input, select, textarea')]
          .filter((c) => c.type !== 'hidden' && !c.labels?.length && !c.getAttribute('aria-label'))
          .map((c) => c.id || c.name),
      );
      assert.deepEqual(unnamed, [], `${path} has unlabelled controls`);
      if (path === '/techguide') await screenshot(page, `techguide-${width}`);
    }
    assert.deepEqual(errors.unexpected(), []);
  });
}

test('the older page addresses reach the same pages', async () => {
  const { page, errors } = await env.newPage(DESKTOP);
  for (const { path, heading, aliases } of PAGES) {
    for (const alias of aliases) {
      await page.goto(alias);
      // The board's own old address is sent on to the board; the other
      // pages show their heading.
      if (path === HOME) await page.locator('#auth-view').waitFor();
      else await page.locator('h1', { hasText: heading }).waitFor();
      assert.equal(new URL(page.url()).pathname, path === HOME ? HOME : alias);
    }
  }
  assert.deepEqual(errors.unexpected(), []);
});
