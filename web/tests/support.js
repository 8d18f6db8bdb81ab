// What the page's end-to-end tests share: a nats-server of their own with a
// WebSocket listener, the site on loopback, coreview's programs, headless
// Chromium (Debian's, never a download of its own), and waits for
// conditions with generous deadlines, never for a time.
import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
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

// The programs' config and state (observers' keys) are this test file's
// own: none of the person's, none shared with another file's tests.
const home = mkdtempSync(join(tmpdir(), 'coreview-web-home-'));
const environment = { ...process.env, XDG_CONFIG_HOME: join(home, 'config'), XDG_STATE_HOME: join(home, 'state') };

// A process whose output is kept; exited resolves with its status.
export function start(program, args, options = {}) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'], env: environment, ...options });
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

// The server, the site and the browser of a test file, started before its
// tests and stopped after them: {nats, site, browser} once they are up.
export function fixture() {
  const shared = {};
  before(async () => {
    [shared.nats, shared.site, shared.browser] = await Promise.all([startNats(), startSite(), startBrowser()]);
  });
  after(async () => {
    await shared.browser?.close();
    shared.site?.stop();
    await shared.nats?.stop();
  });
  return shared;
}

// The process's exit status; fails with what it said if it does not end in time.
export async function finished(run, deadline) {
  let timer;
  const late = new Promise((done) => { timer = setTimeout(() => done('late'), deadline); });
  const status = await Promise.race([run.exited, late]);
  clearTimeout(timer);
  assert.notEqual(status, 'late', `still running after ${deadline} ms:\n${run.out}\n${run.err}`);
  return status;
}

// A leader plays SCRIPT for a native observer1 and an observer2: native, or
// the page when withPage, in SESSION. Answers the native observer2's JSON state, or
// what atEnd(page) gives once the page's session is over. leader and
// observer: more options of coreview lead and observe.
export async function playReview(shared, { session, script, withPage, leader: leaderOptions = [], observer = [], atEnd }) {
  const dir = folder();
  const invite = join(dir, 's.invite');
  const leader = start(coreview, ['lead', '--session', session, '--nats', shared.nats.url, '--invite', invite,
    '--observers', '2', '--script', script, ...leaderOptions], { cwd: dir });
  const text = await readInvite(invite);
  const observe = (name) => start(coreview, ['observe', '--invite', invite, '--nats', shared.nats.url,
    '--name', name, '--json', join(dir, `${name}.json`), ...observer], { cwd: dir });
  const natives = [observe('observer1')];
  if (!withPage) natives.push(observe('observer2'));
  let page;
  try {
    let errors = [];
    if (withPage) {
      ({ page, errors } = await openPage(shared.browser, pageLink(shared.site.url, text, shared.nats.ws, 'observer2')));
    }
    const status = await finished(leader, 60000);
    assert.equal(status, 0, `the leader's script failed:\n${leader.out}\n${leader.err}`);
    for (const native of natives) assert.equal(await finished(native, 15000), 0, native.err);
    if (!withPage) return JSON.parse(readFileSync(join(dir, 'observer2.json'), 'utf8'));
    await page.waitForFunction(() => window.coreviewPage.session.observer.closed(), { timeout: 30000 });
    assert.deepEqual(errors, []);
    return await atEnd(page);
  } finally {
    await page?.close();
    for (const run of [leader, ...natives]) run.child.kill();
  }
}
