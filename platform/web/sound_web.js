// The Web Audio side of the sound device (linked with --js-library; the C++
// side is sound_web.cpp): the AudioContext at the output format, the output
// that plays its own copy of the ring (page/sound-worklet.js), the play
// cursor as the output reports it, and the user gesture that lets sound
// start. The page (page/page.js, `tussePage`) calls the gesture listener
// inside each click or key; the context is made or resumed right there.
//
// Test settings in the page's address (harmless for viewers):
//   fps=N               the cursor moves by exactly 44100 / N frames for each
//                       frame presented once playing (sound_web.cpp), and
//                       the output stays silent;
//   autostart=1         no gesture needed (for stepped runs: no context is
//                       made without one);
//   audio=script-processor  the script processor even where worklets exist.
mergeInto(LibraryManager.library, {
  $tusseSound__postset: 'tusseSound.init();',
  $tusseSound: {
    rate: 44100,
    stepped: 0,
    autostart: false,
    forced: null,
    gestureCame: false,
    waiting: null,      // the first play's wake-up while it waits for the gesture
    context: null,
    output: null,       // {node, kind, send(message, transfer)} once made
    making: null,       // the promise of the output being made
    ringAddress: 0,
    ringBytes: 0,
    playing: false,
    // The position last set, in frames, and its epoch: reports of the output
    // made before it are not counted.
    startFrame: 0,
    epoch: 0,
    // Frames played since the position was set, as reported before and at
    // the latest report, the moment (performance.now()) that report came, and
    // the frames the cursor last stood at (it never goes back).
    reportBefore: 0,
    reportNow: 0,
    reportTime: 0,
    shown: 0,
    playedBefore: 0,    // by outputs of contexts closed since, for tusse.audioFrames

    init: function() {
      var query = new URLSearchParams(location.search);
      var fps = parseInt(query.get('fps'), 10);
      this.stepped = fps > 0 ? fps : 0;
      this.autostart = query.get('autostart') === '1';
      this.forced = query.get('audio');
      if (typeof tusse !== 'undefined') {
        tusse.audio = null;
        tusse.audioFrames = 0;
      }
      if (typeof tussePage !== 'undefined')
        tussePage.gestureListeners.push(function() { tusseSound.gesture(); });
    },

    contextClass: function() {
      return window.AudioContext || window.webkitAudioContext;
    },

    // Inside the gesture: browsers let sound start only from here.
    gesture: function() {
      this.gestureCame = true;
      if (this.context && this.context.state === 'suspended')
        this.context.resume();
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
      try {
        this.context = new Context({sampleRate: this.rate});
      } catch (error) {
        console.error('Web Audio refused the output format:', error);
        this.context = null;
        this.making = Promise.resolve();
        return false;
      }
      this.making = this.outputMake(this.context);
      return true;
    },

    // The script processor's player comes from the worklet's own file.
    playerLoad: function() {
      if (typeof TusseRingPlayer !== 'undefined')
        return Promise.resolve();
      return new Promise(function(resolve, reject) {
        var script = document.createElement('script');
        script.src = 'sound-worklet.js';
        script.onload = resolve;
        script.onerror = function() { reject(new Error('sound-worklet.js did not load')); };
        document.head.appendChild(script);
      });
    },

    workletMake: function(context) {
      var self = this;
      return context.audioWorklet.addModule('sound-worklet.js').then(function() {
        var node = new AudioWorkletNode(context, 'tusse-ring',
                                        {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
        var output = {node: node, kind: 'worklet', send: function(message, transfer) {
          node.port.postMessage(message, transfer || []);
        }};
        node.port.onmessage = function(event) { self.report(output, event.data); };
        return output;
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
          if (player.render(buffer.getChannelData(0), buffer.getChannelData(1)) > 0)
            self.report(output, {epoch: player.epoch, played: player.played});
        };
        return output;
      });
    },

    // The output for this context, given the ring as it stands, the position
    // and whether it plays; a worklet where the page may have one.
    outputMake: function(context) {
      var self = this;
      var made = context.audioWorklet && this.forced !== 'script-processor'
                     ? this.workletMake(context).catch(function(error) {
                         console.warn('No audio worklet, a script processor instead:', error);
                         return self.scriptProcessorMake(context);
                       })
                     : this.scriptProcessorMake(context);
      return made.then(function(output) {
        if (self.context !== context)
          return;  // replaced while being made
        output.node.connect(context.destination);
        self.output = output;
        if (typeof tusse !== 'undefined')
          tusse.audio = output.kind;
        self.ringSend();
      }, function(error) {
        console.error('The sound output could not be made:', error);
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
      if (this.playing)
        this.output.send({type: 'play', silent: this.stepped > 0});
    },

    send: function(message, transfer) {
      if (this.output)
        this.output.send(message, transfer);
    },

    report: function(output, data) {
      if (output !== this.output || data.epoch !== this.epoch)
        return;
      this.reportBefore = this.reportNow;
      this.reportNow = data.played;
      this.reportTime = performance.now();
      if (!this.stepped && typeof tusse !== 'undefined')
        tusse.audioFrames = this.playedBefore + data.played;
    },

    // Frames played since the position was set: from the frames reported
    // before the latest report, running on at the playing rate since that
    // report came, but never past what the output has reported and never back.
    cursorFrames: function() {
      if (this.playing) {
        var elapsed = Math.max(0, performance.now() - this.reportTime);
        var smooth = Math.min(this.reportNow, this.reportBefore + Math.floor(elapsed * this.rate / 1000));
        this.shown = Math.max(this.shown, smooth);
      }
      return this.shown;
    },

    // A new position: counts start again, and reports of the old one are stale.
    positionSet: function(frame) {
      this.startFrame = frame;
      this.epoch++;
      this.reportBefore = this.reportNow = this.shown = 0;
      this.reportTime = performance.now();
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
      if (!this.context && !this.stepped)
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
    tusseSound.context = null;
    tusseSound.output = null;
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
    if (!tusseSound.playing)
      tusseSound.reportTime = performance.now();
    tusseSound.playing = true;
    tusseSound.send({type: 'play', silent: tusseSound.stepped > 0});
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
    s.playedBefore += s.reportNow;
    s.playing = false;
    var frame = (s.startFrame + s.cursorFrames()) % ringFrames;
    if (!s.contextMake())
      return 0;
    s.positionSet(frame);
    return 1;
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
