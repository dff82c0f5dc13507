// The page's service worker: after the first visit the page works without a
// network. What the page loads at first is stored when the worker is
// installed; everything else of the page's origin (the README, the player,
// the synthesizer and its SoundFont on the first press of play) is stored
// when first fetched. Online, the network is asked first so that a new build
// is seen at once; the stored copy serves when it cannot answer.
"use strict";
const CACHE = "sqrp-page";
const FIRST_LOAD = ["./", "style.css", "i18n.js", "fflate.js", "input.js", "listen.js", "rows.js", "app.js", "worker.js",
  "default_table.js", "warm_up_song.js", "sqrp.js", "sqrp.wasm", "manifest.webmanifest", "icon.svg"];

self.addEventListener("install", (e) => {
  // The page has just loaded these: the browser's HTTP cache holds them, and
  // "force-cache" takes them from there rather than a second download.
  const requests = FIRST_LOAD.map((u) => new Request(u, { cache: "force-cache" }));
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(requests)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (e) => {
  e.waitUntil(self.clients.claim());
});

// The page's own folder is "./": index.html is the same page.
function stored(request) {
  const url = new URL(request.url);
  const key = url.pathname.endsWith("/index.html") ? new URL("./", url) : url;
  return caches.match(key.href, { ignoreSearch: true });
}

self.addEventListener("fetch", (e) => {
  const request = e.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  e.respondWith((async () => {
    try {
      const response = await fetch(request);
      // Whole answers only (a range or an error is not stored).
      if (response.status === 200) {
        const copy = response.clone();
        e.waitUntil(caches.open(CACHE).then((c) => c.put(request, copy)).catch(() => {}));
      }
      return response;
    } catch (err) {
      const hit = await stored(request);
      if (hit) return hit;
      throw err;
    }
  })());
});
