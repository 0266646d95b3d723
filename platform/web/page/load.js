// Getting the show going: what the browser must offer is checked before a
// byte of the program or the data is asked for; then the program (tusse.js,
// tusse.wasm) and the data are fetched all at once, each file once, with
// the bytes counted against the total the page was laid out with, and the
// WebAssembly compiled while it comes. Whatever fails is said on the page.
//
// The files' addresses carry their content's hash (a browser never pairs a
// cached program with newer data); the list in #tusse-files maps each name
// to its address and size, and names the data files the show finds in its
// folder (the archive, else the loose data/).
'use strict';

var tusseLoad = {
  files: JSON.parse(document.getElementById('tusse-files').textContent),
  shown: 0,  // the animation frame that will show the progress, if asked for

  url: function(name) {
    var file = this.files.files[name];
    return (file ? file.path : name).split('/').map(encodeURIComponent).join('/');
  },

  // Why the show cannot run here, or null.
  missing: function() {
    if (location.protocol === 'file:')
      return 'This page was opened as a file, and browsers do not let such a page load its program and data. ' +
             'It needs a web server: in this folder, run for example "python3 -m http.server" ' +
             'and open the address it prints.';
    var wasm = typeof WebAssembly === 'object' && typeof WebAssembly.instantiate === 'function';
    this.lacking = wasm ? null : 'WebAssembly';
    if (!wasm)
      return 'This browser does not run WebAssembly, which the show is made of. ' +
             'A current Firefox, Chrome, Edge or Safari does.';
    if (typeof fetch !== 'function' || typeof Promise !== 'function')
      return 'This browser is too old for the show: it lacks fetch. A current browser has it.';
    var gl = null;
    try {
      gl = document.createElement('canvas').getContext('webgl2');
    } catch (error) {
      gl = null;
    }
    this.lacking = gl ? null : 'WebGL 2';
    if (!gl)
      return 'This browser offers no WebGL 2, which the show draws with: it may be turned off, or the ' +
             'graphics driver may be blocked (see chrome://gpu or about:support). Another browser or ' +
             'an updated driver may have it.';
    var lose = gl.getExtension('WEBGL_lose_context');
    if (lose)
      lose.loseContext();
    return null;
  },

  received: function(bytes) {
    tusse.progress.received += bytes;
    if (bytes > 0)
      this.quietListeners.forEach(function(listener) { listener(); });
    if (!this.shown)
      this.shown = requestAnimationFrame(this.progressShow.bind(this));
  },
  progressShow: function() {
    this.shown = 0;
    if (tusse.state !== 'loading' || document.getElementById('status').classList.contains('lost'))
      return;
    var p = tusse.progress;
    var megabytes = function(bytes) { return (bytes / 1e6).toFixed(1); };
    document.getElementById('status-text').textContent = p.received < p.total
        ? 'loading ' + megabytes(p.received) + ' of ' + megabytes(p.total) + ' MB'
        : 'starting';
    var bar = document.getElementById('status-bar');
    bar.max = Math.max(p.total, 1);
    bar.value = Math.min(p.received, p.total);
  },

  // Each file that failed and why; "try again" fetches those alone again.
  failures: {},
  retries: {},
  failed: function(name, error, retry) {
    var why = error && error.message ? error.message : String(error);
    this.failures[name] = why;
    if (retry)
      this.retries[name] = retry;
    var self = this;
    var said = Object.keys(this.failures).map(function(failed) { return failed + ': ' + self.failures[failed]; });
    tussePage.fail('Could not load the show: ' + said.join('; '), retry ? this.retry.bind(this) : null);
  },
  retry: function() {
    var retries = this.retries;
    this.failures = {};
    this.retries = {};
    Object.keys(retries).forEach(function(name) { retries[name](); });
  },

  // A promise that settles as the file's last attempt does: a failed one
  // is said on the page, and its "try again" makes a new attempt.
  attempts: function(name, attempt) {
    var self = this;
    return new Promise(function(resolve) {
      function once() {
        var counted = {bytes: 0};
        attempt(counted).then(resolve, function(error) {
          self.received(-counted.bytes);
          self.failed(name, error, once);
        });
      }
      once();
    });
  },

  // No byte for `stallLimit` ms: the request is given up (its signal aborts).
  stallLimit: 15000,
  watch: function(counted) {
    var self = this, controller = typeof AbortController === 'function' ? new AbortController() : null;
    var watch = {signal: controller ? controller.signal : undefined, stalled: false, timer: 0};
    watch.poke = function(bytes) {
      counted.bytes += bytes;
      self.received(bytes);
      clearTimeout(watch.timer);
      watch.timer = setTimeout(function() {
        watch.stalled = true;
        if (controller)
          controller.abort();
      }, self.stallLimit);
    };
    watch.done = function() { clearTimeout(watch.timer); };
    watch.why = function(error) {
      watch.done();
      if (watch.stalled)
        return new Error('nothing arrived for ' + self.stallLimit / 1000 + ' s');
      // fetch's own TypeError says only that it failed.
      return error instanceof TypeError ? new Error('no answer from the server (' + error.message + ')') : error;
    };
    watch.poke(0);
    return watch;
  },

  // A response's body as bytes, counted as they come.
  read: function(response, watch) {
    if (!response.body || typeof response.body.getReader !== 'function')
      return response.arrayBuffer().then(function(buffer) {
        watch.poke(buffer.byteLength);
        return new Uint8Array(buffer);
      });
    var reader = response.body.getReader(), chunks = [], length = 0;
    function next() {
      return reader.read().then(function(part) {
        if (part.done)
          return joined();
        chunks.push(part.value);
        length += part.value.byteLength;
        watch.poke(part.value.byteLength);
        return next();
      });
    }
    function joined() {
      var bytes = new Uint8Array(length), at = 0;
      chunks.forEach(function(chunk) {
        bytes.set(chunk, at);
        at += chunk.byteLength;
      });
      return bytes;
    }
    return next();
  },

  // The file's answer, then `use(response, watch)`, as one bounded attempt.
  fetch: function(name, counted, use) {
    var watch = this.watch(counted);
    return fetch(this.url(name), {signal: watch.signal}).then(function(response) {
      if (!response.ok)
        throw new Error('the server answered ' + response.status + ' ' + response.statusText);
      return use(response, watch);
    }).then(function(result) {
      watch.done();
      return result;
    }, function(error) { throw watch.why(error); });
  },

  // The program's module, compiled as its bytes come where the browser can.
  wasm: function(counted) {
    var self = this;
    return this.fetch('tusse.wasm', counted, function(response, watch) {
      if (typeof WebAssembly.compileStreaming === 'function' && response.body &&
          typeof TransformStream === 'function') {
        var piped = response.body.pipeThrough(new TransformStream({
          transform: function(chunk, out) {
            watch.poke(chunk.byteLength);
            out.enqueue(chunk);
          }}));
        return WebAssembly.compileStreaming(new Response(piped, {headers: {'Content-Type': 'application/wasm'}}));
      }
      return self.read(response, watch).then(function(bytes) { return WebAssembly.compile(bytes); });
    });
  },

  data: function() {
    var self = this;
    return Promise.all(this.files.data.map(function(name) {
      return self.attempts(name, function(counted) {
        return self.fetch(name, counted, function(response, watch) { return self.read(response, watch); });
      }).then(function(bytes) { return {name: name, bytes: bytes}; });
    }));
  },

  dataWrite: function(files) {
    files.forEach(function(file) {
      var slash = file.name.lastIndexOf('/');
      if (slash > 0)
        Module.FS.mkdirTree(file.name.substring(0, slash));
      Module.FS.writeFile(file.name, file.bytes);
    });
  },

  // Why a script the browser would not run failed, which its error event
  // does not say: the page's policy refused it, or its answer, asked for
  // again without the body, has a bad status or a type that is not
  // JavaScript (which a server's nosniff makes fatal).
  refused: {},
  scriptWhy: function(name) {
    var url = new URL(this.url(name), location.href).href;
    if (this.refused[url])
      return Promise.resolve(new Error('the page\'s content security policy refused it (' + this.refused[url] + ')'));
    var watch = this.watch({bytes: 0});
    return fetch(url, {method: 'HEAD', cache: 'no-store', signal: watch.signal}).then(function(response) {
      watch.done();
      var type = response.headers.get('Content-Type') || 'none';
      if (!response.ok)
        return new Error('the server answered ' + response.status + ' ' + response.statusText);
      return new Error(/javascript/i.test(type) ? 'the browser did not run it'
                                               : 'the server gives it the type ' + type + ', not JavaScript\'s');
    }, function(error) { return watch.why(error); });
  },

  // A script of the page's, run once it is there. A script gives no count
  // of its bytes as they come: it is given up when no file's bytes came
  // for `stallLimit` ms.
  scriptLoad: function(name) {
    var self = this;
    return new Promise(function(resolve, reject) {
      var script = document.createElement('script');
      var timer = 0;
      function quiet() {
        clearTimeout(timer);
        timer = setTimeout(function() { settle(new Error('nothing arrived for ' + self.stallLimit / 1000 + ' s')); },
                           self.stallLimit);
      }
      function settle(error) {
        clearTimeout(timer);
        self.quietListeners = self.quietListeners.filter(function(listener) { return listener !== quiet; });
        script.onload = script.onerror = null;
        if (!error) {
          resolve();
          return;
        }
        script.remove();
        reject(error);
      }
      self.quietListeners.push(quiet);
      quiet();
      script.src = self.url(name);
      script.onload = function() { settle(null); };
      script.onerror = function() { self.scriptWhy(name).then(settle); };
      document.body.appendChild(script);
    });
  },
  quietListeners: [],

  // Once the files are there the show must come to "click to start" (or
  // play) within `startLimit` ms; else the page says at which step it stood.
  startLimit: 30000,
  step: 'compiling tusse.wasm',
  startWatch: function() {
    var self = this;
    setTimeout(function() {
      if (tusse.state === 'loading')
        tussePage.fail('The show did not start: ' + self.step + ' took over ' + self.startLimit / 1000 +
                       ' s after its files arrived. Reloading the page tries again.');
    }, this.startLimit);
  },

  // What the live show needs that the browser lacks ('WebAssembly',
  // 'WebGL 2'), which the recording does without; set by missing().
  lacking: null,
  start: function() {
    var problem = this.missing();
    if ((this.lacking || !problem) && tusseRecording.instead(this.lacking))
      return;
    if (problem) {
      tussePage.fail(problem);
      return;
    }
    var self = this;
    tusse.progress.total = ['tusse.js', 'tusse.wasm'].concat(this.files.data).reduce(function(sum, name) {
      var file = self.files.files[name];
      return sum + (file ? file.bytes : 0);
    }, 0);
    this.progressShow();
    this.module = this.attempts('tusse.wasm', this.wasm.bind(this));
    this.dataFiles = this.data();
    var script = this.attempts('tusse.js', function() {
      return self.scriptLoad('tusse.js').then(function() { self.received(self.files.files['tusse.js'].bytes); });
    });
    Promise.all([this.module, this.dataFiles, script]).then(function() { self.startWatch(); });
  },
};

