// A review of STEP documents: the leader makes their models for browsers,
// the page checks and takes them, follows the leader as a native observer
// does, and shows the model with the selection cyan and the UI-active
// entity magenta, from the leader's camera.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { build, fixture, pageState, playReview, site, waitFor } from './support.js';

const shared = fixture();

const models = join(build, 'models');

// The samples' co-review up to its join, and a last view of the gearbox.
function stepScript() {
  const lines = readFileSync(join(models, 'co-review.review'), 'utf8').split('\n');
  const review = lines.slice(0, lines.findIndex((line) => line.trim() === 'join'));
  review.push('leader select gearbox/Gearbox/Output_stage/Shaft_line/Gear gearbox/Gearbox/Input_stage/Carter_ø60',
    'leader edit gearbox/Gearbox/Input_stage/Shaft_line/Shaft',
    'leader view gearbox 200 -160 150 35 0 35 0 0 1 orthographic 150');
  const file = join(models, 'web-co-review.review');
  writeFileSync(file, review.join('\n'));
  return file;
}

// Pixels of the 3D view: [cyan, magenta, neither background nor those].
function pixels(page) {
  return page.evaluate(() => {
    const gl = document.querySelector('#view3d canvas');
    const flat = Object.assign(document.createElement('canvas'), { width: gl.width, height: gl.height });
    const context = flat.getContext('2d');
    context.drawImage(gl, 0, 0);
    const data = context.getImageData(0, 0, flat.width, flat.height).data;
    let cyan = 0;
    let magenta = 0;
    let model = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      if (r < 90 && g > 110 && b > 140) ++cyan;
      else if (r > 130 && g < 90 && b > 130) ++magenta;
      else if (Math.abs(r - 0xdf) + Math.abs(g - 0xe4) + Math.abs(b - 0xea) > 30) ++model;
    }
    return [cyan, magenta, model];
  });
}

// Once the page's session is over: what its 3D view shows, and its state.
async function shown(page, screenshot) {
  await page.setViewport({ width: 1200, height: 800 });
  await page.waitForFunction(() => window.coreviewPage.views.frames > 0);
  const [cyan, magenta, model] = await waitFor(async () => {
    const seen = await pixels(page);
    return seen[0] > 1000 && seen[1] > 1000 && seen[2] > 10000 && seen;
  }, 'the model and its highlight in the 3D view');
  if (screenshot) await page.screenshot({ path: screenshot });
  const state = await pageState(page);
  // One action to look on one's own, one to follow the leader's view again.
  const eye = () => page.evaluate(() => window.coreviewPage.views.camera.position.toArray().map(Math.round));
  const following = async () => (await pageState(page)).participants[0].view.following;
  await page.click('#own-view');
  await waitFor(async () => !(await following()), 'looking on its own');
  await page.mouse.move(700, 400);
  await page.mouse.down();
  await page.mouse.move(760, 430, { steps: 5 });
  await page.mouse.up();
  const turned = await eye();
  await page.click('#follow-view');
  await waitFor(async () => (await following()) && (await eye()).join() === '200,-160,150', "the leader's view again");
  return { state, turned, cyan, magenta, model, notes: await page.evaluate(() => window.coreviewPage.notes) };
}

// A build without OpenCASCADE reads no STEP, and writes no sample.
const noStep = !existsSync(join(models, 'gearbox.step')) && 'STEP support is not built';

test('the page follows a review of STEP documents through their models', { timeout: 120000, skip: noStep }, async () => {
  const script = stepScript();
  const sealedModels = () => readdirSync(join(site, 'models')).filter((f) => f.endsWith('.glb.sealed'));
  const before = sealedModels();
  const options = { session: 'step', script, leader: ['--web-models', join(site, 'models')], observer: ['--leader-files'] };
  const native = await playReview(shared, { ...options, withPage: false });
  const seen = await playReview(shared, {
    ...options, withPage: true, atEnd: (page) => shown(page, process.env.COREVIEW_WEB_SCREENSHOT),
  });
  assert.deepEqual(seen.state.participants[0], native.participants[0]);
  assert.ok(seen.notes.some((n) => /took the model of gearbox/.test(n.line)), JSON.stringify(seen.notes));
  assert.notDeepEqual(seen.turned, [200, -160, 150]);
  // The model drawn, its selection cyan and its UI-active part magenta.
  assert.ok(seen.model > 10000 && seen.cyan > 1000 && seen.magenta > 1000, JSON.stringify(seen));
  // Each leader's models go with its session.
  assert.deepEqual(sealedModels(), before);
});

