// The page around the show: fetching its data, the canvas (scaled, fullscreen,
// cursor), the "click to start" gesture, the message box, the show's message
// queue and the state that tests and benchmarks read in `window.tusse`.
//
// Test settings in the address (harmless for viewers): grab=j1,j2,... reads
// presented frames j back as PNG data URLs into tusse.grabs[j]; fps=N and
// autostart=1 belong to the sound device (a stepped clock, no gesture).
'use strict';

var tusse = {
  state: 'loading',  // loading, ready, running, dialog, ended
  dialog: null,      // {caption, text} while a message box is up
  frames: 0,         // presented since play began
  frameTimes: [],    // performance.now() of the last 1000 presents
  clickTime: null,   // the starting gesture's
  firstFrameTime: null,
  grabs: {},
  exitCode: null,
  loadError: null,
  // The show's own clock; callable while the show waits for a frame.
  showTime: function() {
    if (tussePage.timeReadable())
      tussePage.lastShowTime = Module['__Z10music_timev']();
    return tussePage.lastShowTime;
  },
};

var tussePage = {
  query: new URLSearchParams(location.search),
  message: {size: 1, close: 2, quit: 3},
  messages: [],
  escapePressed: false,
  escapeDown: false,
  lastShowTime: 0,
  // Called inside the event of a click or key on the page (the user gesture
  // that lets sound start), with the event.
  gestureListeners: [],
  stateBeforeDialog: null,

  element: function(id) { return document.getElementById(id); },

  setState: function(state) {
    if (tusse.state === 'ended')
      return;
    tusse.state = state;
    tusse.dialog = state === 'dialog' ? tusse.dialog : null;
    this.element('start').hidden = state !== 'ready';
  },

  timeReadable: function() {
    return typeof Module !== 'undefined' && Module.calledRun && tusse.state !== 'ended' &&
           typeof Module['__Z10music_timev'] === 'function';
  },

  windowOpen: function(title, width, height) {
    var canvas = this.element('canvas');
    document.title = title;
    canvas.width = width;
    canvas.height = height;
    canvas.hidden = false;
    // As WM_SIZE on creation: the client size is the drawing buffer's, which
    // scaling on the page never changes.
    this.messages.push({kind: this.message.size, width: width, height: height});
  },
  windowClose: function() {
    this.element('canvas').hidden = true;
    this.cursorShow(true);
  },
  cursorShow: function(visible) {
    this.element('stage').classList.toggle('cursorless', !visible);
  },

  grabWanted: function(index) {
    if (!this.grabList)
      this.grabList = (this.query.get('grab') || '').split(',').filter(function(s) { return s !== ''; }).map(Number);
    return this.grabList.indexOf(index) >= 0;
  },
  framePresented: function(index) {
    var now = performance.now();
    if (index < 0)
      return;
    if (this.grabWanted(index))
      tusse.grabs[index] = this.element('canvas').toDataURL('image/png');
    if (index === 0)
      tusse.firstFrameTime = now;
    tusse.frames++;
    tusse.frameTimes.push(now);
    if (tusse.frameTimes.length > 1000)
      tusse.frameTimes.shift();
    if (tusse.state === 'ready' || tusse.state === 'loading')
      this.setState('running');
  },

  // Until the next animation frame. A hidden page gets none, but the show
  // must go on drawing: its frames are what keeps the sound's ring fed.
  frameWait: function(wake) {
    var done = false;
    function once() {
      if (done)
        return;
      done = true;
      document.removeEventListener('visibilitychange', hidden);
      wake();
    }
    function hidden() {
      if (document.hidden)
        setTimeout(once, 20);
    }
    requestAnimationFrame(once);
    document.addEventListener('visibilitychange', hidden);
    hidden();
  },

  escapePoll: function() {
    var pressed = this.escapePressed || this.escapeDown;
    this.escapePressed = false;
    return pressed;
  },

  dialogRun: function(caption, text, done) {
    var dialog = this.element('tusse-dialog');
    this.element('tusse-dialog-caption').textContent = caption;
    this.element('tusse-dialog-text').textContent = text;
    tusse.dialog = {caption: caption, text: text};
    this.stateBeforeDialog = tusse.state;
    this.setState('dialog');
    var page = this;
    dialog.addEventListener('close', function closed() {
      dialog.removeEventListener('close', closed);
      tusse.dialog = null;
      page.setState(page.stateBeforeDialog);
      done();
    });
    dialog.showModal();
  },

  ended: function(code) {
    tusse.exitCode = code;
    this.setState('ended');
  },

  fullscreenToggle: function() {
    if (document.fullscreenElement)
      document.exitFullscreen();
    else
      this.element('stage').requestFullscreen().catch(function() {});
  },

  gesture: function(event) {
    if (tusse.clickTime === null)
      tusse.clickTime = performance.now();
    this.gestureListeners.forEach(function(listener) { listener(event); });
    if (tusse.state === 'ready')
      this.setState('running');
  },

  // Every data file, fetched while the program itself loads; a 404 leaves
  // the file out, as if it were missing from the folder.
  fetchFiles: function() {
    function fetchOk(path) {
      return fetch(path).then(function(response) {
        if (response.status === 404)
          return null;
        if (!response.ok)
          throw new Error(path + ': ' + response.status + ' ' + response.statusText);
        return response.arrayBuffer();
      });
    }
    return fetchOk('files.json').then(function(list) {
      var names = list ? JSON.parse(new TextDecoder().decode(list)).files : [];
      return Promise.all(names.map(function(name) {
        return fetchOk(name).then(function(data) { return {name: name, data: data}; });
      }));
    });
  },
  writeFiles: function(files) {
    files.forEach(function(file) {
      if (!file.data)
        return;
      var slash = file.name.lastIndexOf('/');
      if (slash > 0)
        Module.FS.mkdirTree(file.name.substring(0, slash));
      Module.FS.writeFile(file.name, new Uint8Array(file.data));
    });
  },
  loadFailed: function(error) {
    tusse.loadError = String(error.message || error);
    var shown = this.element('load-error');
    shown.textContent = 'Could not load the show: ' + tusse.loadError;
    shown.hidden = false;
  },
};

var Module = {
  canvas: document.getElementById('canvas'),
  preRun: [function() {
    Module.addRunDependency('tusse-files');
    tussePage.files.then(function(files) {
      tussePage.writeFiles(files);
      Module.removeRunDependency('tusse-files');
    }, function(error) { tussePage.loadFailed(error); });
  }],
  onExit: function(code) { tussePage.ended(code); },
  print: function(text) { console.log(text); },
  printErr: function(text) { console.warn(text); },
};

tussePage.files = tussePage.fetchFiles();

window.addEventListener('keydown', function(event) {
  if (event.key === 'Escape') {
    tussePage.escapePressed = true;
    tussePage.escapeDown = true;
    return;
  }
  if (tusse.state === 'dialog')
    return;
  if (event.key === 'f' || event.key === 'F')
    tussePage.fullscreenToggle();
  tussePage.gesture(event);
});
window.addEventListener('keyup', function(event) {
  if (event.key === 'Escape')
    tussePage.escapeDown = false;
});
window.addEventListener('blur', function() { tussePage.escapeDown = false; });
document.getElementById('stage').addEventListener('click', function(event) { tussePage.gesture(event); });
document.getElementById('fullscreen').addEventListener('click', function(event) {
  tussePage.fullscreenToggle();
  tussePage.gesture(event);
});
// Leaving the page is closing the window.
window.addEventListener('pagehide', function() {
  tussePage.messages.push({kind: tussePage.message.close});
});
