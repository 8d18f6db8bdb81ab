// The page as an observer of a co-review that coreview leads through a real
// nats-server: the leader's expect lines hold for it as for a native
// observer, and its JSON state equals that observer's field by field.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  coreview, folder, openPage, pageLink, pageState, readInvite, root, start, startBrowser,
  startNats, startSite, waitFor,
} from './support.js';

let nats;
let site;
let browser;

before(async () => {
  [nats, site, browser] = await Promise.all([startNats(), startSite(), startBrowser()]);
});
after(async () => {
  await browser?.close();
  site?.stop();
  await nats?.stop();
});

// The process's exit status; fails with what it said if it does not end in time.
async function finished(run, deadline) {
  let timer;
  const late = new Promise((done) => { timer = setTimeout(() => done('late'), deadline); });
  const status = await Promise.race([run.exited, late]);
  clearTimeout(timer);
  assert.notEqual(status, 'late', `still running after ${deadline} ms:\n${run.out}\n${run.err}`);
  return status;
}

// Leads SCRIPT with a native observer1 and observer2, the page when
// withPage: answers the leader's run and observer2's state, and the page's.
async function review(script, withPage) {
  const dir = folder();
  const invite = join(dir, 's.invite');
  const leader = start(coreview, ['lead', '--session', 'web', '--nats', nats.url, '--invite', invite,
    '--observers', '2', '--script', script, '--json', join(dir, 'leader.json')], { cwd: dir });
  const text = await readInvite(invite);
  const observe = (name) => start(coreview, ['observe', '--invite', invite, '--nats', nats.url,
    '--name', name, '--json', join(dir, `${name}.json`)], { cwd: dir });
  const natives = [observe('observer1')];
  if (!withPage) natives.push(observe('observer2'));
  let page;
  try {
    let errors = [];
    if (withPage) ({ page, errors } = await openPage(browser, pageLink(site.url, text, nats.ws, 'observer2')));
    const status = await finished(leader, 45000);
    assert.equal(status, 0, `the leader's script failed:\n${leader.out}\n${leader.err}`);
    for (const native of natives) assert.equal(await finished(native, 15000), 0, native.err);
    if (!withPage) return JSON.parse(readFileSync(join(dir, 'observer2.json'), 'utf8'));
    await page.waitForFunction(() => window.coreviewPage.session.observer.closed(), { timeout: 30000 });
    assert.deepEqual(errors, []);
    return pageState(page);
  } finally {
    await page?.close();
    for (const run of [leader, ...natives]) run.child.kill();
  }
}

// The shipped scripts, up to a join: a leader between processes has none
// (an observer joins by coming).
const scripts = ['windows', 'selection', 'uiactivation', 'workbench', 'private', 'availability', 'view',
  'lifecycle', 'switches', 'project-level'];

function untilJoin(name) {
  const lines = readFileSync(join(root, `tests/host/scripts/${name}.review`), 'utf8').split('\n');
  const join_ = lines.findIndex((line) => line.trim() === 'join');
  const file = join(folder(), `${name}.review`);
  writeFileSync(file, (join_ < 0 ? lines : lines.slice(0, join_)).join('\n'));
  return file;
}

describe('the page follows the shipped scripts as a native observer does', () => {
  for (const name of scripts) {
    test(name, { timeout: 90000 }, async () => {
      const file = untilJoin(name);
      // The same observer, natively and in the page, in two runs of the script.
      const native = await review(file, false);
      const browserState = await review(file, true);
      const [mine] = browserState.participants;
      assert.equal(mine.name, 'observer2');
      assert.equal(browserState.presence.self, 'observer2');
      assert.deepEqual(mine, native.participants[0]);
    });
  }
});