test("a model that is not the leader's is refused before anything of it is read", { timeout: 60000 }, async () => {
  const page = await shared.browser.newPage();
  await page.goto(shared.site.url);
  const refusals = await page.evaluate(async () => {
    const { loadModel } = await import('./session/models.js');
    const seals = await import('./session/seals.js');
    const secret = crypto.getRandomValues(new Uint8Array(32));
    const key = await seals.modelKey(secret, 's');
    const other = await seals.modelKey(crypto.getRandomValues(new Uint8Array(32)), 's');
    // A model of the session sealed here as the leader seals it: AES-GCM under the model key.
    const gltf = new TextEncoder().encode(JSON.stringify({ asset: { version: '2.0', extras: { sha256: 'f'.repeat(64) } },
      nodes: [{ extras: { path: 'doc/Part' } }] }).padEnd(64, ' '));
    const glb = new Uint8Array(20 + gltf.length);
    const view = new DataView(glb.buffer);
    view.setUint32(0, 0x46546c67, true);
    view.setUint32(4, 2, true);
    view.setUint32(8, glb.length, true);
    view.setUint32(12, gltf.length, true);
    view.setUint32(16, 0x4e4f534a, true);
    glb.set(gltf, 20);
    const sealed = async (rawSecret) => {
      const root = await crypto.subtle.importKey('raw', rawSecret, 'HKDF', false, ['deriveKey']);
      const aes = await crypto.subtle.deriveKey({ name: 'HKDF', hash: 'SHA-256', salt: new Uint8Array(0),
        info: new TextEncoder().encode('velcollab v2 model s') }, root, { name: 'AES-GCM', length: 256 }, false, ['encrypt']);
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const body = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, aes, glb));
      const all = new Uint8Array(12 + body.length);
      all.set(iv);
      all.set(body, 12);
      return all;
    };
    const bytes = await sealed(secret);
    const sha256 = await seals.sha256Hex(glb);
    const name = `${await seals.sha256Hex(bytes)}.glb.sealed`;
    // Served from this page's models/ as the leader stores them.
    const served = new Map([[name, bytes]]);
    window.fetch = async (url) => {
      const file = String(url).split('/').pop();
      return served.has(file) ? new Response(served.get(file)) : new Response(null, { status: 404 });
    };
    const record = { document: 'doc', file: name, sha256, digest: 'f'.repeat(64) };
    const outcome = async (r, k = key) => loadModel(k, r, location.href).then((m) => `taken ${m.entities}`, (e) => e.message);
    const damaged = Uint8Array.from(bytes);
    damaged[30] ^= 1;
    served.set(`${'0'.repeat(64)}.glb.sealed`, damaged);
    const result = {
      good: await outcome(record),
      otherSession: await outcome(record, other),
      damaged: await outcome({ ...record, file: `${'0'.repeat(64)}.glb.sealed` }),
      otherModel: await outcome({ ...record, sha256: 'e'.repeat(64) }),
      otherFile: await outcome({ ...record, digest: 'e'.repeat(64) }),
      notItsName: await outcome({ ...record, file: '../index.html' }),
    };
    return result;
  });
  await page.close();
  assert.deepEqual(refusals, {
    good: 'taken Part',
    otherSession: 'the model is not sealed for this session, or damaged',
    damaged: 'the model is not sealed for this session, or damaged',
    otherModel: 'the model is not the one the leader shares',
    otherFile: 'the model is of another file',
    notItsName: 'the leader names no model file of its own',
  });
});
