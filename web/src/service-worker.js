// Keeps the site's files so the page works offline once it has been loaded: each request is
// answered from the network when it can be (and the copy renewed), else from the copy.
const kCache = 'zelk-site';

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(['./', 'index.html', 'main.js', 'style.css', 'worker.js', 'zelk-web.js', 'zelk-web.wasm', 'spessasynth_processor.min.js', 'soundfont.sf2'])));
  self.skipWaiting();
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(
    fetch(event.request)
      .then((response) => {
        if (response.ok) {
          const copy = response.clone();
          caches.open(kCache).then((cache) => cache.put(event.request, copy));
        }
        return response;
      })
      .catch(() => caches.match(event.request, { ignoreSearch: true }).then((hit) => hit || Response.error())),
  );
});
