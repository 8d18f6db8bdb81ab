// A slow browser's effect on the leader: the leader plays a script with a
// native observer and the page, the page's CPU slowed down (Chromium's CPU
// throttling) or not; prints the leader's time for the whole script and,
// for the same script with two native observers, the baseline.
//   node web/bench/slow.js [SLOWDOWN]
import { join } from 'node:path';
import { coreview, folder, openPage, pageLink, readInvite, root, start, startBrowser, startNats,
  startSite } from '../tests/support.js';
import { readFileSync, writeFileSync } from 'node:fs';

const slowdown = Number(process.argv[2] ?? 20);
const [nats, server, browser] = await Promise.all([startNats(), startSite(), startBrowser()]);
const lines = readFileSync(join(root, 'tests/host/scripts/selection.review'), 'utf8').split('\n');
const script = join(folder(), 'selection.review');
writeFileSync(script, lines.slice(0, lines.findIndex((l) => l.trim() === 'join')).join('\n'));

async function lead(observer2) {
  const dir = folder();
  const invite = join(dir, 's.invite');
  // Its lines as they come: the first step's is when everyone is there.
  const leader = start('stdbuf', ['-oL', coreview, 'lead', '--session', 'slow', '--nats', nats.url,
    '--invite', invite, '--observers', '2', '--script', script], { cwd: dir });
  const text = await readInvite(invite);
  const natives = [start(coreview, ['observe', '--invite', invite, '--nats', nats.url, '--name', 'observer1'])];
  let page;
  if (observer2 === 'native') {
    natives.push(start(coreview, ['observe', '--invite', invite, '--nats', nats.url, '--name', 'observer2']));
  } else {
    ({ page } = await openPage(browser, pageLink(server.url, text, nats.ws, 'observer2')));
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: observer2 === 'slow' ? slowdown : 1 });
  }
  // From the moment everyone is there: the leader's first step.
  const started = await new Promise((done) => {
    const check = () => (/> start/.test(leader.out) ? done(performance.now()) : setTimeout(check, 5));
    check();
  });
  await leader.exited;
  const took = performance.now() - started;
  await page?.close();
  for (const run of natives) await run.exited;
  return took;
}

for (const kind of ['native', 'page', 'slow']) {
  const runs = [];
  for (let i = 0; i < 3; ++i) runs.push(await lead(kind));
  runs.sort((a, b) => a - b);
  console.log(`observer2 ${kind === 'slow' ? `a page ${slowdown}x slower` : kind}: the leader's script ${runs[1].toFixed(0)} ms (median of 3)`);
}
await browser.close();
server.stop();
await nats.stop();
