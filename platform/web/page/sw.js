// The page offline: this build's files, which the layout names below by
// their hashed paths (so a new build is a new worker), are kept in a cache
// of the build's own and served from it; index.html is asked of the server
// first and taken from the cache only when there is no answer, so a page
// opened under an older worker shows the new build at the next load, and
// never an old script with new data. The recording is kept once it has
// been fetched whole. A worker that takes over drops the older builds'.
'use strict';

var build = {"name": "", "index": "", "files": [], "recording": ""};
var cacheName = 'tusse-' + build.name;

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), function(b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
}

function scoped(path) { return new URL(path, self.registration.scope).href; }

// The build's index.html (checked to be the one this worker was laid out
// with) and its files; any that fails leaves the worker uninstalled.
self.addEventListener('install', function(event) {
  event.waitUntil(caches.open(cacheName).then(function(cache) {
    var index = fetch(scoped('./'), {cache: 'no-store'}).then(function(response) {
      if (!response.ok)
        throw new Error('index.html: ' + response.status);
      return response.clone().arrayBuffer().then(function(bytes) {
        return crypto.subtle.digest('SHA-256', bytes);
      }).then(function(digest) {
        if (hex(digest) !== build.index)
          throw new Error('index.html is of another build');
        return cache.put(scoped('./'), response);
      });
    });
    return Promise.all([index, cache.addAll(build.files.map(scoped))]);
  }).then(function() { return self.skipWaiting(); }).catch(function(error) {
    return caches.delete(cacheName).then(function() { throw error; });
  }));
});

self.addEventListener('activate', function(event) {
  event.waitUntil(caches.keys().then(function(names) {
    return Promise.all(names.filter(function(name) {
      return name.indexOf('tusse-') === 0 && name !== cacheName;
    }).map(function(name) { return caches.delete(name); }));
  }).then(function() { return self.clients.claim(); }));
});

// Part of the recording from its whole copy: the video asks for ranges.
function ranged(request, response) {
  var range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.get('Range') || '');
  if (!range)
    return response;
  return response.arrayBuffer().then(function(bytes) {
    var size = bytes.byteLength;
    var start = range[1] === '' ? Math.max(0, size - Number(range[2])) : Number(range[1]);
    var end = range[1] === '' || range[2] === '' ? size - 1 : Math.min(Number(range[2]), size - 1);
    if (start >= size || end < start)
      return new Response(null, {status: 416, headers: {'Content-Range': 'bytes */' + size}});
    return new Response(bytes.slice(start, end + 1), {status: 206, headers: {
      'Content-Type': response.headers.get('Content-Type') || 'video/mp4',
      'Content-Range': 'bytes ' + start + '-' + end + '/' + size, 'Content-Length': String(end - start + 1)}});
  });
}

// The recording fetched whole into the cache beside the video's own requests.
var recordingFetch = null;
function recordingKeep() {
  if (!recordingFetch) {
    var url = scoped(build.recording);
    recordingFetch = fetch(url).then(function(response) {
      if (response.status !== 200)
        throw new Error(build.recording + ': ' + response.status);
      return caches.open(cacheName).then(function(cache) { return cache.put(url, response); });
    }).catch(function() { recordingFetch = null; });
  }
  return recordingFetch;
}

self.addEventListener('fetch', function(event) {
  var request = event.request;
  if (request.method !== 'GET')
    return;
  var path = request.url.split(/[?#]/)[0];
  var index = request.mode === 'navigate' && (path === scoped('./') || path === scoped('index.html'));
  if (index) {
    event.respondWith(fetch(request).catch(function(error) {
      return caches.open(cacheName).then(function(cache) { return cache.match(scoped('./')); }).then(function(kept) {
        if (!kept)
          throw error;
        return kept;
      });
    }));
    return;
  }
  var recording = build.recording && path === scoped(build.recording);
  if (!recording && build.files.map(scoped).indexOf(path) < 0)
    return;
  event.respondWith(caches.open(cacheName).then(function(cache) {
    return cache.match(path).then(function(kept) {
      if (kept)
        return recording ? ranged(request, kept) : kept;
      if (recording)
        event.waitUntil(recordingKeep());
      return fetch(request);
    });
  }));
});
