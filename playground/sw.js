// The playground's service worker: the site's files are kept in a cache as
// they load, so the page opens and works without a network once loaded.
// The network comes first, so a rebuilt site is seen at once when served.
const CACHE = 'libregexp-playground-1';
const FILES = ['./', 'index.html', 'style.css', 'app.js', 'dump.js', 'dot.js', 'worker.js',
  'graph-worker.js', 'regexp.mjs', 'regexp.wasm', 'viz.js'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    fetch(request)
      .then((response) => {
        if (response.ok) {
          const copy = response.clone();
          caches.open(CACHE).then((cache) => cache.put(request, copy));
        }
        return response;
      })
      .catch(() => caches.match(request, { ignoreSearch: true }).then((hit) => hit || Response.error())),
  );
});
