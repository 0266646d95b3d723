// The sound device's output (sound_web.js drives it): a copy of the ring of
// its own, played round from the play cursor. In an audio worklet it is the
// processor "tusse-ring" and hears its messages through its port; on a page
// that offers no worklets (not a secure context) a script processor loads
// this file too and calls the player directly.
'use strict';

class TusseRingPlayer {
  constructor() {
    this.bytes = new Uint8Array(0);
    this.samples = new Int16Array(0);
    this.frames = 0;
    this.at = 0;        // the next frame to play
    this.played = 0;    // frames played since the position was set
    this.epoch = 0;     // which setting of the position the count belongs to
    this.playing = false;
    this.silent = false;
  }

  // {type: 'ring', data}: the whole ring (an ArrayBuffer of 16-bit
  // little-endian stereo frames); 'write' {offset, data}: bytes written at a
  // byte offset; 'position' {frame, epoch}; 'play' {silent}; 'stop'.
  message(m) {
    switch (m.type) {
      case 'ring':
        this.bytes = new Uint8Array(m.data);
        this.samples = new Int16Array(m.data);
        this.frames = m.data.byteLength >> 2;
        this.at %= Math.max(this.frames, 1);
        break;
      case 'write':
        this.bytes.set(new Uint8Array(m.data), m.offset);
        break;
      case 'position':
        this.at = m.frame;
        this.played = 0;
        this.epoch = m.epoch;
        break;
      case 'play':
        this.playing = true;
        this.silent = !!m.silent;
        break;
      case 'stop':
        this.playing = false;
        break;
    }
  }

  // Fills both channels; returns the frames played (0 while stopped).
  render(left, right) {
    const count = left.length;
    if (!this.playing || this.frames === 0) {
      left.fill(0);
      right.fill(0);
      return 0;
    }
    const samples = this.samples;
    const frames = this.frames;
    let at = this.at;
    for (let i = 0; i < count; i++) {
      left[i] = samples[2 * at] / 32768;
      right[i] = samples[2 * at + 1] / 32768;
      if (++at === frames)
        at = 0;
    }
    this.at = at;
    if (this.silent) {
      left.fill(0);
      right.fill(0);
    }
    this.played += count;
    return count;
  }
}

if (typeof registerProcessor === 'function') {
  // A report per 1024 frames (23 ms); the page runs the cursor on between them.
  const reportFrames = 1024;

  class TusseRingProcessor extends AudioWorkletProcessor {
    constructor() {
      super();
      this.player = new TusseRingPlayer();
      this.unreported = 0;
      this.port.onmessage = (event) => this.player.message(event.data);
    }

    process(inputs, outputs) {
      const out = outputs[0];
      this.unreported += this.player.render(out[0], out[1] || out[0]);
      if (this.unreported >= reportFrames) {
        this.unreported = 0;
        this.port.postMessage({epoch: this.player.epoch, played: this.player.played});
      }
      return true;
    }
  }

  registerProcessor('tusse-ring', TusseRingProcessor);
} else {
  globalThis.TusseRingPlayer = TusseRingPlayer;
}
