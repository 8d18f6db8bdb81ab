// coreview-web: an observer of a co-review in a web page. The link gives the
// invite and the server; the page takes part as an observer, follows the
// leader's shared windows, their trees and 3D views, and says who takes part.
import CoreviewObserver from './coreview-observer.js';
import { parseInvite, takeLink } from './session/link.js';
import { PageSession } from './session/session.js';
import { EntityTree } from './ui/tree.js';
import { ModelView } from './ui/view3d.js';
import { appendActivity, connectionText, limitsText, showNotices, showParticipants } from './ui/panels.js';

const $ = (id) => document.getElementById(id);

// coreview's timeout by default and at least, as --timeout takes it.
const kTimeout = 3000;
const kShortestTimeout = 1000;

// The leader's timeout from the link, in ms, or an Error.
function linkTimeout(wasm, text) {
  if (!text) return kTimeout;
  const timeout = wasm.durationMs(text);
  if (timeout < 0) throw new Error(`the link's timeout is not a duration: ${text}`);
  if (timeout < kShortestTimeout) throw new Error("the link's timeout is at least 1 s");
  return timeout;
}

class Page {
  constructor() {
    this.tree = new EntityTree($('tree'));
    this.shownWindow = null; // a tab the person chose; null: the leader's current one
    this.painting = false;
    this.views = new ModelView($('view3d'), () => this.session.setFollowing(false));
    this.camera = null; // the leader's camera shown last, while following
    $('own-view').addEventListener('click', () => this.session.setFollowing(false));
    $('follow-view').addEventListener('click', () => {
      this.camera = null;
      this.session.setFollowing(true);
    });
    this.notes = [];
  }

  fail(line) {
    $('connection').textContent = line;
    $('connection').className = 'connection over';
  }

  // Paints once per animation frame at most: a hidden tab paints when shown
  // again, while its observer goes on following.
  changed() {
    if (this.painting) return;
    this.painting = true;
    requestAnimationFrame(() => {
      this.painting = false;
      this.paint();
    });
  }

  paint() {
    const view = this.session.view();
    const state = view.state;
    const presence = view.presence;
    $('who').textContent = `${presence.self || 'an observer'} in session ${presence.session}, led by ${presence.leader}`;
    const connection = connectionText(view.session, this.session.server);
    $('connection').textContent = connection.text;
    $('connection').className = `connection ${connection.kind}`;
    const limits = limitsText(view);
    $('limits').hidden = !limits;
    $('limits').textContent = limits;
    showParticipants($('participants'), presence);
    showNotices($('notices'), $('banner'), state.notices);
    this.paintWindows(view);
  }

  paintWindows(view) {
    const state = view.state;
    const windows = state.windows.filter((w) => w.id >= 0);
    if (!windows.some((w) => w.name === this.shownWindow)) this.shownWindow = null;
    const shown = windows.find((w) => w.name === (this.shownWindow ?? state.currentWindow)) ?? windows[0];
    $('no-window').hidden = !!shown;
    $('window').hidden = !shown;
    $('tabs').replaceChildren(...windows.map((w) => {
      const tab = document.createElement('button');
      tab.type = 'button';
      tab.textContent = w.name;
      tab.classList.toggle('shown', w === shown);
      tab.classList.toggle('current', w.name === state.currentWindow);
      tab.title = w.name === state.currentWindow ? "the leader's current window" : 'a shared window';
      tab.addEventListener('click', () => {
        this.shownWindow = w.name === state.currentWindow ? null : w.name;
        this.changed();
      });
      return tab;
    }));
    if (!shown) return;
    const definition = view.documents[shown.document];
    this.tree.show(shown.document, definition ? definition.entities : []);
    // The selection and the UI-active entity are the current window's.
    const current = shown.name === state.currentWindow;
    this.tree.highlight(current ? state.selection : [], current ? state.uiActive : '');
    const drawn = this.views.has(shown.document);
    $('view3d').hidden = !drawn;
    if (!drawn) return;
    this.views.show(shown.document);
    this.views.highlight(current ? state.selection : [], current ? state.uiActive : '');
    const following = state.view.following;
    $('own-view').hidden = !following;
    $('follow-view').hidden = following;
    const camera = state.view.cameras.find((c) => c.window === shown.name)?.camera ?? null;
    if (following && camera !== this.camera) this.views.follow(camera);
    this.camera = following ? camera : null;
  }
}

async function main() {
  const page = new Page();
  const link = takeLink(location, history);
  window.coreviewPage = page;
  if (!window.isSecureContext || !crypto.subtle) {
    page.fail('this page needs a secure context (https, or http on loopback) for its keys');
    return;
  }
  let invite;
  try {
    invite = parseInvite(link.invite);
    if (!link.nats) throw new Error('the link names no server (nats=wss://...)');
  } catch (error) {
    page.fail(`cannot take part: ${error.message}`);
    return;
  }
  const wasm = await CoreviewObserver();
  wasm.prepare();
  let timeout;
  try {
    timeout = linkTimeout(wasm, link.timeout);
  } catch (error) {
    page.fail(`cannot take part: ${error.message}`);
    return;
  }
  page.session = new PageSession(wasm, invite, link, timeout, {
    changed: () => page.changed(),
    note: (kind, line) => {
      page.notes.push({ kind, line });
      appendActivity($('activity'), [`coreview: ${line}`]);
    },
    activity: (lines) => appendActivity($('activity'), lines),
    model: (document, glb) => {
      page.lastGlb = glb;
      return page.views.add(document, glb);
    },
  });
  try {
    await page.session.start();
  } catch (error) {
    page.fail(`no NATS server reachable at ${page.session.server}: ${error.message ?? error}`);
    return;
  }
  page.changed();
}

main();
