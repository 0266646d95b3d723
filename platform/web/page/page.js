// The page around the show: its states as the viewer meets them (loading,
// "click to start", playing, a message box, the end, a failure), the keys
// and clicks, the show's message queue and the state that tests and
// benchmarks read in `window.tusse`. load.js fetches and starts the program;
// screen.js shows its frames.
//
// Test settings in the address: grab=j1,j2,... reads presented frames j
// back as PNG data URLs into tusse.grabs[j] (at most `grabLimit` frames,
// each a whole number below `grabIndexLimit`; the rest are ignored). Only
// with test=1, as a viewer given them could see the show stand, slow down
// or miss its frames: scale=N (a power of two) draws the frames at render
// scale N whatever the screen and the frame times, within what the GL can
// make (screen.js); fps=N and autostart=1 belong to the sound device (a
// stepped clock, no gesture).
'use strict';

var tusse = {
  state: 'loading',  // loading, ready, running, dialog, ended, failed
  dialog: null,      // {caption, text} while a message box is up
  progress: {received: 0, total: 0},  // bytes of the program and the data
  frames: 0,         // presented since play began
  frameLog: [],      // [performance.now(), show time, WebGL calls, draws] of the last 1000 presents
  readyTime: null,   // when "click to start" came up
  clickTime: null,   // the starting gesture's
  firstFrameTime: null,
  grabs: {},
  exitCode: null,
  loadError: null,   // what the page says went wrong
  soundHeld: false,  // the browser has stopped the sound; a click resumes it
  scale: null,       // how the frames are shown (screen.js)
  glLost: false,     // the browser has taken the GL context
  glBackTime: null,  // when a frame was first presented after it came back
  // The show's own clock; callable while the show waits for a frame.
  showTime: function() {
    if (tussePage.timeReadable())
      tussePage.lastShowTime = Module['_music_clock']();
    return tussePage.lastShowTime;
  },
};

