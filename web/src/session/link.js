// The link a leader prints for browsers: PAGE#invite=INVITE&nats=WSURL, and
// optionally &timeout=DURATION (the leader's --timeout), &name=NAME,
// &user=USER, &password=PASSWORD. The fragment never goes to the web server;
// it is a secret like the invite file, and the page removes it from the
// address bar (and so from the history) at once.
export function takeLink(location, history) {
  const fragment = new URLSearchParams(location.hash.slice(1));
  history.replaceState(null, '', location.pathname + location.search);
  return {
    invite: fragment.get('invite') ?? '',
    nats: fragment.get('nats') ?? '',
    timeout: fragment.get('timeout') ?? '',
    name: fragment.get('name') ?? '',
    user: fragment.get('user') ?? '',
    password: fragment.get('password') ?? '',
  };
}

const kPrefix = 'velcollab-invite-3:';
const kEarlierPrefix = 'velcollab-invite-2:';
const kKeyText = /^[A-Za-z0-9_-]{43}$/;

// Unpadded base64url of 32 bytes, read as strictly as coreview reads it.
export function keyFromText(text) {
  if (!kKeyText.test(text)) return null;
  const binary = atob(text.replaceAll('-', '+').replaceAll('_', '/') + '=');
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  // The last character carries two bits of padding, which are zero.
  return keyText(bytes) === text ? bytes : null;
}

export function keyText(bytes) {
  return btoa(String.fromCharCode(...bytes)).replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');
}

// {session, secret, leaderKey}: velcollab-invite-3:SESSION:SECRET:LEADERKEY,
// read as coreview reads it; else an Error whose message never repeats the
// invite.
export function parseInvite(text) {
  const invite = text.trim();
  if (invite === '') throw new Error('the invite is empty');
  if (!invite.startsWith(kPrefix)) {
    if (invite.startsWith(kEarlierPrefix)) {
      throw new Error("the link holds an invite of an earlier coreview, which names no leader's key: " +
        'ask the leader for a new link');
    }
    throw new Error(invite.startsWith('velcollab-invite-')
      ? 'the invite is of another version of coreview' : 'not an invite of coreview');
  }
  const [session, secretText, leaderText, ...more] = invite.slice(kPrefix.length).split(':');
  if (!session || secretText === undefined) throw new Error('the invite names no session');
  if (leaderText === undefined) throw new Error("the invite names no leader's key");
  const secret = keyFromText(secretText);
  if (!secret) throw new Error("the invite's secret is damaged");
  const leaderKey = more.length === 0 && keyFromText(leaderText);
  if (!leaderKey) throw new Error("the invite's leader key is damaged");
  return { session, secret, leaderKey };
}
