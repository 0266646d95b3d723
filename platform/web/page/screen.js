// What the viewer sees of the show's frames. #canvas is sized in device
// pixels, and the show draws its 640x480 frame at a render scale N, 640N x
// 480N in the GL layer's own frame: N is the largest power of two within
// the whole-pixel enlargement that fits the canvas, so that the frame is
// drawn at the screen's own pixels as far as it can be. The layer then
// repeats each pixel for what is left of the whole pixels (as the capture's
// scaler does) and filters only for the remainder, its aspect kept (its two
// blits, with the sizes from frameSize()). Below twice the frame nothing is
// finer to draw, and the browser's own filtering as it shows a canvas of the
// frame's size costs less than a blit. Where the frames at device pixels
// make the show miss the screen's refreshes (a software renderer), the page
// falls back to that for good: scale 1, the browser's filtering.
//
// The canvas takes a new size, and the show a new scale, only between
// frames (the back end asks frameNext() before each and frameSize() as it
// presents), so that a change while the show plays is never seen: a resized
// window shows the last frame stretched until the next one. While no frames
// come (a message box, the end), a changed window only rescales the last
// picture.
//
// Here too: fullscreen, the screen wake lock while the show plays, and the
// GL context that the browser can take away and give back.
'use strict';

var tusseScreen = {
  width: 640,   // the show's window, as it asked for it
  height: 480,
  drawn: 1,     // the render scale its frames are drawn at
  plan: null,   // what the next frames are shown on (layout())
  shown: null,  // what the canvas holds (frameSize())
  described: null,  // what tusse.scale says
  // The largest frame asked of WebGL each way (as the back end's limit),
  // and the context's own, once read; scales from `refusedFrom` up the GL
  // could not make. `forced`: the test setting scale=N (with test=1).
  surfaceLimit: 4096,
  glLimit: null,
  refusedFrom: Infinity,
  forced: null,
  wakeLock: null,
  wakeLockAsking: false,
  glRebuilt: false,
  // The screen's refresh period (ms), the shortest wait for an animation
  // frame seen while the page loads, and the waits between presents while
  // the show is drawn for device pixels.
  refresh: Infinity,
  refreshSeen: null,
  intervals: [],
  paceShown: null,  // the canvas and the scale the waits are of
  paceDrawn: 0,
  lastPresent: null,
  economy: false,

  element: function(id) { return document.getElementById(id); },

  sourceSize: function(width, height, scale) {
    this.width = width;
    this.height = height;
    this.drawn = scale;
    this.layout();
  },

  // A power of two from the address, else null.
  scaleAsked: function(asked) {
    var n = /^\d{1,4}$/.test(asked || '') ? Number(asked) : 0;
    return n >= 1 && n === this.powerBelow(n) ? n : null;
  },
  powerBelow: function(n) {
    var power = 1;
    while (power * 2 <= n)
      power *= 2;
    return power;
  },
  // The largest scale whose frame the GL can make, as far as is known.
  renderLimit: function() {
    var most = Math.min(this.surfaceLimit, this.glLimit || Infinity);
    return Math.max(1, Math.min(Math.floor(most / this.width), Math.floor(most / this.height), this.refusedFrom - 1));
  },
  renderWanted: function(whole) {
    return this.economy ? 1 : this.powerBelow(Math.min(this.forced || whole, this.renderLimit()));
  },
  // Once the show's context is there (getContext gives back the one made).
  glLimitRead: function() {
    if (this.glLimit !== null || tusse.glLost)
      return;
    var gl = this.element('canvas').getContext('webgl2');
    if (!gl || gl.isContextLost())
      return;
    var sizes = [gl.getParameter(gl.MAX_RENDERBUFFER_SIZE), gl.getParameter(gl.MAX_TEXTURE_SIZE)];
    if (typeof sizes[0] === 'number' && typeof sizes[1] === 'number')
      this.glLimit = Math.min(sizes[0], sizes[1]);
  },
  frameText: function(scale) {
    return this.width * scale + 'x' + this.height * scale + ' (render scale ' + scale + ')';
  },

  // The canvas for the stage's size in CSS pixels: its place on the page
  // now, its size in device pixels for the next frames.
  layout: function() {
    var stage = this.element('stage'), canvas = this.element('canvas');
    var ratio = window.devicePixelRatio || 1;
    var room = [Math.max(1, Math.round(stage.clientWidth * ratio)), Math.max(1, Math.round(stage.clientHeight * ratio))];
    var fit = Math.min(room[0] / this.width, room[1] / this.height);
    var whole = Math.max(1, Math.floor(fit + 1e-9));
    var shown = [Math.max(1, Math.min(room[0], Math.round(this.width * fit))),
                 Math.max(1, Math.min(room[1], Math.round(this.height * fit)))];
    canvas.style.width = shown[0] / ratio + 'px';
    canvas.style.height = shown[1] / ratio + 'px';
    var exact = shown[0] === this.width * whole && shown[1] === this.height * whole;
    // A forced finer frame is worth the device pixels even below twice the frame.
    var enlarged = !this.economy && (whole > 1 || this.forced > 1);
    var plan = {ratio: ratio, fit: fit, whole: enlarged ? whole : 1,
                width: enlarged ? shown[0] : this.width, height: enlarged ? shown[1] : this.height,
                shown: shown, filtered: !exact, enlarged: enlarged, economy: this.economy};
    // The same canvas is not a change (the pace check starts again on one).
    if (!this.plan || JSON.stringify(plan) !== JSON.stringify(this.plan))
      this.plan = plan;
  },

  // Before each frame of the show: the canvas it is for and the scale to
  // draw it at. The scale stays while the GL is away.
  frameNext: function() {
    // A new pixel ratio alone may reach the page without an event.
    if (!this.plan || this.plan.ratio !== (window.devicePixelRatio || 1))
      this.layout();
    this.glLimitRead();
    return {width: this.plan.width, height: this.plan.height, whole: this.plan.whole,
            render: tusse.glLost ? this.drawn : this.renderWanted(this.plan.whole)};
  },

  // As a frame is presented: the canvas it is shown on, given the size
  // wanted now unless the frame is drawn on the canvas itself.
  frameSize: function(resizable) {
    if (!this.plan)
      this.layout();
    if (resizable || !this.shown) {
      var canvas = this.element('canvas');
      if (canvas.width !== this.plan.width || canvas.height !== this.plan.height) {
        canvas.width = this.plan.width;
        canvas.height = this.plan.height;
      }
      this.shown = this.plan;
    }
    var s = this.shown;
    if (!tusse.scale || this.described !== s || tusse.scale.render !== this.drawn) {
      this.described = s;
      tusse.scale = {ratio: s.ratio, fit: s.fit, whole: s.whole, width: s.width, height: s.height, shown: s.shown,
                     filtered: s.filtered, economy: s.economy, render: this.drawn, forced: this.forced !== null};
    }
    return s;
  },

  // The back end made the frame at a new scale; the show draws at it next.
  scaleDrawn: function(scale) {
    this.drawn = scale;
    console.info('tusse: drawing the frames at ' + this.frameText(scale));
  },
  // The GL could not make it: that scale and those above are not asked again.
  scaleRefused: function(scale) {
    this.refusedFrom = Math.min(this.refusedFrom, scale);
    var next = this.plan ? this.renderWanted(this.plan.whole) : 1;
    console.info('tusse: the graphics could not make a frame of ' + this.frameText(scale) + '; ' +
                 (next > this.drawn ? 'trying ' : 'staying at ') + this.frameText(Math.max(next, this.drawn)));
  },

  present: function(now) {
    if (this.glRebuilt && !tusse.glLost) {
      this.glRebuilt = false;
      tusse.glBackTime = now;
    }
    this.paceCheck(now);
  },

  // Two seconds of presents at the screen's refresh or near it, or the
  // fallback: the median wait over half as long again as a refresh. The
  // waits are those of frames drawn and shown as the canvas and the scale
  // are now; a change starts the count again. A forced scale is kept.
  paceFrames: 120,
  paceLimit: function() { return 1.5 * this.refresh; },
  paceCheck: function(now) {
    var last = this.lastPresent, same = this.paceShown === this.shown && this.paceDrawn === this.drawn;
    this.lastPresent = now;
    this.paceShown = this.shown;
    this.paceDrawn = this.drawn;
    if (!same)
      this.intervals = [];
    if (!same || !this.shown || !this.shown.enlarged || this.economy || this.forced !== null ||
        tusse.state !== 'running' || last === null)
      return;
    this.intervals.push(now - last);
    if (this.intervals.length < this.paceFrames)
      return;
    var sorted = this.intervals.slice().sort(function(a, b) { return a - b; });
    this.intervals = [];
    if (sorted[sorted.length >> 1] > this.paceLimit()) {
      this.economy = true;
      console.info('tusse: frames of ' + this.frameText(this.drawn) + ' for device pixels miss the screen\'s ' +
                   'refreshes; drawing ' + this.frameText(1) + ' from now on, enlarged as the browser shows the page');
      this.layout();
    }
  },

  // The refresh period from a few animation frames while the page loads.
  // Frames closer than `refreshLeast` ms are not the screen's: a browser may
  // run two at once while the page's files arrive.
  refreshLeast: 2,
  refreshMeasure: function(frames) {
    var self = this;
    requestAnimationFrame(function(time) {
      if (self.refreshSeen !== null && time - self.refreshSeen >= self.refreshLeast)
        self.refresh = Math.min(self.refresh, time - self.refreshSeen);
      self.refreshSeen = time;
      if (frames > 1)
        self.refreshMeasure(frames - 1);
    });
  },

  fullscreenAvailable: function() {
    var stage = this.element('stage');
    return !!(document.fullscreenEnabled || document.webkitFullscreenEnabled) &&
           !!(stage.requestFullscreen || stage.webkitRequestFullscreen);
  },
  fullscreenToggle: function() {
    if (!this.fullscreenAvailable())
      return;
    if (document.fullscreenElement || document.webkitFullscreenElement) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      return;
    }
    var stage = this.element('stage');
    var asked = (stage.requestFullscreen || stage.webkitRequestFullscreen).call(stage);
    if (asked && asked.catch)
      asked.catch(function() {});
  },

  // Held while the show plays in sight; the browser drops it when the page
  // is hidden, so it is asked for again when the page comes back.
  wakeLockUpdate: function() {
    var want = tusse.state === 'running' && document.visibilityState === 'visible';
    var self = this;
    if (want && !this.wakeLock && !this.wakeLockAsking && navigator.wakeLock) {
      this.wakeLockAsking = true;
      navigator.wakeLock.request('screen').then(function(lock) {
        self.wakeLockAsking = false;
        self.wakeLock = lock;
        lock.addEventListener('release', function() {
          if (self.wakeLock === lock)
            self.wakeLock = null;
        });
        if (tusse.state !== 'running')
          self.wakeLockUpdate();
      }, function() { self.wakeLockAsking = false; });
    } else if (!want && this.wakeLock) {
      var lock = this.wakeLock;
      this.wakeLock = null;
      lock.release().catch(function() {});
    }
  },

  // The browser took the GL context (a GPU reset or switch, memory pressure).
  // Preventing the default asks for it back; the show plays on meanwhile,
  // its sound too, and the layer remakes what it made once it is back.
  glLost: function(event) {
    event.preventDefault();
    tusse.glLost = true;
    var status = this.element('status');
    if (tusse.state !== 'failed') {
      this.element('status-text').textContent = 'the graphics were taken away: waiting for the browser to give them back';
      status.classList.add('lost');
      status.hidden = false;
    }
  },
  glRestored: function() {
    tusse.glLost = false;
    tusse.glRestored = true;  // for the show's next frame (window.js)
    var status = this.element('status');
    if (status.classList.contains('lost')) {
      status.classList.remove('lost');
      status.hidden = tusse.state !== 'loading';
    }
  },
};

window.addEventListener('resize', function() { tusseScreen.layout(); });
// A window moved to a screen of another pixel ratio need not be resized.
(function watchRatio() {
  var query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
  var changed = function() {
    query.removeEventListener('change', changed);
    tusseScreen.layout();
    watchRatio();
  };
  query.addEventListener('change', changed);
})();
document.addEventListener('fullscreenchange', function() { tusseScreen.layout(); });
document.addEventListener('visibilitychange', function() { tusseScreen.wakeLockUpdate(); });
tusseScreen.element('fullscreen').hidden = !tusseScreen.fullscreenAvailable();
tusseScreen.element('fullscreen').addEventListener('click', function(event) {
  tusseScreen.fullscreenToggle();
  tussePage.gesture(event);
});
tusseScreen.element('canvas').addEventListener('webglcontextlost', function(event) { tusseScreen.glLost(event); });
tusseScreen.element('canvas').addEventListener('webglcontextrestored', function() { tusseScreen.glRestored(); });
tusseScreen.forced = tusseScreen.scaleAsked(tussePage.setting('scale'));
tusseScreen.layout();
tusseScreen.refreshMeasure(30);
