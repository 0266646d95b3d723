// The show's recording (tusse.mp4, made by the capture), played with the
// page's own player (its bar, keys, #t= links and media session) where the
// live show cannot run: no WebAssembly or WebGL 2, said in one line; when the
// viewer asks for it ("watch the recording", ?recording=1); and, on a click,
// where the live show's frames miss the screen's refreshes even at 640x480.
// Its clock is the video's time, as the live show's is the sound's cursor.
// The file is asked for only once it is to play.
'use strict';

var tusseRecording = {
  video: null,
  frames: 0,          // presented since it began to play
  note: null,         // the one line that says why
  link: null,         // "watch the recording"
  offer: null,        // "play the recording instead"
  paced: [],          // present times of the live show's frames, while they are checked
  paceSeconds: 3,     // that long below the screen's refresh and the recording is offered

  element: function(id) { return document.getElementById(id); },
  available: function() { return !!tusseLoad.files.files['tusse.mp4']; },
  asked: function() { return tussePage.query.get('recording') === '1'; },

  // This page's address with or without ?recording=1, at `seconds` of the show.
  address: function(recording, seconds) {
    var url = new URL(location.href);
    if (recording)
      url.searchParams.set('recording', '1');
    else
      url.searchParams.delete('recording');
    if (seconds > 0)
      url.hash = 't=' + Math.floor(seconds * 10 + 1e-6) / 10;
    return url.href;
  },

  // Instead of the live show: true when the recording is what plays. `lacking`
  // names what the browser lacks for the live show, or is null.
  instead: function(lacking) {
    if (!this.available())
      return false;
    this.keysWatch();
    if (!lacking && !this.asked()) {
      this.linkMake();
      return false;
    }
    this.play(null);
    if (lacking)
      this.say('This browser has no ' + lacking + ', which the live show needs: here is its recording.');
    return true;
  },

  say: function(text) {
    if (!this.note) {
      this.note = document.createElement('p');
      this.note.className = 'recording-note';
      this.note.setAttribute('role', 'status');
      this.element('stage').appendChild(this.note);
    }
    this.note.textContent = text;
  },

  // The recording in the canvas's place, from `at` seconds of the show (null:
  // where the address says, after the click to start).
  play: function(at) {
    var self = this, video = document.createElement('video');
    this.video = video;
    tusse.mode = 'recording';
    video.className = 'recording';
    video.playsInline = true;
    video.preload = 'auto';
    video.muted = tussePlayer.muted;
    video.volume = tussePlayer.volume;
    var canvas = this.element('canvas');
    canvas.style.display = 'none';
    canvas.after(video);
    tusse.showTime = function() { return video.currentTime; };
    tussePage.gestureListeners = [function() { self.gesture(); }];
    tussePage.pauseListeners = [function(paused) { self.pauseSet(paused); }];
    tussePage.volumeListeners = [function(volume) {
      video.volume = volume;
      video.muted = volume === 0;
    }];
    video.addEventListener('loadeddata', function() {
      if (tusse.state === 'loading')
        tussePage.setState('ready');
    });
    video.addEventListener('error', function() {
      var error = video.error;
      tussePage.fail('Could not load the recording: ' + tusseLoad.url('tusse.mp4') + ': ' +
                     (error && error.message ? error.message : 'the browser cannot play it'),
                     function() { video.load(); });
    });
    video.addEventListener('seeked', function() {
      tussePlayer.seekTaken();
      self.presented();
    });
    video.addEventListener('ended', function() {
      if (!tussePlayer.loop && !tussePlayer.seeking)
        tussePage.ended(0);
    });
    video.src = tusseLoad.url('tusse.mp4');
    this.frameWatch();
    if (at !== null) {
      video.currentTime = at;
      this.started = true;
      video.play().catch(function() { tussePlayer.pauseSet(true); });
    }
  },

  // The click that starts it (the browser lets sound start on it).
  started: false,
  gesture: function() {
    var video = this.video;
    if (this.started || (tusse.state !== 'ready' && tusse.state !== 'loading'))
      return;
    this.started = true;
    if (tussePlayer.startAt)
      video.currentTime = tussePlayer.startAt;
    video.play().catch(function(error) { tussePage.fail('The recording would not play: ' + error.message); });
  },
  pauseSet: function(paused) {
    if (paused)
      this.video.pause();
    else
      this.video.play().catch(function() {});
  },
  // The player's seek; past the end the show ends, as the live one does.
  seek: function(seconds) {
    if (seconds >= tussePlayer.length) {
      this.video.pause();
      tussePage.ended(0);
      return;
    }
    this.video.currentTime = seconds;
  },

  // Each frame the video shows is a presented frame of the show.
  presented: function() {
    if (tusse.state === 'ended' || tusse.state === 'failed' || !this.started)
      return;
    tussePage.framePresented(this.frames++, 0, 0);
  },
  frameWatch: function() {
    var self = this, video = this.video, last = -1;
    if (typeof video.requestVideoFrameCallback === 'function') {
      var each = function() {
        self.presented();
        video.requestVideoFrameCallback(each);
      };
      video.requestVideoFrameCallback(each);
      return;
    }
    (function poll() {
      if (!video.paused && video.currentTime !== last) {
        last = video.currentTime;
        self.presented();
      }
      requestAnimationFrame(poll);
    })();
  },

  // The live show's way over: the viewer's click plays on from the moment
  // it stood at, its sound stopped and its frame loop held for good.
  fromLive: function() {
    var at = tusse.showTime();
    tussePlayer.pauseSet(true);
    tussePlayer.seeking = null;
    tusse.seeking = false;
    tussePage.messages = [];
    tusse.paused = false;
    this.offerShow(false);
    this.linkShow(false);
    this.play(at);
  },

  // "watch the recording": a plain link before the live show plays (the
  // page starts again as the recording), the way over once it plays (then
  // in the bar).
  linkShow: function(shown) {
    if (!this.link)
      return;
    this.link.hidden = !shown;
  },
  linkMake: function() {
    var self = this, link = document.createElement('a');
    link.className = 'recording-link';
    link.textContent = 'watch the recording';
    link.href = this.address(true, 0);
    link.addEventListener('click', function(event) {
      event.stopPropagation();
      if (tussePage.started && tusse.state === 'running' && tusse.mode === 'live') {
        event.preventDefault();
        self.fromLive();
      }
    });
    // Its address follows the moment the player is at.
    link.addEventListener('pointerenter', function() { link.href = self.address(true, tussePlayer.now()); });
    link.addEventListener('focus', function() { link.href = self.address(true, tussePlayer.now()); });
    this.element('stage').appendChild(link);
    this.link = link;
  },

  offerShow: function(shown) {
    if (!shown && !this.offer)
      return;
    if (!this.offer) {
      var self = this, offer = document.createElement('button');
      offer.type = 'button';
      offer.className = 'recording-offer';
      offer.textContent = 'play the recording instead';
      offer.addEventListener('click', function(event) {
        event.stopPropagation();
        self.fromLive();
      });
      this.element('stage').appendChild(offer);
      this.offer = offer;
    }
    this.offer.hidden = !shown;
  },

  // Each frame of the live show: drawn at 640x480, shown as the browser
  // shows the page, and still below the screen's refresh for `paceSeconds`
  // (the median wait over half as long again as a refresh), the recording
  // is offered. A pause, a seek or a hidden page starts the count again.
  livePresented: function(now) {
    // Once the show plays, the link is one of the bar's.
    var bar = this.element('bar');
    if (this.link && this.link.parentNode !== bar && tussePage.started)
      bar.appendChild(this.link);
    // A stepped clock or a forced scale (test settings) is not the screen's pace.
    if (tusse.mode !== 'live' || !this.available() || (this.offer && !this.offer.hidden) ||
        tussePage.setting('fps') !== null || tusseScreen.forced !== null)
      return;
    var shown = tusseScreen.shown;
    var checked = tusse.state === 'running' && !tusse.paused && !tusse.seeking && !document.hidden &&
                  tusseScreen.drawn === 1 && shown && !shown.enlarged && isFinite(tusseScreen.refresh);
    if (!checked) {
      this.paced = [];
      return;
    }
    this.paced.push(now);
    if (now - this.paced[0] < this.paceSeconds * 1000)
      return;
    var waits = [];
    for (var i = 1; i < this.paced.length; i++)
      waits.push(this.paced[i] - this.paced[i - 1]);
    waits.sort(function(a, b) { return a - b; });
    this.paced = [];
    if (waits[waits.length >> 1] > tusseScreen.paceLimit()) {
      console.info('tusse: the live show\'s frames miss the screen\'s refreshes; offering the recording');
      this.offerShow(true);
    }
  },

  // Escape ends the recording as it ends the live show.
  keysWatch: function() {
    document.addEventListener('keydown', function(event) {
      if (event.key === 'Escape' && tusse.mode === 'recording' && tussePage.started && tusse.state === 'running') {
        tusseRecording.video.pause();
        tussePage.ended(0);
      }
    });
  },
};
