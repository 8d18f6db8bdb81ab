// What the page's end-to-end tests share: a nats-server of their own with a
// WebSocket listener, the site on loopback, coreview's programs, headless
// Chromium (Debian's, never a download of its own), and waits for
// conditions with generous deadlines, never for a time.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { serveFolder } from '../serve.js';

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, '../..');
export const build = resolve(root, process.env.VEL_BUILD ?? 'build/release');
export const coreview = join(build, 'bin/coreview');
export const site = resolve(root, process.env.VEL_WEB_SITE ?? 'build/web/site');

export function folder() {
  return mkdtempSync(join(tmpdir(), 'coreview-web-'));
}

export async function freePort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

export async function waitFor(condition, what, deadline = 60000) {
  const until = Date.now() + deadline;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > until) throw new Error(`gave up waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 25));
  }
}

// A process whose output is kept; exited resolves with its status.
export function start(program, args, options = {}) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'], ...options });
  const run = { child, out: '', err: '' };
  child.stdout.on('data', (d) => { run.out += d; });
  child.stderr.on('data', (d) => { run.err += d; });
  run.exited = new Promise((done) => child.on('exit', (code, signal) => done(code ?? signal)));
  return run;
}

// nats-server with its ordinary port and a WebSocket listener, on loopback.
export async function startNats() {
  const port = await freePort();
  const ws = await freePort();
  const dir = folder();
  const conf = join(dir, 'nats.conf');
  writeFileSync(conf, `port: ${port}\nnet: 127.0.0.1\nwebsocket { listen: "127.0.0.1:${ws}", no_tls: true }\n`);
  const server = start('nats-server', ['-c', conf]);
  await waitFor(() => /Server is ready/.test(server.err), 'nats-server');
  return {
    url: `nats://127.0.0.1:${port}`,
    ws: `ws://127.0.0.1:${ws}`,
    stop: async () => { server.child.kill(); await server.exited; },
  };
}

export async function startSite() {
  const server = await serveFolder(site);
  return { url: `http://127.0.0.1:${server.address().port}/`, stop: () => server.close() };
}

export async function startBrowser() {
  const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--enable-unsafe-swiftshader', `--user-data-dir=${folder()}`];
  // Chromium's sandbox cannot start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args, headless: true,
  });
}

// The link that coreview lead prints for browsers.
export function pageLink(siteUrl, invite, wsUrl, name) {
  const fragment = new URLSearchParams({ invite, nats: wsUrl });
  if (name) fragment.set('name', name);
  return `${siteUrl}#${fragment}`;
}

export async function readInvite(file) {
  await waitFor(() => existsSync(file) && readFileSync(file, 'utf8').trim(), 'the invite');
  return readFileSync(file, 'utf8').trim();
}

// The page's observer, once its window.coreviewPage has a session.
export async function openPage(browser, link) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(link);
  await page.waitForFunction(() => window.coreviewPage?.session?.observer, { timeout: 60000 });
  return { page, errors };
}

export function pageState(page) {
  return page.evaluate(() => window.coreviewPage.session.state());
}
