// What the viewer sees of the show's frames. The show draws into #canvas at
// its own size (640x480); #screen is sized in device pixels and gets each
// frame enlarged by whole pixels as far as that fits (each pixel repeated,
// as the capture's scaler does), then filtered only for the remainder, its
// aspect kept. A copy of the last frame redraws the screen when the window
// or the pixel ratio changes while no frames come (a message box, the end).
//
// Here too: fullscreen, the screen wake lock while the show plays, and the
// GL context that the browser can take away and give back.
'use strict';

var tusseScreen = {
  width: 640,
  height: 480,
  last: null,     // the last frame at the show's size
  enlarged: null, // ...repeated by whole pixels, when filtering follows
  wakeLock: null,
  wakeLockAsking: false,
  glLostTime: null,
  glRebuilt: false,

  element: function(id) { return document.getElementById(id); },

  canvas2d: function(width, height) {
    var canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  },

  sourceSize: function(width, height) {
    this.width = width;
    this.height = height;
    this.last = this.canvas2d(width, height);
    this.layout();
  },

  // The screen's size in device pixels, from the stage's size in CSS pixels.
  layout: function() {
    var stage = this.element('stage'), screen = this.element('screen');
    var ratio = window.devicePixelRatio || 1;
    var room = [Math.max(1, Math.round(stage.clientWidth * ratio)), Math.max(1, Math.round(stage.clientHeight * ratio))];
    var fit = Math.min(room[0] / this.width, room[1] / this.height);
    var whole = Math.max(1, Math.floor(fit + 1e-9));
    var width = Math.max(1, Math.min(room[0], Math.round(this.width * fit)));
    var height = Math.max(1, Math.min(room[1], Math.round(this.height * fit)));
    if (screen.width !== width || screen.height !== height) {
      screen.width = width;
      screen.height = height;
    }
    screen.style.width = width / ratio + 'px';
    screen.style.height = height / ratio + 'px';
    var exact = width === this.width * whole && height === this.height * whole;
    this.enlarged = exact || whole === 1 ? null : this.canvas2d(this.width * whole, this.height * whole);
    tusse.scale = {ratio: ratio, fit: fit, whole: whole, width: width, height: height, filtered: !exact};
    this.redraw();
  },

  redraw: function() {
    if (!this.last)
      return;
    var screen = this.element('screen');
    var out = screen.getContext('2d', {alpha: false});
    var from = this.last;
    if (this.enlarged) {
      var big = this.enlarged.getContext('2d');
      big.imageSmoothingEnabled = false;
      big.drawImage(from, 0, 0, this.enlarged.width, this.enlarged.height);
      from = this.enlarged;
    }
    var exact = !tusse.scale.filtered;
    out.imageSmoothingEnabled = !exact;
    out.imageSmoothingQuality = 'high';
    out.drawImage(from, 0, 0, screen.width, screen.height);
  },

  // A frame the show has just drawn (its drawing buffer is still this
  // frame's until control goes back to the browser).
  present: function(canvas, now) {
    if (tusse.glLost)
      return;  // the canvas is blank: the last good picture stays
    if (this.glRebuilt) {
      this.glRebuilt = false;
      tusse.glBackTime = now;
    }
    if (!this.last)
      this.sourceSize(canvas.width, canvas.height);
    this.last.getContext('2d').drawImage(canvas, 0, 0);
    this.redraw();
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
    this.glLostTime = performance.now();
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
