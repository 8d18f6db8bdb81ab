// The page as an observer of a co-review that coreview leads through a real
// nats-server: the leader's expect lines hold for it as for a native
// observer, and its JSON state equals that observer's field by field.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fixture, folder, pageState, playReview, root } from './support.js';

const shared = fixture();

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
      const native = await playReview(shared, { session: name, script: file, withPage: false });
      const browserState = await playReview(shared, { session: name, script: file, withPage: true, atEnd: pageState });
      const [mine] = browserState.participants;
      assert.equal(mine.name, 'observer2');
      assert.equal(browserState.presence.self, 'observer2');
      assert.deepEqual(mine, native.participants[0]);
    });
  }
});
