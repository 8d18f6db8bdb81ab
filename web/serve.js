// Serves a folder of static files on loopback, for a local try of the page
// and for its tests: node web/serve.js FOLDER [PORT] (0: any free port).
// WebCrypto needs a secure context, which http has on loopback only: serve
// the site over HTTPS anywhere else.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.png': 'image/png',
};

// A server of ROOT's files on 127.0.0.1; resolves with it once it listens.
export function serveFolder(root, port = 0) {
  const base = resolve(root);
  const server = createServer(async (request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const file = normalize(join(base, path.endsWith('/') ? path + 'index.html' : path));
    if (file !== base && !file.startsWith(base + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': kTypes[extname(file)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((done) => server.listen(port, '127.0.0.1', () => done(server)));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [root, port = '8080'] = process.argv.slice(2);
  const server = await serveFolder(root, Number(port));
  const page = `http://127.0.0.1:${server.address().port}/`;
  console.log(`coreview-web at ${page} (Ctrl-C stops it)`);
  console.log(`a leader prints the link for it: coreview lead ... --websocket ws://127.0.0.1:PORT --web-page ${page}`);
}
