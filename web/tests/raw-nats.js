// A small NATS client of the tests' own over TCP, as an attacker on the
// server would be one: it reads a subject and publishes any bytes anywhere.
import { connect } from 'node:net';

export async function rawNats(url) {
  const { hostname, port } = new URL(url);
  const socket = connect(Number(port), hostname);
  let buffer = Buffer.alloc(0);
  const messages = [];
  let pong = null;
  let subscriptions = 0;
  socket.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (;;) {
      const end = buffer.indexOf('\r\n');
      if (end < 0) return;
      const line = buffer.subarray(0, end).toString();
      if (line.startsWith('MSG ')) {
        const size = Number(line.split(' ').at(-1));
        if (buffer.length < end + 2 + size + 2) return;
        messages.push(Uint8Array.from(buffer.subarray(end + 2, end + 2 + size)));
        buffer = buffer.subarray(end + 2 + size + 2);
        continue;
      }
      if (line === 'PING') socket.write('PONG\r\n');
      if (line === 'PONG' && pong) pong();
      buffer = buffer.subarray(end + 2);
    }
  });
  await new Promise((done) => socket.once('connect', done));
  socket.write('CONNECT {"verbose":false,"pedantic":false}\r\n');
  return {
    messages,
    subscribe: (subject) => socket.write(`SUB ${subject} ${++subscriptions}\r\n`),
    publish: (subject, bytes) => {
      socket.write(`PUB ${subject} ${bytes.length}\r\n`);
      socket.write(bytes);
      socket.write('\r\n');
    },
    // Resolves once the server has had everything sent before.
    flush: () => new Promise((done) => { pong = done; socket.write('PING\r\n'); }),
    close: () => socket.destroy(),
  };
}