var Module = {
  canvas: document.getElementById('canvas'),
  locateFile: function(name) { return tusseLoad.url(name); },
  // The module load.js compiled; emscripten's own fetch is never made.
  instantiateWasm: function(imports, receive) {
    tusseLoad.module.then(function(module) {
      tusseLoad.step = 'starting the program';
      return WebAssembly.instantiate(module, imports).then(function(instance) { receive(instance, module); });
    }).catch(function(error) { tussePage.fail('Could not start the show: tusse.wasm: ' + error.message); });
    return {};
  },
  onRuntimeInitialized: function() { tusseLoad.step = 'its first frame'; },
  preRun: [function() {
    Module.addRunDependency('tusse-data');
    tusseLoad.dataFiles.then(function(files) {
      tusseLoad.dataWrite(files);
      Module.removeRunDependency('tusse-data');
    }, function() {});
  }],
  onExit: function(code) { tussePage.ended(code); },
  onAbort: function(what) { tussePage.fail('The show stopped on an error: ' + what); },
  print: function(text) { console.log(text); },
  printErr: function(text) { console.warn(text); },
};

// An error thrown out of the program outside its calls from the page.
// What the page's policy refused, for the message of the file it was.
document.addEventListener('securitypolicyviolation', function(event) {
  tusseLoad.refused[event.blockedURI] = event.effectiveDirective || event.violatedDirective;
});
window.addEventListener('error', function(event) {
  if (event.filename && event.filename.indexOf(tusseLoad.url('tusse.js')) >= 0)
    tussePage.fail('The show stopped on an error: ' + event.message);
});

tusseLoad.start();
