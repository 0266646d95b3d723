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
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function')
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

  failed: function(name, error) {
    var why = error && error.message ? error.message : String(error);
    tussePage.fail('Could not load the show: ' + name + ': ' + why);
  },

  // A response's body as bytes, counted as they come.
  read: function(response) {
    var self = this;
    if (!response.body || typeof response.body.getReader !== 'function')
      return response.arrayBuffer().then(function(buffer) {
        self.received(buffer.byteLength);
        return new Uint8Array(buffer);
      });
    var reader = response.body.getReader(), chunks = [], length = 0;
    function next() {
      return reader.read().then(function(part) {
        if (part.done)
          return joined();
        chunks.push(part.value);
        length += part.value.byteLength;
        self.received(part.value.byteLength);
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

  fetch: function(name) {
    return fetch(this.url(name)).then(function(response) {
      if (!response.ok)
        throw new Error('the server answered ' + response.status + ' ' + response.statusText);
      return response;
    }).catch(function(error) {
      // fetch's own TypeError says only that it failed.
      throw error instanceof TypeError ? new Error('no answer from the server (' + error.message + ')') : error;
    });
  },

  // The program's module, compiled as its bytes come where the browser can.
  wasm: function() {
    var self = this;
    return this.fetch('tusse.wasm').then(function(response) {
      if (typeof WebAssembly.compileStreaming === 'function' && response.body &&
          typeof TransformStream === 'function') {
        var counted = response.body.pipeThrough(new TransformStream({
          transform: function(chunk, out) {
            self.received(chunk.byteLength);
            out.enqueue(chunk);
          }}));
        return WebAssembly.compileStreaming(new Response(counted, {headers: {'Content-Type': 'application/wasm'}}));
      }
      return self.read(response).then(function(bytes) { return WebAssembly.compile(bytes); });
    });
  },

  data: function() {
    var self = this;
    return Promise.all(this.files.data.map(function(name) {
      return self.fetch(name).then(function(response) { return self.read(response); })
          .then(function(bytes) { return {name: name, bytes: bytes}; },
                function(error) { throw new Error(name + ': ' + error.message); });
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

  script: function() {
    var self = this;
    var script = document.createElement('script');
    script.src = this.url('tusse.js');
    script.onload = function() { self.received(self.files.files['tusse.js'].bytes); };
    script.onerror = function() { self.failed('tusse.js', new Error('it did not load')); };
    document.body.appendChild(script);
  },

  start: function() {
    var problem = this.missing();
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
    this.module = this.wasm();
    this.module.catch(function(error) { self.failed('tusse.wasm', error); });
    this.dataFiles = this.data();
    this.dataFiles.catch(function(error) { tussePage.fail('Could not load the show\'s data: ' + error.message); });
    this.script();
  },
};

var Module = {
  canvas: document.getElementById('canvas'),
  locateFile: function(name) { return tusseLoad.url(name); },
  // The module load.js compiled; emscripten's own fetch is never made.
  instantiateWasm: function(imports, receive) {
    tusseLoad.module.then(function(module) {
      return WebAssembly.instantiate(module, imports).then(function(instance) { receive(instance, module); });
    }).catch(function(error) { tusseLoad.failed('tusse.wasm', error); });
    return {};
  },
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
window.addEventListener('error', function(event) {
  if (event.filename && event.filename.indexOf(tusseLoad.url('tusse.js')) >= 0)
    tussePage.fail('The show stopped on an error: ' + event.message);
});

tusseLoad.start();
