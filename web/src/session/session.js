// The page's observer: the frame and the module in WebAssembly follow the
// leader through the frames this side carries. Every frame of the leader (a
// batch of them, or a part of one) has its signature checked with the
// invite's key before the observer reads anything of it, and the frames are
// handed over one at a time, in the order they came; what the observer sends
// is sealed with the key agreed with the leader and goes out in the order it
// was made, its hellos tagged as only an invitee can. Signs of life answer
// the leader's own, so that a tab in the background, whose timers are
// slowed, stays in step.
import { loadModel } from './models.js';
import {
  agreementKey, helloKey, helloTag, leaderKey, modelKey, pairwiseKey, seal, signedByLeader,
} from './seals.js';
import { openTransport, printableUrl } from './transport.js';

export class PageSession {
  // wasm: the observer's module; invite: what parseInvite gave; link: what
  // takeLink gave; timeout: the leader's, in ms; listener: what the page
  // shows: changed() after each frame, note(kind, line), activity(lines),
  // and model(document, glb), awaited, for each model taken.
  constructor(wasm, invite, link, timeout, listener) {
    this.wasm = wasm;
    this.invite = invite;
    this.link = link;
    this.timeout = timeout;
    this.listener = listener;
    this.incoming = Promise.resolve();
    this.outgoing = Promise.resolve();
    this.pairKey = null;
    this.server = printableUrl(link.nats);
    this.frames = 0;
  }

  async start() {
    const { session, secret } = this.invite;
    this.leaderKey = await leaderKey(this.invite.leaderKey);
    this.helloKey = await helloKey(secret, session);
    this.modelKey = await modelKey(secret, session);
    this.agreement = await agreementKey();
    this.observer = new this.wasm.Observer(session, this.agreement.publicKey, this.link.name, this.timeout, {
      send: (body) => this.send(body),
      agree: (leaderPublic) => this.agree(leaderPublic),
      tagHello: (untagged, ticket) => this.tagHello(untagged, ticket),
      note: (kind, line) => this.listener.note(kind, line),
      activity: (lines) => this.listener.activity(lines),
    });
    this.transport = await openTransport(this.link.nats, session, this.link, {
      data: (bytes) => this.receive(bytes),
      down: () => this.serial(() => this.observer.disconnected()),
      up: (url) => this.serial(() => this.observer.reconnected(url)),
    });
    this.observer.reconnected(this.server);
    // Retries and the leader's silences; frames drive the rest.
    this.ticker = setInterval(() => this.serial(() => this.observer.tick()), 200);
    addEventListener('pagehide', () => this.leave());
  }

  // Runs fn on the observer after everything handed to it before.
  serial(fn) {
    this.incoming = this.incoming.then(fn).catch((error) => this.listener.note('fault', String(error)))
      .then(() => this.listener.changed());
    return this.incoming;
  }

  receive(bytes) {
    this.received = performance.now();
    // Checked at once, taken in order: one signature for a whole batch.
    const checked = signedByLeader(this.leaderKey, bytes).catch(() => false);
    this.serial(async () => {
      const signed = await checked;
      ++this.frames;
      this.observer.receive(bytes, signed);
      // Nothing more is read until the models are in (or given up); a batch
      // may share more than one document.
      for (;;) {
        const pending = JSON.parse(this.observer.pendingModels());
        if (pending.length === 0) return;
        for (const record of pending) await this.takeModel(record);
        this.observer.resume();
      }
    });
  }

  async takeModel(record) {
    try {
      const started = performance.now();
      this.modelStartedAt ??= started;
      const model = await loadModel(this.modelKey, record, location.href);
      this.observer.defineDocument(model.document, model.entities, model.digest);
      await this.listener.model(model.document, model.glb);
      this.listener.note('event', `took the model of ${model.document} (${model.glb.length} bytes, ` +
        `${Math.round(performance.now() - started)} ms)`);
    } catch (error) {
      this.listener.note('fault', `the model of '${record.document}' is refused: ${error.message}`);
    }
  }

  agree(leaderPublic) {
    const key = pairwiseKey(this.invite.secret, this.invite.session, this.agreement, leaderPublic);
    this.serial(async () => {
      try {
        this.pairKey = await key;
        this.observer.agreed(true);
      } catch {
        this.observer.agreed(false);
      }
    });
  }

  tagHello(untagged, ticket) {
    const tag = helloTag(this.helloKey, untagged);
    this.serial(async () => this.observer.helloTagged(ticket, await tag));
  }

  send(body) {
    const key = this.pairKey;
    this.outgoing = this.outgoing.then(async () => this.transport.publish(await seal(key, body)))
      .catch((error) => this.listener.note('fault', `a frame was not sent: ${error}`));
  }

  state() {
    return JSON.parse(this.observer.state());
  }

  view() {
    return JSON.parse(this.observer.view());
  }

  setFollowing(following) {
    this.observer.setFollowing(following);
    this.listener.changed();
  }

  leave() {
    if (!this.observer || this.observer.closed()) return;
    this.observer.leave();
    clearInterval(this.ticker);
    this.outgoing.then(() => this.transport.flush());
  }
}
