// The session's keys and seals in WebCrypto, as coreview makes them: the
// leader's frames signed (Ed25519) with the key that the invite names, the
// page's own sealed with HMAC-SHA256 under the key agreed with the leader
// (X25519, then HKDF salted with the secret over both public keys), its
// hellos tagged with a key derived (HKDF) from the session's secret. No key
// here can be exported: the agreement key's private half never leaves
// WebCrypto.
const kSignature = 64;
const text = new TextEncoder();

function info(purpose, session, ...keys) {
  const head = text.encode(`velcollab v2 ${purpose} ${session}`);
  const all = new Uint8Array(head.length + keys.reduce((n, k) => n + k.length, 0));
  all.set(head);
  let at = head.length;
  for (const key of keys) {
    all.set(key, at);
    at += key.length;
  }
  return all;
}

const kHmac = { name: 'HMAC', hash: 'SHA-256', length: 256 };

// A key of the session for a purpose, derived from its secret (HKDF, no salt).
async function purposeKey(secret, purpose, session, algorithm, uses) {
  const root = await crypto.subtle.importKey('raw', secret, 'HKDF', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'HKDF', hash: 'SHA-256', salt: new Uint8Array(0), info: info(purpose, session) },
    root, algorithm, false, uses);
}

// The key that checks the leader's frames: the invite's, raw Ed25519.
export function leaderKey(publicKey) {
  return crypto.subtle.importKey('raw', publicKey, { name: 'Ed25519' }, false, ['verify']);
}

// Whether the frame's last 64 bytes are the leader's signature of the bytes before them.
export async function signedByLeader(key, frame) {
  if (frame.length <= kSignature) return false;
  const at = frame.length - kSignature;
  return crypto.subtle.verify({ name: 'Ed25519' }, key, frame.subarray(at), frame.subarray(0, at));
}

// The key of the tags of hellos, which every invitee holds.
export function helloKey(secret, session) {
  return purposeKey(secret, 'hellos', session, kHmac, ['sign']);
}

// A hello's tag: the MAC of the frame that carries it, as it is untagged.
export async function helloTag(key, untagged) {
  return new Uint8Array(await crypto.subtle.sign('HMAC', key, untagged));
}

// The page's agreement key: {pair, publicKey (32 raw bytes)}.
export async function agreementKey() {
  const pair = await crypto.subtle.generateKey({ name: 'X25519' }, false, ['deriveKey']);
  const publicKey = new Uint8Array(await crypto.subtle.exportKey('raw', pair.publicKey));
  return { pair, publicKey };
}

// The key that seals the page's frames, agreed with the leader of that
// public key; rejects a key that gives no agreement (a low-order point).
export async function pairwiseKey(secret, session, mine, leaderPublic) {
  const theirs = await crypto.subtle.importKey('raw', leaderPublic, { name: 'X25519' }, false, []);
  const shared = await crypto.subtle.deriveKey(
    { name: 'X25519', public: theirs }, mine.pair.privateKey, { name: 'HKDF' }, false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'HKDF', hash: 'SHA-256', salt: secret, info: info('pair', session, leaderPublic, mine.publicKey) },
    shared, kHmac, false, ['sign']);
}

// The frame: its body and its seal.
export async function seal(key, body) {
  const mac = new Uint8Array(await crypto.subtle.sign('HMAC', key, body));
  const frame = new Uint8Array(body.length + mac.length);
  frame.set(body);
  frame.set(mac, body.length);
  return frame;
}

// The key that opens what the leader stores for browsers (its models).
export function modelKey(secret, session) {
  return purposeKey(secret, 'model', session, { name: 'AES-GCM', length: 256 }, ['decrypt']);
}

// Its bytes, or a rejection when the session's key did not seal them.
export async function openModel(key, sealed) {
  const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: sealed.subarray(0, 12) }, key,
    sealed.subarray(12));
  return new Uint8Array(plain);
}

export async function sha256Hex(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}
