// Test support for the browser tests: a throwaway MariaDB, the real server
// binary, and headless Chromium, started for one test file and stopped at
// its end.

import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

const run = promisify(execFile);

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BASE = 'http://127.0.0.1:8080';
export const PHONE = { width: 360, height: 740 };
export const DESKTOP = { width: 1280, height: 860 };
// The README's pictures are rewritten only when asked for
// (WO_REFRESH_SCREENSHOTS=1); other runs leave the checkout as it was.
const SCREENSHOTS =
  process.env.WO_REFRESH_SCREENSHOTS === '1'
    ? path.join(ROOT, 'docs/screenshots')
    : path.join(ROOT, 'build/screenshots');
// How long one call to the API from a test may take.
const CALL_DEADLINE_MS = 30000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The server under test, and the admin tool built with it: the database gets
// the migrations of the same build, not those of whichever build is newest.
const SERVER_BIN = process.env.WO_SERVER_BIN || path.join(ROOT, 'build/asan/workorder-server');
const ADMIN_BIN = path.join(path.dirname(SERVER_BIN), 'workorder-admin');

class Database {
  constructor(dir) {
    this.dir = dir;
    this.script = path.join(ROOT, 'scripts/db');
  }

  async command(...args) {
    const { stdout } = await run(this.script, [args[0], '--dir', this.dir, ...args.slice(1)], {
      env: { ...process.env, WO_SETUP_DONE: '1', WO_ADMIN: ADMIN_BIN },
    });
    return stdout;
  }

  async start() {
    await this.command('start');
    const env = {};
    for (const line of (await readFile(path.join(this.dir, 'env'), 'utf8')).split('\n')) {
      const at = line.indexOf('=');
      if (at > 0) env[line.slice(0, at)] = line.slice(at + 1);
    }
    this.env = env;
  }

  stop() {
    return this.command('stop');
  }

  // Runs SQL as root in the application's database; answers the rows as
  // arrays of column texts.
  async sql(statement) {
    const out = await this.command('sql', '--batch', '--skip-column-names', '-e', statement);
    return out
      .split('\n')
      .filter(Boolean)
      .map((line) => line.split('\t'));
  }
}

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// The first line of a sanitizer report in a process's standard error.
export function sanitizerReport(text) {
  const line = text
    .split('\n')
    .find((l) => /AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|ThreadSanitizer|: runtime error: /.test(l));
  return line ?? '';
}

class Server {
  constructor(env) {
    this.env = env;
    this.bin = SERVER_BIN;
    this.output = '';
    this.stderr = '';
    this.reports = [];
  }

