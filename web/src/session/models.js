// The models of the leader's STEP documents, which the leader stores for
// browsers (models/ beside this page), encrypted for the session. The sealed
// record that shares the document says the GLB's SHA-256; the GLB says the
// STEP file's, which must be the shared document's: both are checked before
// anything of the model is read.
import { openModel, sha256Hex } from './seals.js';

const kFile = /^[0-9a-f]{64}\.glb\.sealed$/;

// The JSON chunk of a GLB, or an Error.
export function glbJson(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 20 || view.getUint32(0, true) !== 0x46546c67 || view.getUint32(4, true) !== 2 ||
      view.getUint32(8, true) !== bytes.length || view.getUint32(16, true) !== 0x4e4f534a) {
    throw new Error('not a GLB');
  }
  const length = view.getUint32(12, true);
  return JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + length)));
}

// {document, entities, digest, glb}: the model of a pending record, checked.
export async function loadModel(key, record, base) {
  if (!kFile.test(record.file ?? '')) throw new Error('the leader names no model file of its own');
  const response = await fetch(new URL(`models/${record.file}`, base), { cache: 'no-store' });
  if (!response.ok) throw new Error(`the model is not there (${response.status})`);
  let glb;
  try {
    glb = await openModel(key, new Uint8Array(await response.arrayBuffer()));
  } catch {
    throw new Error('the model is not sealed for this session, or damaged');
  }
  if (await sha256Hex(glb) !== record.sha256) throw new Error("the model is not the one the leader shares");
  const gltf = glbJson(glb);
  if (gltf.asset?.extras?.sha256 !== record.digest) throw new Error('the model is of another file');
  const prefix = `${record.document}/`;
  const entities = [];
  for (const node of gltf.nodes ?? []) {
    const path = node.extras?.path;
    if (typeof path !== 'string' || !path.startsWith(prefix)) throw new Error('the model names an entity of another document');
    entities.push(path.slice(prefix.length));
  }
  return { document: record.document, entities, digest: record.digest, glb };
}
