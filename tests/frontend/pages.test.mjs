// The page registry matches the files: every page has its HTML file, every
// script is in the offline shell, and sign-in returns only to our pages.

import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import { HOME, pageAt, PAGES, returnAddress, SCRIPTS, SHELL } from '../../src/static/js/pages.js';

const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../src');

describe('the page registry', () => {
  test('lists every script of the pages, and nothing else', async () => {
    const files = (await readdir(path.join(SRC, 'static/js'))).filter((name) => name.endsWith('.js'));
    assert.deepEqual([...SCRIPTS].sort(), files.map((name) => `/static/js/${name}`).sort());
  });

  test('each page has its HTML file, which registers the service worker and loads only shell files', async () => {
    for (const page of PAGES) {
      const html = await readFile(path.join(SRC, page.file), 'utf8');
      const loaded = [...html.matchAll(/(?:src|href)="(\/static\/[^"]+)"/g)].map(([, url]) => url);
      assert.ok(loaded.includes('/static/js/sw-register.js'), `${page.file} registers the worker`);
      for (const url of loaded) assert.ok(SHELL.includes(url), `${page.file} loads ${url}, missing from the shell`);
    }
  });

  test('paths and aliases name one page each', () => {
    const addresses = PAGES.flatMap((page) => [page.path, ...page.aliases]);
    assert.equal(new Set(addresses).size, addresses.length);
    for (const page of PAGES) {
      for (const address of [page.path, ...page.aliases]) assert.equal(pageAt(address), page, address);
    }
    assert.equal(pageAt('/elsewhere'), undefined);
    assert.ok(pageAt(HOME));
  });
});

test('sign-in returns to a page of ours other than the board, and nowhere else', () => {
  for (const [next, expected] of [
    ['/summary', '/summary'],
    ['/kaizen', '/kaizen'],
    ['/techguide', '/techguide'],
    ['/equipment?code=C-2&report=1', '/equipment?code=C-2&report=1'],
    ['/?report=1', null],
    ['/', null],
    ['/kaizen.html', null],
    ['https://elsewhere.example/kaizen', null],
    ['//elsewhere.example', null],
    ['/api/profile', null],
    ['', null],
    [null, null],
  ]) {
    assert.equal(returnAddress(next), expected, String(next));
  }
});
