// The page as a player: pause and resume, seeks (keys, the timeline, the
// media session), links to a moment (#t=, the media-fragment form), the
// control bar, mute and volume, loop, and the list of keys. The show's clock
// stays the sound's play cursor: a seek asks the show to play on from a
// sound frame (a message of the page's queue), and a pause stops the sound's
// output and holds the frame loop, so that the clock stands with it.
'use strict';

var tussePlayer = {
  rate: 44100,
  length: 90,           // seconds: at or past it the show ends
  frame: 1 / 60,        // a step of , and .
  scenes: [0, 25.55, 51.0, 76.8],
  barIdle: 2500,        // ms of stillness before the bar hides during play
  seeking: null,        // {target, asked, key, taken} until its picture is shown
  startAt: null,        // seconds the first frame is to seek to (#t=)
  range: null,          // {start, end} of a #t= range, end null for none
  loop: false,
  muted: false,
  volume: 1,
  hold: null,           // the frame loop's wake-up while paused
  barTimer: null,
  touchShown: false,
  dragging: false,

  element: function(id) { return document.getElementById(id); },

  // "1:23.5" for 83.5 s (tenths, cut rather than rounded: the time shown is passed).
  timeText: function(seconds) {
    var tenths = Math.max(0, Math.floor(seconds * 10 + 1e-6));
    var minutes = Math.floor(tenths / 600);
    var rest = tenths - minutes * 600;
    var whole = Math.floor(rest / 10);
    return minutes + ':' + (whole < 10 ? '0' : '') + whole + '.' + (rest % 10);
  },
  // Media-fragment time: "83.5", "1:23.5", "0:01:23.5", or "npt:" before them.
  timeParse: function(text) {
    var found = /^(?:npt:)?(?:(?:(\d+):)?(\d+):)?(\d+(?:\.\d*)?)$/.exec(text || '');
    if (!found)
      return null;
    var hours = Number(found[1] || 0), minutes = Number(found[2] || 0), seconds = Number(found[3]);
    if ((found[2] !== undefined && seconds >= 60) || (found[1] !== undefined && minutes >= 60))
      return null;
    return hours * 3600 + minutes * 60 + seconds;
  },
  // #t=START, #t=START,END or #t=,END: {start, end}, or null.
  fragmentParse: function(hash) {
    var parts = (hash || '').replace(/^#/, '').split('&');
    for (var i = 0; i < parts.length; i++) {
      var pair = /^t=([^,]*)(?:,(.*))?$/.exec(parts[i]);
      if (!pair)
        continue;
      var start = pair[1] === '' ? 0 : this.timeParse(decodeURIComponent(pair[1]));
      var end = pair[2] === undefined ? null : this.timeParse(decodeURIComponent(pair[2]));
      if (start === null || (pair[1] === '' && pair[2] === undefined) ||
          (pair[2] !== undefined && (end === null || end <= start)))
        return null;
      return {start: Math.min(start, this.length), end: end};
    }
    return null;
  },
  linkText: function(seconds) {
    var base = location.href.replace(/#.*$/, '');
    return base + '#t=' + (Math.floor(seconds * 10 + 1e-6) / 10);
  },

  playing: function() { return tusse.state === 'running'; },
  // The time shown: a seek's target until its picture is up.
  now: function() {
    return this.seeking ? this.seeking.target : tusse.showTime();
  },

  // Back in the frame loop: while paused, the show waits here after each
  // present until something wants a new frame (a seek, the end, Escape).
  frameHeld: function(wake) {
    if (tusse.mode === 'live' && (!tusse.paused || tussePage.messages.length || tussePage.escapePressed || tusse.state !== 'running'))
      return false;
    this.hold = wake;
    return true;
  },
  // In a task of its own: the show must not run on inside the event that
  // woke it (an Escape would close the farewell box it opens at once).
  release: function() {
    if (tusse.mode !== 'live')
      return;  // the recording plays: the live show is held for good
    var wake = this.hold;
    this.hold = null;
    if (wake)
      setTimeout(wake, 0);
  },

  pauseSet: function(paused) {
    if (!this.playing() || paused === tusse.paused)
      return;
    tusse.paused = paused;
    tussePage.pauseListeners.forEach(function(listener) { listener(paused); });
    if (!paused)
      this.release();
    this.show();
  },
  toggle: function() { this.pauseSet(!tusse.paused); },

  // Seeks to `seconds` of the show (clamped to it; at or past its end the
  // show ends as it does there). Before the first frame it is where the
  // show starts.
  seek: function(seconds, key) {
    if (tusse.state === 'ended' || tusse.state === 'failed' || !isFinite(seconds))
      return;
    seconds = Math.max(0, Math.min(seconds, this.length + this.frame));
    if (!tussePage.started) {
      this.startAt = seconds;
      this.show();
      return;
    }
    var frame = Math.round(seconds * this.rate);
    var kind = tussePage.message.seek;
    // A drag's seeks are one: only the latest waits.
    tussePage.messages = tussePage.messages.filter(function(m) { return m.kind !== kind; });
    if (tusse.mode === 'recording')
      tusseRecording.seek(frame / this.rate);
    else
      tussePage.messages.push({kind: kind, code: frame});
    this.seeking = {target: frame / this.rate, asked: performance.now(), key: key || null, taken: false};
    tusse.seeking = true;
    this.release();
    this.show();
  },
  seekBy: function(seconds, key) { this.seek(this.now() + seconds, key); },
  // One frame of 60 a second, from the frame the clock stands at.
  step: function(frames, key) {
    if (!tusse.paused)
      return;
    var at = Math.round(this.now() * this.rate / 735);
    this.seek((at + frames) * 735 / this.rate, key);
  },
  seekTaken: function() {
    if (this.seeking)
      this.seeking.taken = true;
  },

  // Each presented frame of play.
  presented: function(now, index) {
    if (index === 0 && this.startAt !== null && this.startAt > 0) {
      // The first frame is the show's start; the one asked for comes next.
      var at = this.startAt;
      this.startAt = null;
      this.element('canvas').style.visibility = 'hidden';
      this.seek(at, 'link');
    } else if (this.seeking && this.seeking.taken) {
      var record = {key: this.seeking.key, target: this.seeking.target, ms: now - this.seeking.asked,
                    time: tusse.showTime(), shownMs: null};
      tusse.seeks.push(record);
      // The next animation frame: the picture has reached the screen.
      var asked = this.seeking.asked;
      requestAnimationFrame(function() { record.shownMs = performance.now() - asked; });
      if (tusse.seeks.length > 100)
        tusse.seeks.shift();
      this.seeking = null;
      tusse.seeking = false;
      this.element('canvas').style.visibility = '';
    }
    if (!this.seeking && this.range && !tusse.paused) {
      var end = this.range.end === null ? (this.loop ? this.length - 0.1 : null) : this.range.end;
      if (end !== null && tusse.showTime() >= end) {
        if (this.loop)
          this.seek(this.range.start, 'loop');
        else
          this.pauseSet(true);
      }
    } else if (!this.seeking && this.loop && !tusse.paused && tusse.showTime() >= this.length - 0.1) {
      this.seek(0, 'loop');
    }
    this.update();
  },

  muteSet: function(muted) {
    this.muted = muted;
    tusse.muted = muted;
    this.volumeApply();
  },
  volumeSetTo: function(volume) {
    this.volume = Math.max(0, Math.min(1, Math.round(volume * 20) / 20));
    tusse.volume = this.volume;
    if (this.volume > 0 && this.muted)
      this.muteSet(false);
    this.volumeApply();
  },
  volumeApply: function() {
    var volume = this.muted ? 0 : this.volume;
    tussePage.volumeListeners.forEach(function(listener) { listener(volume); });
    this.update();
  },
  loopSet: function(loop) {
    this.loop = loop;
    tusse.loop = loop;
    this.update();
  },

  copyLink: function() {
    var text = this.linkText(this.now());
    tusse.copiedLink = text;
    var note = this.element('copied');
    var said = function(message) {
      note.textContent = message;
      note.hidden = false;
      setTimeout(function() { note.hidden = true; }, 2000);
    };
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(text).then(function() { said('link copied: ' + text); },
                                                function() { said('copy this link: ' + text); });
    else
      said('copy this link: ' + text);
  },

  helpToggle: function() {
    var keys = this.element('keys');
    keys.hidden = !keys.hidden;
    this.element('help').setAttribute('aria-expanded', String(!keys.hidden));
  },

  // The page's keys while the show plays; true when the key was the player's.
  keyDown: function(event) {
    if (event.ctrlKey || event.altKey || event.metaKey)
      return false;
    var key = event.key, onTimeline = event.target === this.element('timeline');
    var onControl = event.target && event.target.closest && event.target.closest('#bar button, #bar input');
    if ((key === ' ' || key === 'Enter') && onControl)
      return false;  // the control's own activation
    var actions = {
      ' ': function(p) { p.toggle(); }, 'k': function(p) { p.toggle(); },
      'ArrowLeft': function(p) { p.seekBy(-5, key); }, 'ArrowRight': function(p) { p.seekBy(5, key); },
      'j': function(p) { p.seekBy(-10, key); }, 'l': function(p) { p.seekBy(10, key); },
      'PageDown': function(p) { if (onTimeline) p.seekBy(-10, key); },
      'PageUp': function(p) { if (onTimeline) p.seekBy(10, key); },
      'Home': function(p) { p.seek(0, key); },
      'End': function(p) { if (onTimeline) p.seek(p.length, key); },
      ',': function(p) { p.step(-1, key); }, '.': function(p) { p.step(1, key); },
      'm': function(p) { p.muteSet(!p.muted); },
      'ArrowUp': function(p) { if (onTimeline) p.seekBy(5, key); else p.volumeSetTo(p.volume + 0.1); },
      'ArrowDown': function(p) { if (onTimeline) p.seekBy(-5, key); else p.volumeSetTo(p.volume - 0.1); },
      '?': function(p) { p.helpToggle(); },
    };
    var name = key.length === 1 ? key.toLowerCase() : key;
    if (/^[0-9]$/.test(key)) {
      this.seek(Number(key) * this.length / 10, key);
    } else if (actions[name]) {
      if (event.target === this.element('volume') && /^Arrow/.test(key))
        return false;  // the slider's own
      actions[name](this);
    } else {
      return false;
    }
    event.preventDefault();
    this.show();
    return true;
  },

  // The bar: up on a move, a tap or focus; down after stillness in play.
  show: function() {
    var bar = this.element('bar');
    bar.classList.remove('idle');
    tussePage.cursorShow(true);
    clearTimeout(this.barTimer);
    var self = this;
    this.barTimer = setTimeout(function() { self.idle(); }, this.barIdle);
    this.update();
  },
  idle: function() {
    var bar = this.element('bar');
    if (tusse.state !== 'running' || tusse.paused || this.dragging || bar.contains(document.activeElement) ||
        !this.element('keys').hidden)
      return;
    bar.classList.add('idle');
    tussePage.cursorShow(false);
  },

  // What the bar and the notices say now.
  update: function() {
    var t = Math.min(this.now(), this.length);
    if (!tussePage.started && this.startAt !== null)
      t = this.startAt;
    var played = this.element('play');
    played.textContent = tusse.paused || !this.playing() ? 'play' : 'pause';
    played.setAttribute('aria-label', tusse.paused || !this.playing() ? 'Play' : 'Pause');
    this.element('time').textContent = this.timeText(t) + ' / ' + this.timeText(this.length);
    var timeline = this.element('timeline');
    timeline.setAttribute('aria-valuenow', t.toFixed(1));
    timeline.setAttribute('aria-valuetext', this.timeText(t));
    this.element('timeline-fill').style.width = (100 * t / this.length) + '%';
    var mute = this.element('mute');
    mute.textContent = this.muted ? 'unmute' : 'mute';
    mute.setAttribute('aria-pressed', String(this.muted));
    this.element('volume').value = String(this.muted ? 0 : this.volume);
    this.element('loop').setAttribute('aria-pressed', String(this.loop));
    var said = tusse.state === 'running' ? (this.seeking ? 'seeking to ' + this.timeText(this.seeking.target)
                                                          : tusse.paused ? 'paused at ' + this.timeText(t) : '')
                                         : '';
    var note = this.element('player-note');
    note.textContent = said;
    note.hidden = said === '';
    if (tusse.state === 'ready' || tusse.state === 'loading')
      this.element('start').textContent = this.startAt ? 'click to start at ' + this.timeText(this.startAt)
                                                         : 'click to start';
    this.mediaPosition(t);
  },

  timelineSeek: function(event) {
    var box = this.element('timeline').getBoundingClientRect();
    var part = Math.max(0, Math.min(1, (event.clientX - box.left) / Math.max(1, box.width)));
    this.seek(part * this.length, 'timeline');
  },

  mediaSession: function() {
    if (!('mediaSession' in navigator))
      return;
    var session = navigator.mediaSession, self = this;
    var icon = document.querySelector('link[rel="icon"]').href;
    if (typeof MediaMetadata === 'function')
      session.metadata = new MediaMetadata({title: 'TUSSE!!!!1', artwork: [{src: icon, sizes: '64x64',
                                                                            type: 'image/svg+xml'}]});
    var handlers = {
      play: function() { tussePage.gesture(null); self.pauseSet(false); },
      pause: function() { self.pauseSet(true); },
      seekbackward: function(d) { self.seekBy(-(d && d.seekOffset || 10), 'seekbackward'); },
      seekforward: function(d) { self.seekBy(d && d.seekOffset || 10, 'seekforward'); },
      seekto: function(d) { if (d && typeof d.seekTime === 'number') self.seek(d.seekTime, 'seekto'); },
    };
    tusse.mediaActions = [];
    Object.keys(handlers).forEach(function(action) {
      try {
        session.setActionHandler(action, handlers[action]);
        tusse.mediaActions.push(action);
      } catch (error) {
        // A browser without that action.
      }
    });
    this.mediaHandlers = handlers;
  },
  mediaPosition: function(t) {
    if (!('mediaSession' in navigator))
      return;
    var session = navigator.mediaSession;
    session.playbackState = this.playing() ? (tusse.paused ? 'paused' : 'playing') : 'none';
    if (session.setPositionState && this.playing()) {
      try {
        session.setPositionState({duration: this.length, playbackRate: 1, position: Math.min(t, this.length)});
      } catch (error) {
        // A position out of range: not given.
      }
    }
  },

  init: function() {
    tusse.paused = false;
    tusse.mode = 'live';
    tusse.seeking = false;
    tusse.seeks = [];
    tusse.muted = false;
    tusse.volume = 1;
    tusse.loop = false;
    tusse.copiedLink = null;
    var self = this;
    var range = this.fragmentParse(location.hash);
    if (range) {
      this.range = range.end === null ? null : range;
      this.startAt = range.start;
    }
    tusse.range = this.range;
    var marks = this.element('timeline-marks');
    this.scenes.forEach(function(start) {
      var mark = document.createElement('span');
      mark.className = 'mark';
      mark.style.left = (100 * start / self.length) + '%';
      marks.appendChild(mark);
    });
    var click = function(id, action) {
      self.element(id).addEventListener('click', function(event) {
        event.stopPropagation();
        tussePage.gesture(event);
        action();
        self.show();
      });
    };
    click('play', function() { if (tusse.state === 'running') self.toggle(); });
    click('mute', function() { self.muteSet(!self.muted); });
    click('loop', function() { self.loopSet(!self.loop); });
    click('copy-link', function() { self.copyLink(); });
    click('help', function() { self.helpToggle(); });
    this.element('volume').addEventListener('input', function(event) {
      self.volumeSetTo(Number(event.target.value));
    });
    var timeline = this.element('timeline');
    timeline.addEventListener('pointerdown', function(event) {
      event.stopPropagation();
      tussePage.gesture(event);
      self.dragging = true;
      if (timeline.setPointerCapture)
        timeline.setPointerCapture(event.pointerId);
      self.timelineSeek(event);
    });
    timeline.addEventListener('pointermove', function(event) {
      if (self.dragging)
        self.timelineSeek(event);
    });
    var dragEnd = function() { self.dragging = false; self.show(); };
    timeline.addEventListener('pointerup', dragEnd);
    timeline.addEventListener('pointercancel', dragEnd);
    timeline.addEventListener('click', function(event) { event.stopPropagation(); });
    var bar = this.element('bar');
    bar.addEventListener('click', function(event) { event.stopPropagation(); });
    bar.addEventListener('focusin', function() { self.show(); });
    var stage = this.element('stage');
    stage.addEventListener('pointermove', function() { self.show(); });
    // A tap while the bar is down brings it up and does no more.
    stage.addEventListener('pointerdown', function(event) {
      self.touchShown = event.pointerType === 'touch' && bar.classList.contains('idle');
      self.show();
    });
    window.addEventListener('hashchange', function() {
      var link = self.fragmentParse(location.hash);
      if (!link)
        return;
      self.range = link.end === null ? null : link;
      tusse.range = self.range;
      self.seek(link.start, 'link');
    });
    this.mediaSession();
    this.update();
    this.show();
  },

  // A click on the picture: the first starts the show, later ones pause and
  // resume (not while the browser holds the sound: that click resumes it).
  pictureClick: function() {
    if (this.touchShown) {
      this.touchShown = false;
      return;
    }
    if (tusse.state === 'running' && !tusse.soundHeld && tussePage.started)
      this.toggle();
  },
};

tussePlayer.init();
