// A review of STEP documents: the leader makes their models for browsers,
// the page checks and takes them, follows the leader as a native observer
// does, and shows the model with the selection cyan and the UI-active
// entity magenta, from the leader's camera.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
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
    return seen[0] > 1000 && seen[1] > 1000 && seen;
  }, 'the highlight in the 3D view');
  if (screenshot) await page.screenshot({ path: screenshot });
  return { state: await pageState(page), cyan, magenta, model, notes: await page.evaluate(() => window.coreviewPage.notes) };
}

test('the page follows a review of STEP documents through their models', { timeout: 120000 }, async () => {
  const script = stepScript();
  const options = { session: 'step', script, leader: ['--web-models', join(site, 'models')], observer: ['--leader-files'] };
  const native = await playReview(shared, { ...options, withPage: false });
  const seen = await playReview(shared, {
    ...options, withPage: true, atEnd: (page) => shown(page, process.env.COREVIEW_WEB_SCREENSHOT),
  });
  assert.deepEqual(seen.state.participants[0], native.participants[0]);
  assert.ok(seen.notes.some((n) => /took the model of gearbox/.test(n.line)), JSON.stringify(seen.notes));
  // The model drawn, its selection cyan and its UI-active part magenta.
  assert.ok(seen.model > 10000 && seen.cyan > 1000 && seen.magenta > 1000, JSON.stringify(seen));
  assert.ok(readdirSync(join(site, 'models')).some((f) => f.endsWith('.glb.sealed')));
});
