// Every page at phone and desktop width: it loads without errors, nothing
// sticks out sideways, and a screenshot is kept for the README.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { DESKTOP, fitsWidth, PHONE, register, screenshot, signIn, startEnvironment } from './harness.mjs';

let env;
before(async () => {
  env = await startEnvironment();
  await register('wide-narrow', 'Screens2Go');
});
after(() => env?.stop());

const PAGES = [
  { path: '/techguide', name: 'techguide', ready: 'h1' },
  { path: '/summary', name: 'summary', ready: '.counts-table' },
  { path: '/kaizen', name: 'kaizen', ready: '[data-stat=total]' },
  { path: '/', name: 'board', ready: '#board-view' },
];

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

    for (const { path, name, ready } of PAGES) {
      await page.goto(path);
      await page.locator(ready).first().waitFor();
      assert.ok(await fitsWidth(page), `${path} fits at ${width} width`);
      // Every control carries a name a screen reader can announce.
      const unnamed = await page.evaluate(() =>
        [...document.querySelectorAll('input, select, textarea')]
          .filter((c) => c.type !== 'hidden' && !c.labels?.length && !c.getAttribute('aria-label'))
          .map((c) => c.id || c.name),
      );
      assert.deepEqual(unnamed, [], `${path} has unlabelled controls`);
      if (name === 'techguide') await screenshot(page, `techguide-${width}`);
    }
    assert.deepEqual(errors.unexpected(), []);
  });
}

test('the older page addresses reach the same pages', async () => {
  const { page, errors } = await env.newPage(DESKTOP);
  for (const [path, title] of [
    ['/techguide.html', 'Technician guide'],
    ['/src/summary.html', 'Summary'],
    ['/kaizen.html', 'Kaizen'],
  ]) {
    await page.goto(path);
    await page.locator('h1', { hasText: title }).waitFor();
  }
  assert.deepEqual(errors.unexpected(), []);
});
