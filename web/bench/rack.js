// rack.step (10,000 parts) in the page: its first picture and a leader's
// click's highlight, against three.js drawing the same model as its loader
// gives it (a mesh and a draw call per part, the highlight a material's
// colour); and what the page takes to check the leader's signature of a
// frame. Prints the medians of a few rounds; bench/README.md keeps them.
//   node web/bench/rack.js [ROUNDS]   (COREVIEW_WEB_SCREENSHOT=FILE: a picture of the page)
import { join } from 'node:path';
import { build, coreview, folder, openPage, pageLink, readInvite, site, start, startBrowser,
  startNats, startSite, waitFor } from '../tests/support.js';

const rounds = Number(process.argv[2] ?? 3);
const cells = Array.from({ length: rounds }, (_, i) => `rack/Rack/Tray.${10 + i}/Cell.${3 + i}`);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const [nats, server, browser] = await Promise.all([startNats(), startSite(), startBrowser()]);
const dir = folder();
const invite = join(dir, 's.invite');
// At its prompt: a click comes once the page has drawn the one before.
const leader = start(coreview, ['lead', '--session', 'rack', '--nats', nats.url, '--invite', invite,
  '--observers', '1', '--document', join(build, 'models/rack.step'), '--web-models', join(site, 'models')],
{ cwd: dir });
const type = (line) => leader.child.stdin.write(`${line}\n`);
const { page } = await openPage(browser, pageLink(server.url, await readInvite(invite), nats.ws, 'observer1'));
await page.setViewport({ width: 1200, height: 800 });
// The page's own clock times the frame's arrival to the picture that shows it.
const clicks = [];
page.on('console', () => {});
await page.exposeFunction('benchClick', (ms) => clicks.push(ms));
await page.evaluate(() => {
  const views = window.coreviewPage.views;
  const highlight = views.highlight.bind(views);
  views.highlight = (selection, active) => {
    const before = views.frames;
    highlight(selection, active);
    if (views.drawing && selection.length > 0) {
      const from = window.coreviewPage.session.received;
      const wait = () => (views.frames > before ? window.benchClick(views.drawnAt - from) : requestAnimationFrame(wait));
      requestAnimationFrame(wait);
    }
  };
});
type('start');
type('leader open rack');
await waitFor(() => page.evaluate(() => window.coreviewPage.views.firstPictureAt), 'the first picture', 600000);
for (const cell of cells) {
  const before = clicks.length;
  type(`leader select ${cell}`);
  await waitFor(() => clicks.length > before, 'the click', 600000);
}
// COREVIEW_WEB_SCREENSHOT=FILE keeps the page as the last click left it.
if (process.env.COREVIEW_WEB_SCREENSHOT) await page.screenshot({ path: process.env.COREVIEW_WEB_SCREENSHOT });
const first = await page.evaluate(() => {
  const { session, views } = window.coreviewPage;
  return views.firstPictureAt - session.modelStartedAt;
});
// The baseline: the same GLB drawn as the loader gives it.
const baseline = await page.evaluate(async (runs) => {
  const THREE = await import('three');
  const { GLTFLoader } = await import('three/addons/loaders/GLTFLoader.js');
  const views = window.coreviewPage.views;
  const glb = window.coreviewPage.lastGlb;
  const started = performance.now();
  const gltf = await new GLTFLoader().parseAsync(glb.buffer.slice(glb.byteOffset, glb.byteOffset + glb.byteLength), '');
  const scene = new THREE.Scene();
  scene.add(gltf.scene);
  scene.add(new THREE.HemisphereLight(0xffffff, 0x808890, 2.2));
  views.renderer.render(scene, views.camera);
  views.renderer.getContext().finish();
  const firstPicture = performance.now() - started;
  const meshes = [];
  gltf.scene.traverse((o) => { if (o.isMesh) { o.material = o.material.clone(); meshes.push(o); } });
  const highlights = [];
  for (let i = 0; i < runs; ++i) {
    const at = performance.now();
    meshes[100 + i].material.color.set('#00e5ff');
    views.renderer.render(scene, views.camera);
    views.renderer.getContext().finish();
    highlights.push(performance.now() - at);
  }
  return { firstPicture, highlights, meshes: meshes.length };
}, rounds);
// What checking the leader's signature costs the page, for a frame of 264 bytes.
const verify = await page.evaluate(async () => {
  const { leaderKey, signedByLeader } = await import('./session/seals.js');
  const pair = await crypto.subtle.generateKey({ name: 'Ed25519' }, true, ['sign', 'verify']);
  const frame = crypto.getRandomValues(new Uint8Array(264));
  frame.set(new Uint8Array(await crypto.subtle.sign({ name: 'Ed25519' }, pair.privateKey, frame.subarray(0, 200))), 200);
  const key = await leaderKey(new Uint8Array(await crypto.subtle.exportKey('raw', pair.publicKey)));
  const count = 2000;
  const started = performance.now();
  for (let i = 0; i < count; ++i) if (!(await signedByLeader(key, frame))) throw new Error('not signed');
  return ((performance.now() - started) / count) * 1000;
});
type('quit');
await leader.exited;
console.log(`page (instanced meshes): first picture, from the model's fetch: ${first.toFixed(0)} ms`);
console.log(`page: a click's highlight, frame in to picture drawn: median ${median(clicks).toFixed(1)} ms of ${clicks.map((c) => c.toFixed(1)).join(', ')}`);
console.log(`page: the leader's signature of a frame of 264 bytes checked in ${verify.toFixed(1)} µs`);
console.log(`baseline (a mesh per part, ${baseline.meshes} meshes): first picture ${baseline.firstPicture.toFixed(0)} ms; highlight drawn: median ${median(baseline.highlights).toFixed(1)} ms`);
await browser.close();
server.stop();
await nats.stop();
