// Session frames as an invitee of the tests' own makes and reads them, with
// node's crypto: what an insider holding the invite, but not the leader's
// signing key, can say on the server. Only what the tests need: control
// records without windows.
import { createHmac, createPublicKey, diffieHellman, generateKeyPairSync, hkdfSync } from 'node:crypto';

const kFormat = 5;
const kControl = 2;
const kBatch = 3;
export const kAlive = 1;
const kHello = 2;
export const kRefuse = 4;

class Writer {
  constructor() { this.parts = []; }
  bytes(b) { this.parts.push(Buffer.from(b)); }
  u8(v) { this.bytes([v]); }
  unsigned(v, size) {
    const b = Buffer.alloc(size);
    if (size === 8) b.writeBigUInt64LE(BigInt(v)); else b.writeUIntLE(v, 0, size);
    this.bytes(b);
  }
  name(text) { const b = Buffer.from(text); this.unsigned(b.length, 2); this.bytes(b); }
  text(text) { const b = Buffer.from(text); this.unsigned(b.length, 4); this.bytes(b); }
  take() { return Buffer.concat(this.parts); }
}

class Reader {
  constructor(bytes) { this.b = Buffer.from(bytes); this.at = 0; }
  take(n) { const v = this.b.subarray(this.at, this.at + n); this.at += n; return v; }
  u8() { return this.take(1)[0]; }
  u16() { return this.take(2).readUInt16LE(); }
  u32() { return this.take(4).readUInt32LE(); }
  u64() { return this.take(8).readBigUInt64LE(); }
  name() { return this.take(this.u16()); }
  text() { return this.take(this.u32()); }
}

// {kind, session, sender, epoch, sequence, payload} of a frame's bytes.
function decodeFrame(bytes) {
  const r = new Reader(bytes);
  r.take(5);
  const kind = r.u8();
  const session = r.name().toString();
  const sender = r.name().toString();
  const epoch = r.u64();
  const sequence = r.u64();
  r.take(8);
  r.name();
  return { kind, session, sender, epoch, sequence, payload: r.text() };
}

// {type, client, name, key} of a control record.
function decodeControl(payload) {
  const r = new Reader(payload);
  const type = r.u8();
  r.name();
  const client = r.name().toString();
  const name = r.name().toString();
  r.take(8 + 8 + 1);
  r.text();
  return { type, client, name, key: r.name() };
}

function encodeControl({ type, client = '', name = '', text = '', key = Buffer.alloc(0) }) {
  const w = new Writer();
  w.u8(type);
  w.name('');
  w.name(client);
  w.name(name);
  w.unsigned(0, 8);
  w.unsigned(0, 8);
  w.u8(0);
  w.text(text);
  w.name(key);
  w.unsigned(0, 4);
  return w.take();
}

function encodeBody({ session, sender, epoch, sequence, payload }) {
  const w = new Writer();
  w.bytes('VELF');
  w.u8(kFormat);
  w.u8(kControl);
  w.name(session);
  w.name(sender);
  w.unsigned(epoch, 8);
  w.unsigned(sequence, 8);
  w.unsigned(0, 4);
  w.unsigned(1, 4);
  w.name('');
  w.text(payload);
  return w.take();
}

// The control records of a frame of the server's (a batch's among them),
// each {sender, epoch, sequence, type, client, name, key}.
export function records(bytes) {
  const frame = decodeFrame(bytes);
  const header = { sender: frame.sender, epoch: frame.epoch, sequence: frame.sequence };
  if (frame.kind === kControl) return [{ ...header, ...decodeControl(frame.payload) }];
  if (frame.kind !== kBatch) return [];
  const found = [];
  for (const r = new Reader(frame.payload); r.at < r.b.length;) {
    const kind = r.u8();
    r.name();
    const payload = r.text();
    if (kind === kControl) found.push({ ...header, ...decodeControl(payload) });
  }
  return found;
}

const info = (purpose, session, ...keys) => Buffer.concat([Buffer.from(`velcollab v2 ${purpose} ${session}`), ...keys]);
const hmac = (key, data) => createHmac('sha256', key).update(data).digest();
const rawPublic = (key) => Buffer.from(key.export({ format: 'jwk' }).x, 'base64url');

// An invitee of the session: the secret of its invite and an X25519 key of its own.
export function invitee(session, secret) {
  const { privateKey, publicKey } = generateKeyPairSync('x25519');
  const mine = rawPublic(publicKey);
  return {
    // A hello that the leader takes for an invitee's, sealed with the key
    // agreed with the leader of that agreement key (its signs of life say it).
    hello({ sender, epoch, sequence, client, name = '' }, leaderAgreement) {
      const record = { type: kHello, client, name, key: mine };
      const frame = { session, sender, epoch, sequence };
      const helloKey = Buffer.from(hkdfSync('sha256', secret, Buffer.alloc(0), info('hellos', session), 32));
      const tag = hmac(helloKey, encodeBody({ ...frame, payload: encodeControl(record) }));
      const body = encodeBody({ ...frame, payload: encodeControl({ ...record, text: tag }) });
      const theirs = createPublicKey({ key: { kty: 'OKP', crv: 'X25519', x: Buffer.from(leaderAgreement).toString('base64url') }, format: 'jwk' });
      const shared = diffieHellman({ privateKey, publicKey: theirs });
      const pair = Buffer.from(hkdfSync('sha256', shared, secret, info('pair', session, Buffer.from(leaderAgreement), mine), 32));
      return Buffer.concat([body, hmac(pair, body)]);
    },
    key: mine,
  };
}