var tussePage = {
  query: new URLSearchParams(location.search),
  message: {size: 1, close: 2, quit: 3, scale: 4, seek: 5},
  messages: [],
  // Set by the first frame of play: before it there is no show to end, so
  // Escape is not kept.
  started: false,
  escapePressed: false,
  escapeDown: false,
  lastShowTime: 0,
  // Called inside the event of a click or key on the page (the user gesture
  // that lets sound start), with the event.
  gestureListeners: [],
  // Told of the viewer's pause (true/false) and volume (0 to 1, 0 muted).
  pauseListeners: [],
  volumeListeners: [],
  stateBeforeDialog: null,
  grabLimit: 16,
  grabIndexLimit: 1000000,

  element: function(id) { return document.getElementById(id); },
  // A test setting from the address, or null without test=1.
  setting: function(name) {
    return this.query.get('test') === '1' ? this.query.get(name) : null;
  },
  // A passing word over the picture.
  said: 0,
  say: function(text) {
    var note = this.element('copied');
    note.textContent = text;
    note.hidden = false;
    clearTimeout(this.said);
    this.said = setTimeout(function() { note.hidden = true; }, 8000);
  },
  // The address of the page's file `name` (its content's hash in it).
  fileUrl: function(name) { return tusseLoad.url(name); },

  setState: function(state) {
    if (tusse.state === 'ended' || tusse.state === 'failed')
      return;
    tusse.state = state;
    if (state === 'ready' && tusse.readyTime === null)
      tusse.readyTime = performance.now();
    tusse.dialog = state === 'dialog' ? tusse.dialog : null;
    this.promptShow('start', state === 'ready');
    if (state !== 'loading')
      this.element('status').hidden = true;
    this.soundHeldShow();
    tusseScreen.wakeLockUpdate();
    if (state === 'running')
      tusseScreen.layout();
    if (typeof tussePlayer !== 'undefined') {
      this.element('bar').hidden = state !== 'running';
      if (state === 'running')
        tussePlayer.show();
      tussePlayer.update();
    }
  },

  // A failure the viewer must be told of; the page stays as it is after it,
  // unless it comes with a `retry` for "try again" (which a later failure
  // replaces): then the page goes back to where it stood and retries.
  retry: null,
  stateBeforeFail: null,
  fail: function(text, retry) {
    if (tusse.state === 'ended' || (tusse.state === 'failed' && !this.retry))
      return;
    if (tusse.state !== 'failed')
      this.stateBeforeFail = tusse.state;
    tusse.loadError = text;
    tusse.state = 'failed';
    this.retry = retry || null;
    this.element('retry').hidden = !retry;
    this.promptShow('start', false);
    this.promptShow('resume', false);
    this.element('bar').hidden = true;
    var status = this.element('status');
    this.element('status-text').textContent = text;
    status.classList.add('failed');
    status.hidden = false;
    // Said by a reader as focus lands on it.
    this.element(retry ? 'retry' : 'status-text').focus();
    tusseScreen.wakeLockUpdate();
    console.info('tusse: ' + text);
  },
  retryClick: function() {
    var retry = this.retry;
    if (!retry || tusse.state !== 'failed')
      return;
    this.retry = null;
    this.element('retry').hidden = true;
    tusse.loadError = null;
    tusse.state = this.stateBeforeFail;
    var status = this.element('status');
    status.classList.remove('failed');
    status.hidden = tusse.state !== 'loading';
    this.setState(tusse.state);
    tusseLoad.progressShow();
    retry();
  },

  timeReadable: function() {
    return typeof Module !== 'undefined' && Module.calledRun && tusse.state !== 'ended' &&
           typeof Module['_music_clock'] === 'function';
  },

  windowOpen: function(title, width, height, scale) {
    document.title = title;
    tusseScreen.sourceSize(width, height, scale);
    // As WM_SIZE on creation: the client size is the show's frame's, which
    // enlarging it on the page never changes; a new render scale says so
    // in a message of its own.
    this.messages.push({kind: this.message.size, width: width * scale, height: height * scale});
  },
  windowClose: function() {
    // The last picture stays on the screen under the farewell and the end.
    this.cursorShow(true);
  },
  cursorShow: function(visible) {
    this.element('stage').classList.toggle('cursorless', !visible);
  },

  grabList: null,
  grabWanted: function(index) {
    if (!this.grabList) {
      var limit = this.grabIndexLimit;
      var wanted = (this.query.get('grab') || '').split(',').filter(function(s) {
        return /^\d+$/.test(s) && Number(s) < limit;
      }).map(Number);
      this.grabList = wanted.filter(function(j, i) { return wanted.indexOf(j) === i; }).slice(0, this.grabLimit);
    }
    return this.grabList.indexOf(index) >= 0;
  },
  // The frame's pixels, bottom row first, kept as a PNG data URL.
  frameGrab: function(index, rgba, width, height) {
    var canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    var context = canvas.getContext('2d');
    var image = context.createImageData(width, height);
    var row = width * 4;
    for (var y = 0; y < height; y++)
      image.data.set(rgba.subarray((height - 1 - y) * row, (height - y) * row), y * row);
    context.putImageData(image, 0, 0);
    tusse.grabs[index] = canvas.toDataURL('image/png');
  },
  framePresented: function(index, calls, draws) {
    var now = performance.now();
    tusseScreen.present(now);
    tusseRecording.livePresented(now);
    if (index < 0)
      return;
    if (index === 0) {
      tusse.firstFrameTime = now;
      this.started = true;
    }
    tusse.frames++;
    tusse.frameLog.push([now, tusse.showTime(), calls, draws]);
    if (tusse.frameLog.length > 1000)
      tusse.frameLog.shift();
    if (tusse.state === 'ready' || tusse.state === 'loading')
      this.setState('running');
    tussePlayer.presented(now, index);
  },

  // Until the next animation frame. A hidden page gets none, but the show
  // must go on drawing: its frames are what keeps the sound's ring fed.
  frameWait: function(wake) {
    // Paused: the frame stays until something asks for another.
    if (tussePlayer.frameHeld(wake))
      return;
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

  // The sound device's news: the browser stopped its sound while the show
  // plays (another tab, a call, a lock screen), or it plays again. The
  // prompt waits while a message box is up and comes back after it.
  soundHeldBySound: false,
  soundHeld: function(held) {
    this.soundHeldBySound = held;
    this.soundHeldShow();
  },
  soundHeldShow: function() {
    tusse.soundHeld = this.soundHeldBySound && tusse.state === 'running';
    this.promptShow('resume', tusse.soundHeld);
  },

  // The prompt of the button `id` ("click to start", "click to resume"):
  // focus goes to the button as it comes up, so that a reader says it and
  // Enter or Space presses it.
  promptShow: function(id, shown) {
    var prompt = this.element(id + '-prompt');
    if (shown && prompt.hidden) {
      prompt.hidden = false;
      this.element(id).focus();
    }
    prompt.hidden = !shown;
  },

  ended: function(code) {
    if (tusse.state === 'failed')
      return;
    tusse.exitCode = code;
    this.soundHeldBySound = false;
    this.setState('ended');
    this.element('end-text').textContent = code === 0 ? 'the end' : 'the show stopped (exit code ' + code + ')';
    this.element('end').hidden = false;
    this.element('again').focus();
    // A link past the end hid the show's first frame for the one it asked for.
    this.element('canvas').style.visibility = '';
    this.cursorShow(true);
  },

  gesture: function(event) {
    if (tusse.state === 'ended' || tusse.state === 'failed')
      return;
    if (tusse.clickTime === null)
      tusse.clickTime = performance.now();
    this.gestureListeners.forEach(function(listener) { listener(event); });
    if (tusse.state === 'ready')
      this.setState('running');
  },

  // Keys that are the browser's or the system's (modifiers, shortcuts,
  // function keys, media keys) start nothing.
  startingKey: function(event) {
    if (event.ctrlKey || event.altKey || event.metaKey)
      return false;
    return !/^(Shift|Control|Alt|AltGraph|Meta|OS|Super|Hyper|Fn|FnLock|CapsLock|NumLock|ScrollLock|Tab|ContextMenu|Unidentified|Dead|Process|F\d+|Browser\w*|Audio\w*|Media\w*|Launch\w*|Volume\w*)$/.test(event.key);
  },

  keyDown: function(event) {
    if (event.key === 'Escape') {
      if (!this.started)
        return;
      this.escapePressed = true;
      this.escapeDown = true;
      tussePlayer.release();
      return;
    }
    if (tusse.state === 'dialog' || !this.startingKey(event))
      return;
    // Space on a prompt's button is the button's: its click as the key comes
    // up is the gesture (the key would pause the show as well).
    if (event.key === ' ' && event.target.closest && event.target.closest('.prompt button'))
      return;
    if (event.key === 'f' || event.key === 'F')
      tusseScreen.fullscreenToggle();
    else if (tusse.state === 'running' && this.started)
      tussePlayer.keyDown(event);
    this.gesture(event);
  },
};

window.addEventListener('keydown', function(event) { tussePage.keyDown(event); });
window.addEventListener('keyup', function(event) {
  if (event.key === 'Escape')
    tussePage.escapeDown = false;
});
window.addEventListener('blur', function() { tussePage.escapeDown = false; });
tussePage.element('stage').addEventListener('click', function(event) {
  var playing = tussePage.started && tusse.state === 'running';
  tussePage.gesture(event);
  if (playing)
    tussePlayer.pictureClick();
});
tussePage.element('retry').addEventListener('click', function(event) {
  event.stopPropagation();
  tussePage.retryClick();
});
tussePage.element('again').addEventListener('click', function(event) {
  event.stopPropagation();
  location.reload();
});
// Leaving the page is closing the window; a page kept in the back/forward
// cache comes back to the show it left.
window.addEventListener('pagehide', function(event) {
  if (!event.persisted) {
    tussePage.messages.push({kind: tussePage.message.close});
    tussePlayer.release();
  }
});
