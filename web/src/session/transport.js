// The page's connection to the session's NATS server through its WebSocket
// listener (the npm client nats.ws): it reads the leader's subject and
// publishes on the observers'. It reconnects for as long as the page lives.
import { connect, Events } from '../vendor/nats.js';

export function leaderSubject(session) {
  return `velcollab.v1.${session}.leader`;
}
export function observerSubject(session) {
  return `velcollab.v1.${session}.observer`;
}

// The server's URL without any user information, as coreview shows one.
export function printableUrl(url) {
  try {
    const parsed = new URL(url);
    parsed.username = '';
    parsed.password = '';
    return parsed.toString().replace(/\/$/, '');
  } catch {
    return url;
  }
}

// handlers: data(bytes) for each frame of the leader, down(), up(url).
export async function openTransport(url, session, credentials, handlers) {
  const options = { servers: url, reconnect: true, maxReconnectAttempts: -1, reconnectTimeWait: 500 };
  if (credentials.user) {
    options.user = credentials.user;
    options.pass = credentials.password;
  }
  const connection = await connect(options);
  const subscription = connection.subscribe(leaderSubject(session));
  (async () => {
    for await (const message of subscription) handlers.data(message.data);
  })();
  (async () => {
    for await (const status of connection.status()) {
      if (status.type === Events.Disconnect) handlers.down();
      if (status.type === Events.Reconnect) handlers.up(printableUrl(url));
    }
  })();
  const subject = observerSubject(session);
  return {
    publish: (bytes) => connection.publish(subject, bytes),
    flush: () => connection.flush(),
    close: () => connection.close(),
  };
}
