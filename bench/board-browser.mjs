// The board in Chromium on a phone (360×740, CPU slowed 4× through the
// DevTools protocol) over a seeded history: when the first card shows,
// how many DOM nodes the page holds, the renderer's memory, the main
// thread's time for a refresh with one changed order and for one with
// none, and storage quota errors. Run by bench/board-browser, which gives
// it a network namespace and the release build.

import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { PHONE, ROOT, api, register, startEnvironment } from '../tests/browser/harness.mjs';

const COUNTS = (process.env.BENCH_BROWSER_ORDERS || '2000,200000').split(',').map(Number);
const PASSWORD = 'Bench4Browser';
const CPU_SLOWDOWN = 4;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resident memory of the renderer processes this node process started
// (through Chromium), in MiB.
async function rendererMiB() {
  const { readdir } = await import('node:fs/promises');
  const parents = new Map();
  const renderers = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      const cmdline = await readFile(`/proc/${entry}/cmdline`, 'utf8');
      if (cmdline.includes('--type=renderer')) renderers.push(Number(entry));
    } catch {
      // Gone meanwhile.
    }
  }
  const ours = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p) ?? 1) if (p === process.pid) return true;
    return false;
  };
  let kib = 0;
  for (const pid of renderers.filter(ours)) {
    const status = await readFile(`/proc/${pid}/status`, 'utf8').catch(() => '');
    kib += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
  }
  return kib / 1024;
}

async function seed(env, orders) {
  const [[hash]] = await env.db.sql("SELECT Password FROM members WHERE Name = 'bench_browser'");
  const files = await Promise.all(
    ['seed_members.sql', 'seed_history.sql'].map((file) => readFile(path.join(ROOT, 'bench', file), 'utf8')),
  );
  await env.db.sql(`SET @hash = '${hash}'; SET @orders = ${orders};\n${files.join('\n')}`);
  // The seed removed every member: the seeding account comes back for the next round.
  await env.db.sql(
    `INSERT INTO members (Name, Password, Role, Status, Avatar) VALUES ('bench_browser', '${hash}', 'Operator', 'standby', '')`,
  );
}

async function taskSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((metric) => metric.name === 'TaskDuration').value;
}

// One refresh of the open board (the tab shown again), its main-thread time in ms.
async function refreshCost(page, cdp, changed) {
  await sleep(2100); // loads closer together than two seconds are skipped
  const before = await taskSeconds(cdp);
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  if (changed) await page.locator(`article.order-card[data-id="${changed.id}"]`, { hasText: changed.text }).waitFor();
  await sleep(1500);
  return Math.round(((await taskSeconds(cdp)) - before) * 1000);
}

async function measure(env, orders) {
  const { page, context, errors } = await env.newPage(PHONE);
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      if (document.querySelector('article.order-card')) {
        window.firstCardAt = performance.now();
        observer.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto('/');
  await page.locator('#login-name').fill('bench_admin');
  await page.locator('#login-password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.locator('article.order-card').first().waitFor({ timeout: 600000 });

  await cdp.send('Emulation.setCPUThrottlingRate', { rate: CPU_SLOWDOWN });
  await page.reload();
  await page.waitForFunction(() => window.firstCardAt !== undefined, null, { timeout: 600000 });
  const firstCard = await page.evaluate(() => window.firstCardAt);
  await page.waitForFunction(() => document.querySelector('#order-groups').getAttribute('aria-busy') === 'false');
  await sleep(3000);
  const nodes = await page.evaluate(() => document.getElementsByTagName('*').length);
  const memory = await rendererMiB();

  const idle = await refreshCost(page, cdp, null);
  // The order of the first card changes, so its new text is seen drawn.
  const id = Number(await page.locator('article.order-card').first().getAttribute('data-id'));
  const text = `changed ${Date.now()}`;
  await env.db.sql(`UPDATE orders SET Problem = '${text}' WHERE ID = ${id}`);
  const changed = await refreshCost(page, cdp, { id, text });
  const quota = errors.all().filter((line) => /quota/i.test(line)).length;
  await context.close();
  return { orders, firstCard, nodes, memory, idle, changed, quota };
}

const env = await startEnvironment();
try {
  await register('bench_browser', PASSWORD);
  const rows = [];
  for (const orders of COUNTS) {
    console.error(`board-browser: seeding ${orders} orders`);
    await seed(env, orders);
    const check = await api('/healthz');
    if (!check.ok) throw new Error('the server does not answer');
    console.error(`board-browser: measuring ${orders} orders`);
    rows.push(await measure(env, orders));
  }
  console.log(
    '| orders | first card shown | DOM nodes | renderer memory | refresh, one order changed | refresh, nothing changed | storage quota errors |',
  );
  console.log('|---:|---:|---:|---:|---:|---:|---:|');
  for (const r of rows) {
    console.log(
      `| ${r.orders.toLocaleString('en')} | ${(r.firstCard / 1000).toFixed(2)} s | ${r.nodes.toLocaleString('en')} | ${Math.round(r.memory)} MB | ${r.changed} ms | ${r.idle} ms | ${r.quota} |`,
    );
  }
} finally {
  await env.stop();
}
