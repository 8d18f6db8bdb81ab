// What the page tells around the windows: who takes part and who leads, the
// connection, the notices, what the observer may not do, and what its frame did.
const kHeaderWords = {
  FileOpen: 'open documents', FileClose: 'close windows', FileSave: 'save',
  EditObject: 'edit an entity', ActivateObject: 'start the activate command',
};

export function connectionText(session, server) {
  if (session.closed) return { text: `the session is over: ${session.ending}`, kind: 'over' };
  if (!session.connected) return { text: `reconnecting to ${server}`, kind: 'reconnecting' };
  if (!session.welcomed) return { text: `connected to ${server}: awaiting the leader's welcome`, kind: 'connected' };
  if (session.leaderSilent) return { text: `connected to ${server}: the leader is silent`, kind: 'silent' };
  if (session.catchingUp) return { text: `connected to ${server}: catching up`, kind: 'connected' };
  return { text: `connected to ${server}, in step`, kind: 'connected' };
}

// The observer's limits, in plain words, from the commands its role greys.
export function limitsText(view) {
  const refused = view.commands.filter((c) => !c.available).map((c) => kHeaderWords[c.name] ?? c.name);
  if (!view.state.modesInForce.includes(256) || refused.length === 0) return '';
  return `You follow the leader: while the co-review runs you cannot ${refused.join(', ')} here. ` +
    'You see what the leader shares, and may turn the 3D view on your own.';
}

function item(text) {
  const li = document.createElement('li');
  li.textContent = text;
  return li;
}

export function showParticipants(list, presence) {
  list.replaceChildren(...presence.participants.map((p) => {
    const you = p.name === presence.self ? ' (you, in this page)' : '';
    const step = p.catchingUp ? ', catching up' : '';
    return item(`${p.name}: ${p.role}${you}, ${p.connection}${step}`);
  }));
}

export function showNotices(list, banner, notices) {
  list.replaceChildren(...notices.map((n) => item(`${n.title}: ${n.message}`)));
  const last = notices.at(-1);
  banner.hidden = !last;
  if (last) banner.textContent = `${last.title}: ${last.message}`;
}

export function appendActivity(list, lines) {
  for (const line of lines) list.append(item(line));
  while (list.children.length > 500) list.firstChild.remove();
  list.scrollTop = list.scrollHeight;
}
