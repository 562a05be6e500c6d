// The game's offline copy. Every file of a packaged build is kept in one
// cache named after the build (the pictures of one image set each only
// when a page asks: a phone uses one set); a file whose name carries its content's hash
// never changes, so it is answered from the cache first; the page itself is
// asked of the network first (a new build names new files) and answered
// from the cache when there is no network. Requests to the web service
// (/api/ and everything else outside the game's files) are never touched:
// they go to the network as if there were no worker.
'use strict';

// Written when the build is packaged: the files of this build, relative to
// this worker, and the cache's name (from their hashes).
var PRECACHE = @PRECACHE_JSON@;
var ON_ASK = @ON_ASK_JSON@;
var CACHE = '@CACHE_NAME@';
var CACHE_PREFIX = 'plumora-';

var scopePath = new URL(self.registration.scope).pathname;
var precached = new Set(
  PRECACHE.concat(ON_ASK).map(function (name) {
    return new URL(name, self.registration.scope).pathname;
  })
);
var pagePath = scopePath + 'index.html';

function hashedName(pathname) {
  var base = pathname.slice(pathname.lastIndexOf('/') + 1);
  var parts = base.split('.');
  parts.pop();
  return parts.some(function (part) {
    return /^[0-9a-f]{8,}$/i.test(part);
  });
}

self.addEventListener('install', function (event) {
  event.waitUntil(
    caches
      .open(CACHE)
      .then(function (cache) {
        // cache: 'reload' so a stale copy in the browser's HTTP cache is never
        // what gets kept for offline.
        return cache.addAll(
          PRECACHE.map(function (name) {
            return new Request(name, { cache: name.indexOf('index.html') >= 0 ? 'reload' : 'default' });
          })
        );
      })
      .then(function () {
        return self.skipWaiting();
      })
  );
});

// A page that has every file of its image set asks for them to be kept;
// only names of this build's sets are taken. The answer goes to the port
// the page gave.
self.addEventListener('message', function (event) {
  var names = event.data && Array.isArray(event.data.keep) ? event.data.keep : [];
  var port = event.ports && event.ports[0];
  names = names.filter(function (name) {
    return ON_ASK.indexOf(name) >= 0;
  });
  event.waitUntil(
    caches
      .open(CACHE)
      .then(function (cache) {
        return cache.addAll(names);
      })
      .then(
        function () {
          if (port) port.postMessage({ kept: names });
        },
        function (error) {
          if (port) port.postMessage({ failed: String(error) });
        }
      )
  );
});

self.addEventListener('activate', function (event) {
  event.waitUntil(
    caches
      .keys()
      .then(function (names) {
        return Promise.all(
          names
            .filter(function (name) {
              return name.indexOf(CACHE_PREFIX) === 0 && name !== CACHE;
            })
            .map(function (name) {
              return caches.delete(name);
            })
        );
      })
      .then(function () {
        return self.clients.claim();
      })
  );
});

function fromCacheFirst(request) {
  return caches.open(CACHE).then(function (cache) {
    return cache.match(request, { ignoreSearch: true }).then(function (hit) {
      if (hit) return hit;
      return fetch(request).then(function (response) {
        if (response.ok && response.status === 200) cache.put(request, response.clone());
        return response;
      });
    });
  });
}

// The page: the network's answer when there is one (kept for next time),
// the kept one when the network fails, the server is in trouble, or no
// answer came within a few seconds (a phone on a link that hangs).
var PAGE_WAIT_MS = 4000;
function pageFromNetworkFirst(request) {
  return caches.open(CACHE).then(function (cache) {
    var fromNetwork = fetch(request).then(function (response) {
      if (response.ok && response.status === 200 && !response.redirected) {
        cache.put(pagePath, response.clone());
      }
      return response;
    });
    var kept = cache.match(pagePath);
    return new Promise(function (resolve, reject) {
      var settled = false;
      function answer(response) {
        if (settled) return;
        settled = true;
        resolve(response);
      }
      function fallBack(error) {
        kept.then(function (hit) {
          if (hit) answer(hit);
          else if (!settled) { settled = true; reject(error); }
        });
      }
      var timer = setTimeout(function () {
        kept.then(function (hit) {
          if (hit) answer(hit);
        });
      }, PAGE_WAIT_MS);
      fromNetwork.then(
        function (response) {
          clearTimeout(timer);
          if (response.status >= 500) {
            kept.then(function (hit) {
              answer(hit || response);
            });
          } else {
            answer(response);
          }
        },
        function (error) {
          clearTimeout(timer);
          fallBack(error);
        }
      );
    });
  });
}

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET') return;
  var url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  var path = url.pathname;
  if (path === scopePath || path === pagePath) {
    event.respondWith(pageFromNetworkFirst(request));
    return;
  }
  if (precached.has(path) && hashedName(path)) {
    event.respondWith(fromCacheFirst(request));
    return;
  }
  if (precached.has(path)) {
    // The manifest: fresh when the network answers, kept when it does not.
    event.respondWith(
      fetch(request).catch(function (error) {
        return caches.match(path, { cacheName: CACHE }).then(function (hit) {
          if (hit) return hit;
          throw error;
        });
      })
    );
  }
  // Anything else (the web service's requests among them) is not ours.
});
