// What the viewer sees of the show's frames. The show draws at its own size
// (640x480) into a frame of the GL layer's own; #canvas is sized in device
// pixels, and each frame is enlarged onto it by whole pixels as far as that
// fits (each pixel repeated, as the capture's scaler does), then filtered
// only for the remainder, its aspect kept (the layer's two blits, with the
// sizes from frameSize()). Below twice the frame nothing can be repeated,
// and the browser's own filtering as it shows a canvas of the frame's size
// costs less than a blit. Where enlarging on the canvas makes the show miss
// the screen's refreshes (a software renderer at device pixels), the page
// falls back to that for good. While no frames come (a message box, the
// end), a changed window only rescales the last picture.
//
// Here too: fullscreen, the screen wake lock while the show plays, and the
// GL context that the browser can take away and give back.
'use strict';

var tusseScreen = {
  width: 640,
  height: 480,
  wakeLock: null,
  wakeLockAsking: false,
  glRebuilt: false,
  // The screen's refresh period (ms), the shortest wait for an animation
  // frame seen while the page loads, and the waits between presents while
  // the show is enlarged on the canvas.
  refresh: Infinity,
  refreshSeen: null,
  intervals: [],
  lastPresent: null,
  economy: false,

  element: function(id) { return document.getElementById(id); },

  sourceSize: function(width, height) {
    this.width = width;
    this.height = height;
    this.layout();
  },

  framesFlow: function() {
    return tusse.state === 'loading' || tusse.state === 'ready' || tusse.state === 'running';
  },

  // The canvas's size in device pixels, from the stage's size in CSS pixels.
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
    var enlarged = whole > 1 && !this.economy;
    var width = enlarged ? shown[0] : this.width, height = enlarged ? shown[1] : this.height;
    if (!this.framesFlow())
      return;
    // A new size clears the canvas: only while frames come to fill it.
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    tusse.scale = {ratio: ratio, fit: fit, whole: enlarged ? whole : 1, width: width, height: height,
                   shown: shown, filtered: !exact, economy: this.economy};
  },

  // For the show's next present: the canvas's size and the whole pixels.
  frameSize: function() {
    if (!tusse.scale)
      this.layout();
    return tusse.scale;
  },

  present: function(now) {
    if (this.glRebuilt && !tusse.glLost) {
      this.glRebuilt = false;
      tusse.glBackTime = now;
    }
    this.paceCheck(now);
  },

  // Two seconds of presents at the screen's refresh or near it, or the
  // fallback: the median wait over half as long again as a refresh.
  paceFrames: 120,
  paceLimit: function() { return 1.5 * this.refresh; },
  paceCheck: function(now) {
    var last = this.lastPresent;
    this.lastPresent = now;
    if (this.economy || tusse.state !== 'running' || !tusse.scale || tusse.scale.whole < 2 || last === null)
      return;
    this.intervals.push(now - last);
    if (this.intervals.length < this.paceFrames)
      return;
    var sorted = this.intervals.slice().sort(function(a, b) { return a - b; });
    this.intervals = [];
    if (sorted[sorted.length >> 1] > this.paceLimit()) {
      this.economy = true;
      console.info('tusse: frames at device pixels miss the screen\'s refreshes; enlarging as the browser shows the page');
      this.layout();
    }
  },

  // The refresh period from a few animation frames while the page loads.
  refreshMeasure: function(frames) {
    var self = this;
    requestAnimationFrame(function(time) {
      if (self.refreshSeen !== null)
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
tusseScreen.layout();
tusseScreen.refreshMeasure(30);
