// The link a leader prints for browsers: PAGE#invite=INVITE&nats=WSURL, and
// optionally &name=NAME, &user=USER, &password=PASSWORD. The fragment never
// goes to the web server; it is a secret like the invite file, and the page
// removes it from the address bar (and so from the history) at once.
export function takeLink(location, history) {
  const fragment = new URLSearchParams(location.hash.slice(1));
  history.replaceState(null, '', location.pathname + location.search);
  return {
    invite: fragment.get('invite') ?? '',
    nats: fragment.get('nats') ?? '',
    name: fragment.get('name') ?? '',
    user: fragment.get('user') ?? '',
    password: fragment.get('password') ?? '',
  };
}

const kPrefix = 'velcollab-invite-2:';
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

// {session, secret}, or an Error whose message never repeats the invite.
export function parseInvite(text) {
  const invite = text.trim();
  if (invite === '') throw new Error('the invite is empty');
  if (!invite.startsWith(kPrefix)) {
    throw new Error(invite.startsWith('velcollab-invite-')
      ? 'the invite is of another version of coreview' : 'not an invite of coreview');
  }
  const rest = invite.slice(kPrefix.length);
  const colon = rest.indexOf(':');
  if (colon <= 0) throw new Error('the invite names no session');
  const secret = keyFromText(rest.slice(colon + 1));
  if (!secret) throw new Error("the invite's secret is damaged");
  return { session: rest.slice(0, colon), secret };
}
