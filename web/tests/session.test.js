// The page's session against a real leader at its prompt: what a client of
// the server forges or copies onto the leader's subject is dropped and
// counted, and the page stays in step; a tab in the background is not
// dropped by the leader and follows on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { generateKeyPairSync, sign } from 'node:crypto';
import { statSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { invitee, kAlive, kRefuse, records } from './frames.js';
import { rawNats } from './raw-nats.js';
import {
  coreview, folder, openPage, pageState, readInvite, root, start, fixture, waitFor,
} from './support.js';

const shared = fixture();

// A leader at its prompt, the page as its one observer, the co-review started.
async function leadWithPage(options = []) {
  const dir = folder();
  const link = join(dir, 'web.link');
  // The link as the leader writes it for browsers.
  const leader = start(coreview, ['lead', '--session', 'web', '--nats', shared.nats.url, '--invite',
    join(dir, 's.invite'), '--websocket', shared.nats.ws, '--web-page', shared.site.url, '--web-link', link,
    '--observers', '1', ...options], { cwd: dir });
  const text = await readInvite(link);
  const { page, errors } = await openPage(shared.browser, `${text}&name=observer1`);
  assert.equal(statSync(link).mode & 0o077, 0);
  // The page takes the invite out of its address at once.
  assert.equal(await page.evaluate(() => location.hash), '');
  const type = (line) => leader.child.stdin.write(`${line}\n`);
  const observed = (check) => waitFor(async () => check((await pageState(page)).participants[0]), 'the page');
  type('start');
  type('leader open Bracket');
  await observed((s) => s.currentWindow === 'Bracket');
  // The invite that the link holds, as the invitee that a test plays has it.
  const invite = new URLSearchParams(new URL(text).hash.slice(1)).get('invite');
  return { leader, page, errors, type, observed, invite };
}

async function finish({ leader, page, errors, type }) {
  type('quit');
  leader.child.stdin.end();
  assert.equal(await leader.exited, 0, leader.err);
  await page.close();
  assert.deepEqual(errors, []);
}

// Where a leader frame of session 'web' says its sequence: after the magic,
// the format, the kind, the session, the sender ('leader') and the epoch.
const kSequenceAt = 4 + 1 + 1 + 2 + 'web'.length + 2 + 'leader'.length + 8;
const sequenceOf = (frame) => new DataView(frame.buffer, frame.byteOffset).getBigUint64(kSequenceAt, true);

test('forged, copied and malformed frames on the leader subject are dropped and counted', { timeout: 60000 }, async () => {
  const review = await leadWithPage();
  const spy = await rawNats(shared.nats.url);
  spy.subscribe('velcollab.v1.web.leader');
  await spy.flush();
  review.type('leader select Bracket/Body/Pad.1');
  await review.observed((s) => s.selection.join() === 'Bracket/Body/Pad.1');
  // A frame of the leader's sequence (a message, or a batch), its kind after the magic and the format.
  const frames = await waitFor(() => spy.messages.filter((m) => [1, 3].includes(m[5]) && sequenceOf(m) > 0n),
    "a frame of the leader's sequence");
  const copy = frames.at(-1);
  const flipped = Uint8Array.from(copy);
  flipped[flipped.length - 40] ^= 1;
  // What an invitee can make: the leader's next frame, signed with a key of
  // its own. Taken, it would make the leader's real next frame a copy.
  const body = Uint8Array.from(copy.subarray(0, copy.length - 64));
  new DataView(body.buffer).setBigUint64(kSequenceAt, sequenceOf(copy) + 1n, true);
  const forger = generateKeyPairSync('ed25519').privateKey;
  const resigned = Buffer.concat([body, sign(null, body, forger)]);
  for (const frame of [copy, flipped, resigned, new TextEncoder().encode('VELF not a frame')]) {
    spy.publish('velcollab.v1.web.leader', frame);
  }
  await spy.flush();
  const counted = await review.observed((s) => {
    const d = s.messages.dropped;
    return d.stale >= 1 && d.forged >= 2 && d.malformed >= 1 && d;
  });
  assert.equal(counted.forged, 2);
  assert.equal(counted.malformed, 1);
  assert.equal(counted.gaps, 0);
  review.type('leader select Bracket/Body/Hole.4 Bracket/Planes/XY');
  await review.observed((s) => s.selection.join() === 'Bracket/Body/Hole.4,Bracket/Planes/XY');
  spy.close();
  await finish(review);
  assert.doesNotMatch(review.leader.out + review.leader.err, /has left/);
});

test("an invitee's hello with the page's client id does not have the page refused", { timeout: 60000 }, async () => {
  const review = await leadWithPage();
  const spy = await rawNats(shared.nats.url);
  spy.subscribe('velcollab.v1.web.leader');
  spy.subscribe('velcollab.v1.web.observer');
  await spy.flush();
  const heard = () => spy.messages.flatMap(records);
  // The page's client id is in every frame it sends; the leader's agreement key in its signs of life.
  const { client } = await waitFor(() => heard().find((r) => r.sender === 'observer1' && r.type === kAlive), "the page's sign of life");
  const leader = await waitFor(() => heard().find((r) => r.sender === 'leader' && r.type === kAlive), "the leader's sign of life");
  const insider = invitee('web', Buffer.from(review.invite.split(':')[2], 'base64url'));
  spy.publish('velcollab.v1.web.observer',
    insider.hello({ sender: `client-${client}`, epoch: leader.epoch, sequence: 1, client }, leader.key));
  await spy.flush();
  // The leader refuses that hello: one client, one name. The refusal names the page's client, and the insider's key.
  const refusal = await waitFor(() => heard().find((r) => r.type === kRefuse && r.client === client), 'the refusal');
  assert.deepEqual(refusal.key, insider.key);
  review.type('leader select Bracket/Body/Pad.1');
  await review.observed((s) => s.selection.join() === 'Bracket/Body/Pad.1');
  assert.equal(await review.page.evaluate(() => window.coreviewPage.session.observer.closed()), false);
  spy.close();
  await finish(review);
});

test('a tab in the background answers the leader and follows it', { timeout: 60000 }, async () => {
  // A short timeout: a page that stopped answering would be dropped in a second.
  const review = await leadWithPage(['--timeout', '1s']);
  const other = await shared.browser.newPage();
  await other.bringToFront();
  assert.equal(await review.page.evaluate(() => document.visibilityState), 'hidden');
  // Five timeouts' worth of the leader's signs of life, heard in the background.
  const heard = await review.page.evaluate(() => window.coreviewPage.session.frames);
  await waitFor(async () => (await review.page.evaluate(() => window.coreviewPage.session.frames)) > heard + 25,
    "the leader's signs of life");
  review.type('leader select Bracket/Body/Pad.1');
  await review.observed((s) => s.selection.join() === 'Bracket/Body/Pad.1');
  review.type('who');
  await waitFor(() => /observer1\s+observer\s+connected/.test(review.leader.out), "the leader's who");
  await other.close();
  await finish(review);
  assert.doesNotMatch(review.leader.out + review.leader.err, /observer1 has left/);
});

test("the page takes the leader's timeout from its link", { timeout: 60000 }, async () => {
  const review = await leadWithPage(['--timeout', '1s']);
  const silent = () => review.page.evaluate(() => window.coreviewPage.session.view().session.leaderSilent);
  // Stopped, as a debugger or a laptop's lid would: silent after its 1 s, not coreview's 3 s by default.
  review.leader.child.kill('SIGSTOP');
  await waitFor(silent, 'the leader silent');
  review.leader.child.kill('SIGCONT');
  await waitFor(async () => !(await silent()), 'the leader back');
  const notes = await review.page.evaluate(() => window.coreviewPage.notes.map((n) => n.line));
  assert.ok(notes.includes('the leader is silent (for 1 s): waiting up to 5 min for it to come back'), notes.join('\n'));
  review.type('leader select Bracket/Body/Pad.1');
  await review.observed((s) => s.selection.join() === 'Bracket/Body/Pad.1');
  await finish(review);
});

test('a link that the page cannot take part with says why', { timeout: 30000 }, async () => {
  const key = 'A'.repeat(43);
  const cases = [
    [`velcollab-invite-2:s:${key}`, '', "cannot take part: the link holds an invite of an earlier coreview, which names no leader's key: ask the leader for a new link"],
    [`velcollab-invite-3:s:${key}`, '', "cannot take part: the invite names no leader's key"],
    [`velcollab-invite-3:s:${key}:${key.slice(1)}`, '', "cannot take part: the invite's leader key is damaged"],
    [`velcollab-invite-3:s:${key}:${key}`, '0.5s', "cannot take part: the link's timeout is at least 1 s"],
    [`velcollab-invite-3:s:${key}:${key}`, 'soon', "cannot take part: the link's timeout is not a duration: soon"],
  ];
  const page = await shared.browser.newPage();
  for (const [invite, timeout, said] of cases) {
    const fragment = new URLSearchParams({ invite, nats: shared.nats.ws });
    if (timeout) fragment.set('timeout', timeout);
    await page.goto('about:blank');
    await page.goto(`${shared.site.url}#${fragment}`);
    await page.waitForFunction(() => document.getElementById('connection').className.includes('over'));
    assert.equal(await page.evaluate(() => document.getElementById('connection').textContent), said);
  }
  await page.close();
});

test('the shipped configuration for browsers is a valid server configuration with TLS', async () => {
  const dir = folder();
  const made = start('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
    '-nodes', '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem'), '-days', '1', '-subj', '/CN=localhost']);
  assert.equal(await made.exited, 0, made.err);
  const env = { ...process.env, COREVIEW_WEB_CERT: join(dir, 'cert.pem'), COREVIEW_WEB_KEY: join(dir, 'key.pem') };
  for (const name of ['DESIGN42_LEADER', 'DESIGN42_OBSERVER1', 'DESIGN42_OBSERVER2', 'DESIGN43_LEADER',
    'DESIGN43_OBSERVER1', 'AUDITOR']) env[`COREVIEW_${name}`] = 'secret';
  const check = start('nats-server', ['-t', '-c', join(root, 'resources/nats/coreview-web.conf')], { env });
  assert.equal(await check.exited, 0, check.err);
  assert.match(check.err + check.out, /is valid/);
});

test('the site serves its own files only', async () => {
  // Paths as a client sends them, not as a URL would resolve them.
  const { port } = new URL(shared.site.url);
  const status = (path) => new Promise((done, fail) => {
    request({ host: '127.0.0.1', port, path }, (response) => {
      response.resume();
      done(response.statusCode);
    }).on('error', fail).end();
  });
  assert.equal(await status('/index.html'), 200);
  // Resolved inside the site, where there is no such file.
  assert.equal(await status('/../../package.json'), 404);
  assert.equal(await status('/%2e%2e/%2e%2e/package.json'), 404);
  assert.equal(await status('/%E0%A4%A'), 400);
  assert.equal(await status('/no-such-file.js'), 404);
});
