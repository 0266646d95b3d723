// The Web Audio side of the sound device (linked with --js-library; the C++
// side is sound_web.cpp): the AudioContext at the output format, the output
// that plays its own copy of the ring (page/sound-worklet.js), the play
// cursor as it is heard, and the user gesture that lets sound start. The
// page (page/page.js, `tussePage`) calls the gesture listener inside each
// click or key; the context is made or resumed right there.
//
// The browser may stop the context under a playing show (another tab, a
// call, a lock screen: 'suspended', or Safari's 'interrupted'). The page
// then asks for a click (tussePage.soundHeld), the cursor stands meanwhile,
// and the click's gesture resumes the context.
//
// Test settings in the page's address, the first two only with test=1
// (tussePage.setting), as a viewer given them would see no show or hear none:
//   fps=N               the cursor moves by exactly 44100 / N frames for each
//                       frame presented once playing (sound_web.cpp), and
//                       the output stays silent;
//   autostart=1         no gesture needed (for stepped runs: no context is
//                       made without one);
//   audio=script-processor  the script processor even where worklets exist.
//
// An output that cannot be made (no worklet and no script processor, a
// context the browser refuses) is said on the page, whose "try again" (a
// click) makes it again; the show waits for it meanwhile.
mergeInto(LibraryManager.library, {
  $tusseSound__postset: 'tusseSound.init();',
  $tusseSound: {
    rate: 44100,
    stepped: 0,
    autostart: false,
    forced: null,
    gestureCame: false,
    closed: false,      // the show has closed its sound: no context is made again
    waiting: null,      // the first play's wake-up while it waits for the gesture
    context: null,
    output: null,       // {node, kind, send(message, transfer)} once made
    making: null,       // the promise of the output being made
    ringAddress: 0,
    ringBytes: 0,
    playing: false,
    held: false,        // playing, but the browser has stopped the context
    // The viewer's pause: the output stops and the cursor stands where it
    // was heard; resuming plays on from that very frame.
    paused: false,
    gain: null,         // the viewer's volume, between the output and the speakers
    volume: 1,
    // The position last set, in frames, and its epoch: reports of the output
    // made before it are not counted.
    startFrame: 0,
    epoch: 0,
    // Frames played since the position was set, as the latest report says,
    // and the context frame at which the last of them ends.
    reportPlayed: 0,
    reportEnd: 0,
    // When (performance.now()) the context last began running, and the
    // context's time as last seen with the moment it was first seen (for
    // contexts that give no output timestamps).
    runningSince: 0,
    seenTime: -1,
    seenAt: 0,
    shown: 0,           // frames the cursor last stood at (it never goes back)
    playedBefore: 0,    // before the position was last set, for tusse.audioFrames

    init: function() {
      var query = new URLSearchParams(location.search);
      var setting = function(name) {
        return typeof tussePage !== 'undefined' && tussePage.setting ? tussePage.setting(name) : null;
      };
      var fps = parseInt(setting('fps'), 10);
      this.stepped = fps > 0 ? fps : 0;
      this.autostart = setting('autostart') === '1';
      this.forced = query.get('audio');
      if (typeof tusse !== 'undefined') {
        tusse.audio = null;
        tusse.audioFrames = 0;
        tusse.audioContext = null;
        // A gesture before this program had loaded: the page has had its
        // activation, which lets a context start later too.
        if (tusse.clickTime !== null && tusse.clickTime !== undefined)
          this.gestureCame = true;
      }
      if (typeof tussePage !== 'undefined') {
        tussePage.gestureListeners.push(function() { tusseSound.gesture(); });
        tussePage.pauseListeners.push(function(paused) { tusseSound.pauseSet(paused); });
        tussePage.volumeListeners.push(function(volume) { tusseSound.volumeSet(volume); });
      }
    },

    contextClass: function() {
      return window.AudioContext || window.webkitAudioContext;
    },

    stopped: function(context) {
      return context.state === 'suspended' || context.state === 'interrupted';
    },

    // Inside the gesture: browsers let sound start only from here.
    gesture: function() {
      if (this.closed)
        return;
      this.gestureCame = true;
      if (this.context && this.stopped(this.context))
        this.context.resume().catch(function(error) { console.warn('The sound did not resume:', error); });
      else if (!this.context && this.contextClass())
        this.contextMake();
      if (this.waiting) {
        var wake = this.waiting;
        this.waiting = null;
        this.whenStartable(wake);
      }
    },

    contextMake: function() {
      var Context = this.contextClass();
      this.output = null;
      var self = this;
      try {
        this.context = new Context({sampleRate: this.rate});
      } catch (error) {
        console.warn('Web Audio refused the output format:', error);
        this.context = null;
        this.making = new Promise(function(resolve) {
          self.trouble('the browser refused it an audio output (' + (error.message || error) + ')', function() {
            self.contextMake();
            self.making.then(resolve);
          });
        });
        return false;
      }
      var context = this.context;
      context.addEventListener('statechange', function() { self.stateChanged(context); });
      this.runningSince = performance.now();
      this.seenTime = -1;
      if (typeof tusse !== 'undefined')
        tusse.audioContext = context;  // for tests, which stop it as a browser would
      this.making = this.outputMake(context);
      return true;
    },

    stateChanged: function(context) {
      if (context !== this.context)
        return;
      if (context.state === 'running')
        this.runningSince = performance.now();
      this.heldUpdate();
    },

    // The page asks for a click while the show plays on a stopped context;
    // not before the first play (the page's "click to start" is up then),
    // nor for the stepped test clock, whose output is silent anyway.
    heldUpdate: function() {
      var held = this.playing && !this.stepped && this.context !== null && this.stopped(this.context);
      if (held === this.held)
        return;
      this.held = held;
      if (typeof tussePage !== 'undefined' && tussePage.soundHeld)
        tussePage.soundHeld(held);
    },

    // The page's files may have other names than their own (hashed ones).
    fileUrl: function(name) {
      return typeof tussePage !== 'undefined' && tussePage.fileUrl ? tussePage.fileUrl(name) : name;
    },

    // Said on the page, with "try again" calling `retry`.
    trouble: function(why, retry) {
      if (typeof tussePage !== 'undefined')
        tussePage.fail('The sound could not start: ' + why, retry);
    },
    // The script processor's player comes from the worklet's own file.
    playerLoad: function() {
      return typeof TusseRingPlayer !== 'undefined' ? Promise.resolve() : tusseLoad.scriptLoad('sound-worklet.js');
    },

    // A worklet's module gives no count of its bytes: given up after 15 s.
    workletLimit: 15000,
    workletMake: function(context) {
      var self = this, timer = 0;
      var limit = new Promise(function(resolve, reject) {
        timer = setTimeout(function() {
          reject(new Error('nothing arrived for ' + self.workletLimit / 1000 + ' s'));
        }, self.workletLimit);
      });
      var added = context.audioWorklet.addModule(this.fileUrl('sound-worklet.js')).catch(function(error) {
        return tusseLoad.scriptWhy('sound-worklet.js').then(function(why) { throw why; });
      });
      return Promise.race([added, limit]).then(function() {
        clearTimeout(timer);
        var node = new AudioWorkletNode(context, 'tusse-ring',
                                        {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
        var output = {node: node, kind: 'worklet', send: function(message, transfer) {
          node.port.postMessage(message, transfer || []);
        }};
        node.port.onmessage = function(event) { self.report(output, event.data); };
        return output;
      }, function(error) {
        clearTimeout(timer);
        throw error;
      });
    },

    scriptProcessorMake: function(context) {
      var self = this;
      return this.playerLoad().then(function() {
        var player = new TusseRingPlayer();
        var node = context.createScriptProcessor(2048, 0, 2);
        var output = {node: node, kind: 'script-processor', send: function(message) { player.message(message); }};
        node.onaudioprocess = function(event) {
          var buffer = event.outputBuffer;
          var startFrame = Math.round(event.playbackTime * context.sampleRate);
          if (player.render(buffer.getChannelData(0), buffer.getChannelData(1), startFrame) > 0)
            self.report(output, player.report());
        };
        return output;
      });
    },

    // The output for this context, given the ring as it stands, the position
    // and whether it plays; a worklet where the page may have one, else the
    // script processor. Until one is made the promise waits, and the page
    // says why (with "try again").
    outputMake: function(context) {
      var self = this;
      return new Promise(function(resolve) {
        function once() {
          self.outputAttempt(context).then(resolve, function(error) {
            if (self.context !== context) {
              resolve();
              return;
            }
            console.warn('The sound output could not be made:', error);
            self.trouble('sound-worklet.js: ' + (error.message || error), once);
          });
        }
        once();
      });
    },
    outputAttempt: function(context) {
      var self = this;
      var made = context.audioWorklet && this.forced !== 'script-processor'
                     ? this.workletMake(context).catch(function(error) {
                         var why = 'the sound plays through a script processor: the audio worklet did not load (' +
                                   (error.message || error) + ')';
                         console.warn(why);
                         if (typeof tussePage !== 'undefined' && tussePage.say)
                           tussePage.say(why);
                         return self.scriptProcessorMake(context);
                       })
                     : this.scriptProcessorMake(context);
      return made.then(function(output) {
        if (self.context !== context)
          return;  // replaced while being made
        self.gain = context.createGain();
        self.gain.gain.value = self.volume;
        output.node.connect(self.gain).connect(context.destination);
        self.output = output;
        if (typeof tusse !== 'undefined')
          tusse.audio = output.kind;
        self.ringSend();
      });
    },

    // The output's copy made afresh: the ring as it stands, the position and
    // whether it plays.
    ringSend: function() {
      if (!this.output || !this.ringBytes)
        return;
      var ring = HEAPU8.slice(this.ringAddress, this.ringAddress + this.ringBytes).buffer;
      this.output.send({type: 'ring', data: ring}, [ring]);
      this.output.send({type: 'position', frame: this.startFrame, epoch: this.epoch});
      if (this.playing && !this.paused)
        this.output.send({type: 'play', silent: this.stepped > 0});
    },

    // Paused, the output stops where it is; the cursor stands at what was
    // heard, and resuming sets the output there, so that what was played
    // but not yet heard when the pause came is heard after it.
    pauseSet: function(paused) {
      if (paused === this.paused)
        return;
      if (paused) {
        this.cursorFrames();
        this.paused = true;
        this.send({type: 'stop'});
        return;
      }
      this.paused = false;
      var ringFrames = this.ringBytes >>> 2;
      if (ringFrames)
        this.positionSet((this.startFrame + this.shown) % ringFrames);
      if (this.playing)
        this.send({type: 'play', silent: this.stepped > 0});
    },

    volumeSet: function(volume) {
      this.volume = volume;
      if (this.gain)
        this.gain.gain.value = volume;
    },

    send: function(message, transfer) {
      if (this.output)
        this.output.send(message, transfer);
    },

    report: function(output, data) {
      if (output !== this.output || data.epoch !== this.epoch)
        return;
      this.reportPlayed = data.played;
      this.reportEnd = data.playedEnd;
      if (!this.stepped && typeof tusse !== 'undefined')
        tusse.audioFrames = this.playedBefore + data.played;
    },

    // The context frame being heard at `now`: the output's timestamp run on
    // to now, else the context's time less the output's latency. Either is
    // run on only from when the context last began running: a timestamp
    // from before it stopped says nothing of the time it stood.
    heardContextFrame: function(context, now) {
      var perMs = this.rate / 1000;
      if (context.getOutputTimestamp) {
        var stamp = context.getOutputTimestamp();
        if (stamp.performanceTime > 0)  // 0 until the output has played
          return stamp.contextTime * this.rate + (now - Math.max(stamp.performanceTime, this.runningSince)) * perMs;
      }
      var time = context.currentTime;
      if (time !== this.seenTime) {
        this.seenTime = time;
        this.seenAt = now;
      }
      var latency = (context.outputLatency || 0) + (context.baseLatency || 0);
      return (time - latency) * this.rate + (now - Math.max(this.seenAt, this.runningSince)) * perMs;
    },

    // Frames heard since the position was set: those reported played, less
    // those still on their way to the ear (from the context frame being heard
    // now to the one the last played frame ends at). Never past what was
    // played, never back, and standing while the context does not run.
    cursorFrames: function() {
      var context = this.context;
      if (this.playing && !this.paused && this.reportPlayed > 0 && context && context.state === 'running') {
        var heard = this.reportPlayed - (this.reportEnd - this.heardContextFrame(context, performance.now()));
        heard = Math.min(this.reportPlayed, Math.floor(heard));
        if (heard > this.shown)
          this.shown = heard;
      }
      return this.shown;
    },

    // A new position: counts start again, and reports of the old one are
    // stale; what was played stays counted for tusse.audioFrames.
    positionSet: function(frame) {
      this.playedBefore += this.reportPlayed;
      this.startFrame = frame;
      this.epoch++;
      this.reportPlayed = this.reportEnd = this.shown = 0;
      this.send({type: 'position', frame: frame, epoch: this.epoch});
    },

    startable: function() {
      return (this.gestureCame || this.autostart) && (this.stepped > 0 || this.context !== null);
    },

    // The first play: waits for the gesture (the page shows "click to start"
    // meanwhile), then for the output, which plays from the first report.
    whenStartable: function(wake) {
      if (!this.gestureCame && !this.autostart) {
        this.waiting = wake;
        if (typeof tussePage !== 'undefined')
          tussePage.setState('ready');
        return;
      }
      if (!this.making && !this.stepped)
        this.contextMake();
      (this.making || Promise.resolve()).then(wake);
    },
  },

  web_sound_open__deps: ['$tusseSound'],
  web_sound_open: function() {
    return tusseSound.contextClass() ? 1 : 0;
  },
  web_sound_close__deps: ['$tusseSound'],
  web_sound_close: function() {
    var context = tusseSound.context;
    tusseSound.closed = true;
    tusseSound.context = null;
    tusseSound.output = null;
    tusseSound.heldUpdate();
    if (context)
      context.close();
  },
  web_sound_buffer_create__deps: ['$tusseSound'],
  web_sound_buffer_create: function(ring, bytes) {
    tusseSound.ringAddress = ring;
    tusseSound.ringBytes = bytes;
    tusseSound.playing = false;
    tusseSound.ringSend();
  },
  web_sound_buffer_release__deps: ['$tusseSound'],
  web_sound_buffer_release: function() {
    tusseSound.playing = false;
    tusseSound.heldUpdate();
    tusseSound.send({type: 'stop'});
    if (tusseSound.output)
      tusseSound.output.node.disconnect();
    tusseSound.output = null;
    tusseSound.ringBytes = 0;
  },
  web_sound_write__deps: ['$tusseSound'],
  web_sound_write: function(offset, bytes, count) {
    if (!tusseSound.output)
      return;  // the output takes the whole ring when it is made
    var data = HEAPU8.slice(bytes, bytes + count).buffer;
    tusseSound.send({type: 'write', offset: offset, data: data}, [data]);
  },
  web_sound_set_position__deps: ['$tusseSound'],
  web_sound_set_position: function(offset) {
    tusseSound.positionSet(offset >>> 2);
  },
  web_sound_startable__deps: ['$tusseSound'],
  web_sound_startable: function() {
    return tusseSound.startable() ? 1 : 0;
  },
  web_sound_gesture_wait__deps: ['$tusseSound', '$webSleep'],
  web_sound_gesture_wait: function() {
    return webSleep(function(wake) { tusseSound.whenStartable(wake); });
  },
  web_sound_play__deps: ['$tusseSound'],
  web_sound_play: function() {
    tusseSound.playing = true;
    if (!tusseSound.paused)
      tusseSound.send({type: 'play', silent: tusseSound.stepped > 0});
    tusseSound.heldUpdate();
  },
  web_sound_cursor__deps: ['$tusseSound'],
  web_sound_cursor: function() {
    var ringFrames = tusseSound.ringBytes >>> 2;
    if (!ringFrames)
      return 0;
    return ((tusseSound.startFrame + tusseSound.cursorFrames()) % ringFrames) * 4;
  },
  web_sound_alive__deps: ['$tusseSound'],
  web_sound_alive: function() {
    return tusseSound.context && tusseSound.context.state === 'closed' ? 0 : 1;
  },
  // A context closed under the show: a new one, its output stopped, playing
  // on from where the cursor stood. The page had its gesture long before.
  web_sound_reopen__deps: ['$tusseSound'],
  web_sound_reopen: function() {
    var s = tusseSound;
    var ringFrames = s.ringBytes >>> 2;
    if (!ringFrames || !s.contextClass())
      return 0;
    s.playing = false;
    var frame = (s.startFrame + s.cursorFrames()) % ringFrames;
    if (!s.contextMake())
      return 0;
    s.positionSet(frame);
    return 1;
  },
  web_sound_paused__deps: ['$tusseSound'],
  web_sound_paused: function() {
    return tusseSound.paused ? 1 : 0;
  },
  web_sound_stepped_fps__deps: ['$tusseSound'],
  web_sound_stepped_fps: function() {
    return tusseSound.stepped;
  },
  web_sound_frames_note: function(frames) {
    if (typeof tusse !== 'undefined')
      tusse.audioFrames = frames;
  },
});
