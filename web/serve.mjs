// Serves the built site on 127.0.0.1: node serve.mjs SITE_DIR [PORT]
// Static files only, with the MIME types the page needs (application/wasm for the module).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.gif': 'image/gif',
  '.sf2': 'application/octet-stream',
  '.md': 'text/plain; charset=utf-8',
  '.zl': 'text/plain; charset=utf-8',
};

// Starts serving root on 127.0.0.1:port (0: any free port); resolves to the server once it listens.
export function serveSite(siteDir, port) {
  const root = path.resolve(siteDir);
  const server = http.createServer((request, response) => {
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      response.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
      response.end(request.method === 'HEAD' ? undefined : data);
    });
    });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const server = await serveSite(process.argv[2] || '.', Number(process.argv[3] || 8080));
  console.log(`serving ${path.resolve(process.argv[2] || '.')} on http://127.0.0.1:${server.address().port}/`);
}