  async start() {
    const sanitizers = {};
    for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS']) {
      if (process.env[name] !== undefined) sanitizers[name] = process.env[name];
    }
    this.process = spawn(this.bin, [], {
      cwd: path.join(ROOT, 'src/backend'),
      env: { PATH: process.env.PATH, ...sanitizers, ...this.env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const keep = (chunk) => {
      this.output = (this.output + chunk).slice(-20000);
    };
    this.process.stdout.on('data', keep);
    this.process.stderr.on('data', keep);
    // Standard error is small (no request log): kept whole for the
    // sanitizer check at the stop.
    this.process.stderr.on('data', (chunk) => {
      this.stderr += chunk;
    });
    this.exited = new Promise((resolve) => this.process.once('exit', (code, signal) => resolve({ code, signal })));
    for (let i = 0; i < 600; i++) {
      if (await portOpen(8080)) return;
      if (this.process.exitCode !== null) break;
      await sleep(100);
    }
    throw new Error(`server did not open port 8080:\n${this.output}`);
  }

  // Stops the server with SIGTERM and remembers, for check(), a sanitizer
  // report in its standard error or an exit other than status 0.
  async stop() {
    if (!this.process) return;
    if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill('SIGTERM');
    const { code, signal } = await this.exited;
    const report = sanitizerReport(this.stderr);
    if (report) this.reports.push(`sanitizer report: ${report}`);
    if (code !== 0) this.reports.push(`the server ended with ${signal ?? `status ${code}`} after SIGTERM`);
    this.process = undefined;
    while (await portOpen(8080)) await sleep(50);
  }

  // Throws when a stop so far found a fault, with the server's standard error.
  check() {
    if (this.reports.length > 0) {
      throw new Error(`${this.reports.join('\n')}\n---- the server's standard error ----\n${this.stderr}`);
    }
  }
}

// Collects what a page reports as an error: console errors and uncaught
// exceptions. `allow` filters out the messages a test provokes on purpose.
export function watchErrors(page) {
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(`uncaught: ${error.message}`));
  return {
    all: () => [...errors],
    unexpected: (allow = []) => errors.filter((text) => !allow.some((pattern) => pattern.test(text))),
  };
}

// Browsers log every HTTP error answer to fetch as a console error; tests
// that provoke such answers on purpose allow exactly these lines.
export const HTTP_ERROR_LINE = /^Failed to load resource: the server responded with a status of (4\d\d|5\d\d)/;
// With the server stopped, calls fail at the connection: refused, or reset
// on a connection the browser had kept open.
export const NO_SERVER_LINE =
  /^Failed to load resource: net::ERR_(CONNECTION_REFUSED|CONNECTION_RESET|CONNECTION_CLOSED|EMPTY_RESPONSE|SOCKET_NOT_CONNECTED)/;

// serverEnv: settings of the server beyond its database and key.
export async function startEnvironment(serverEnv = {}) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'wo-browser-'));
  const db = new Database(path.join(dir, 'db'));
  await db.start();
  const server = new Server({
    ...db.env,
    JWT_SECRET: 'browser-test-signing-key-0123456789abcdef',
    // A file opens many boards of one member at once; each keeps a stream of
    // changes open (the limit itself is tested against the server).
    EVENTS_MAX_PER_MEMBER: '100',
    ...serverEnv,
  });
  await server.start();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });

  const env = {
    db,
    server,
    browser,
    async newPage(viewport = DESKTOP) {
      const context = await browser.newContext({ viewport, baseURL: BASE });
      const page = await context.newPage();
      page.setDefaultTimeout(15000);
      return { page, context, errors: watchErrors(page) };
    },
    // Fails the file (an error in its after hook) when the server's
    // standard error held a sanitizer report or it did not stop cleanly.
    async stop() {
      await browser.close().catch(() => {});
      await server.stop();
      await db.stop().catch(() => {});
      await rm(dir, { recursive: true, force: true });
      server.check();
    },
  };
  return env;
}

export async function screenshot(page, name) {
  await mkdir(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`), fullPage: true });
}

// A picture of one part of the page (a locator) only.
export async function screenshotOf(locator, name) {
  await mkdir(SCREENSHOTS, { recursive: true });
  await locator.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`) });
}

// One call to the API with a deadline; `body` is sent as JSON.
export function api(route, { method = 'GET', token, body } = {}) {
  const headers = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  return fetch(`${BASE}${route}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(CALL_DEADLINE_MS),
  });
}

// Accounts made over the API, for tests whose subject is not registration.
export async function register(name, password) {
  const response = await api('/api/register', { method: 'POST', body: { name, password } });
  const body = await response.json();
  if (response.status !== 201) throw new Error(`register ${name}: ${response.status} ${JSON.stringify(body)}`);
  return body.data.member;
}

// A member's token, for tests that set the scene over the API.
export async function tokenOf(name, password) {
  const response = await api('/api/login', { method: 'POST', body: { name, password } });
  return (await response.json()).data.token;
}

// Admins exist only by being written into the database.
export async function registerAdmin(db, name, password) {
  const member = await register(name, password);
  await db.sql(`UPDATE members SET Role = 'Admin' WHERE ID = ${Number(member.id)}`);
  return member;
}

export async function signIn(page, name, password) {
  await page.goto('/');
  await page.locator('#login-name').fill(name);
  await page.locator('#login-password').fill(password);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await page.locator('#board-view').waitFor();
}

// True when the page is no wider than the window: nothing sticks out.
export function fitsWidth(page) {
  return page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
}

// A work order's card on the board, and the same card opened (a tap on its
// title shows the whole order and its other steps).
export const card = (page, id) => page.locator(`article.order-card[data-id="${id}"]`);
export async function openCard(page, id) {
  const toggle = card(page, id).locator('.order-toggle');
  if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
  return card(page, id);
}

// The member list, folded away on a phone, opened.
export async function openMembers(page) {
  const panel = page.locator('#members-panel');
  if (!(await panel.evaluate((details) => details.open))) await panel.locator('summary').click();
  return page.locator('#member-list');
}
